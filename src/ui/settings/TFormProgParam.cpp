/*
 * Builds the program options dialog out of four groups: general options, mail notices, outgoing
 * mail and MQTT. It leaves each decision to options_, which holds a flat record of control values
 * (options_.form). On a non-spontaneous show, options_.FormShow runs and then showForm copies the
 * record into the controls. Each handler first calls takeForm to copy the controls back into the
 * record, then calls one options_ method, then shows its warning or redraws with showForm. The
 * dialog's finished signal always ends in options_.FormHide. Two things run outside the record:
 * the SMTP certificate offer, which is rebuilt from just the server and port fields, and the MQTT
 * probe, which tests a copy of the program's settings.
 */
#include "ui/settings/TFormProgParam.h"

#include "ui/settings/SettingsLook.h"

#include "app/Program.h"
#include "mail/MailQueue.h"
#include "mail/MailSettings.h"
#include "mqtt/MqttProbe.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace kvu {

namespace {

// The options window's own rules on top of the shared look: check boxes, headings, the notices and the
// disabled notice boxes in the grey of the panel's inactive text.
const QString kStyle = settingsStyleSheet() + uR"(
QCheckBox { color: white; background: transparent; font-family: Arial; }
QLabel#heading { font-weight: bold; font-size: 17px; }
QLabel#L_HistMsg { color: #FFE45C; font-weight: bold; }
QLabel#Label24 { color: #8BC0DA; font-weight: bold; }
QLabel#L_version { color: #8BC0DA; font-weight: bold; }
QCheckBox { spacing: 8px; padding: 2px 6px 2px 4px; border-radius: 5px; }
QCheckBox:disabled { color: #8395A6; }
QCheckBox::indicator { width: 18px; height: 18px; }
QCheckBox::indicator:unchecked { image: url(:/art/opt/cb_off.svg); }
QCheckBox::indicator:checked { image: url(:/art/opt/cb_on.svg); }
QCheckBox::indicator:unchecked:disabled { image: url(:/art/opt/cb_off_dis.svg); }
QCheckBox::indicator:checked:disabled { image: url(:/art/opt/cb_on_dis.svg); }
QCheckBox:focus { background: #7A90A3; }
QLineEdit:disabled { color: #8395A6; border-color: #6F8293; }
QLabel:disabled { color: #8395A6; }
)"_s;

// A transparent area that counts mouse clicks and never takes the focus.
class ClickArea : public QWidget
{
public:
    // The callback is moved in and called for each left press. No focus and no painted background,
    // so the heading under it stays visible and Tab passes it by.
    ClickArea(QWidget *parent, std::function<void()> onClick) : QWidget(parent), onClick_(std::move(onClick))
    {
        // Without this a click here would take the focus away from the field being edited.
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    // Only the left button counts; presses of other buttons do nothing here.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            onClick_();
    }
    // The second press of a quick double click is a click as well.
    void mouseDoubleClickEvent(QMouseEvent *event) override { mousePressEvent(event); }

private:
    std::function<void()> onClick_;
};

// The frame has no text of its own, so the accessible name is what gives a screen reader the
// group's title.
QFrame *tile(QWidget *parent, const QString &accessible)
{
    auto *f = new QFrame(parent);
    f->setObjectName(u"tile"_s);
    f->setAccessibleName(accessible);
    return f;
}

// The object name picks up the QLabel#heading rule of kStyle (bold, 17px); the minimum height
// gives the test area over the general heading its 24 pixels of room.
QLabel *heading(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(u"heading"_s);
    l->setMinimumHeight(26);
    return l;
}

// The accessible name is the trimmed caption, so a padded caption such as the mail interval
// label's trailing space does not reach a screen reader.
QCheckBox *newCheck(QWidget *parent, const char *name, const QString &text)
{
    auto *c = new QCheckBox(text, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setAccessibleName(text.trimmed());
    return c;
}

// A line edit shows no caption, so its accessible name is passed separately from the label beside
// it.
QLineEdit *newEdit(QWidget *parent, const char *name, const QString &accessible)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setAccessibleName(accessible);
    return e;
}

} // namespace

// CustomizeWindowHint with just title, system menu and close leaves out the minimise and maximise
// buttons; the layout's SetFixedSize fixes the size as well.
TFormProgParam::TFormProgParam(Program &program, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      program_(program), options_(program)
{
    setUpSettingsWindow(this, u"FormProgParam"_s, u"Параметры программы"_s, kStyle);
    build();
    // finished follows accept, reject and the title bar's close alike, so FormHide runs however
    // the dialog ends.
    connect(this, &QDialog::finished, this, [this] { options_.FormHide(); });
}

// Creates every control with the dialog as parent (the layouts take them over), sets the tab order
// and connects the handlers. buildMqtt must run before the tab order is set, because the order
// names its widgets.
void TFormProgParam::build()
{
    const auto check = [this](const char *name, const QString &text) {
        return newCheck(this, name, text);
    };
    const auto edit = [this](const char *name, const QString &accessible) {
        return newEdit(this, name, accessible);
    };
    const auto label = [this](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };

    // General options.
    QFrame *general = tile(this, u"Общие настройки"_s);
    generalHeading_ = heading(u"Общие настройки"_s, general);
    CB_Autorun = check("CB_Autorun", ProgramOptions::AutorunCaption());
    CB_Tray = check("CB_Tray", u"Сворачивать программу в трей"_s);
    CB_Sync = check("CB_Sync", u"Синхронизировать время всех вентустановок по часам компьютера"_s);
    CB_Sound = check("CB_Sound", u"Звуковой сигнал при появлении ошибки в работе вентустановки"_s);
    CB_SaveGraph = check("CB_SaveGraph", u"Записывать графики"_s);
    // Digits only, at most four. The empty text passes, so a cleared field reaches options_ as an
    // empty string.
    const auto numberField = [&](const char *name, const QString &accessible) {
        QLineEdit *e = edit(name, accessible);
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,4}"_s), e));
        e->setMaxLength(4);
        e->setFixedWidth(64);
        e->setAlignment(Qt::AlignCenter);
        return e;
    };
    Ed_IntervalGraph = numberField("Ed_IntervalGraph", u"Интервал записи графиков, минут"_s);
    Ed_DaysGraph = numberField("Ed_DaysGraph", u"Хранить графики, дней"_s);
    // One widget holds both labels and fields, so a single setEnabled greys the whole row.
    graphRow_ = new QWidget(this);
    {
        auto *row = new QHBoxLayout(graphRow_);
        // Indented by 26 pixels, the same as the four notice boxes, so the row reads as belonging
        // to the box above.
        row->setContentsMargins(26, 0, 0, 0);
        row->addWidget(label(u"Интервал записи, минут"_s, Ed_IntervalGraph));
        row->addWidget(Ed_IntervalGraph);
        row->addSpacing(18);
        row->addWidget(label(u"Хранить, дней"_s, Ed_DaysGraph));
        row->addWidget(Ed_DaysGraph);
        row->addStretch();
    }
    // The two numbers matter only while recording is on.
    connect(CB_SaveGraph, &QCheckBox::toggled, graphRow_, &QWidget::setEnabled);
    auto *versionHeading = new QLabel(u"Версия программы"_s, this);
    L_version = new QLabel(ProgramOptions::VersionText(), this);
    L_version->setObjectName(u"L_version"_s);
    L_version->setAccessibleName(u"Версия программы"_s);
    L_HistMsg = new QLabel(u"Сохранение истории невозможно, диск заполнен!"_s, this);
    L_HistMsg->setObjectName(u"L_HistMsg"_s);
    // Hidden or shown by showForm and by the test area's click, following options_.form.Label24.
    Label24 = new QLabel(u"Test Mode"_s, this);
    Label24->setObjectName(u"Label24"_s);
    {
        auto *g = new QVBoxLayout(general);
        g->setContentsMargins(16, 10, 16, 14);
        g->setSpacing(8);
        g->addWidget(generalHeading_, 0, Qt::AlignHCenter);
        // The list is typed explicitly because it mixes QCheckBox pointers with the plain QWidget
        // graphRow_, and a braced list of mixed types cannot be deduced.
        for (QWidget *w : std::initializer_list<QWidget *>{CB_Autorun, CB_Tray, CB_Sync, CB_Sound,
                                                           CB_SaveGraph, graphRow_})
            g->addWidget(w);
        g->addSpacing(4);
        auto *versionColumn = new QVBoxLayout;
        versionColumn->setSpacing(2);
        versionColumn->addWidget(versionHeading);
        versionColumn->addWidget(L_version);
        auto *version = new QHBoxLayout;
        version->addLayout(versionColumn);
        version->addStretch();
        version->addWidget(Label24, 0, Qt::AlignBottom);
        g->addLayout(version);
        g->addWidget(L_HistMsg);
    }
    // A child of the general heading, so it lies over it. A click tells options_ and then updates
    // only Label24, without a whole showForm.
    TestArea = new ClickArea(generalHeading_, [this] {
        options_.TestAreaClick();
        Label24->setVisible(options_.form.Label24);
    });
    TestArea->setObjectName(u"TestArea"_s);
    // Its fixed size is what placeTestArea centres within the heading.
    TestArea->setFixedSize(37, 24);
    // The heading's resizes come to eventFilter, which centres the area again.
    generalHeading_->installEventFilter(this);

    // Mail notices.
    QFrame *notices = tile(this, u"Уведомления"_s);
    CB_EMail = check("CB_EMail", u"Отправлять уведомления по e-mail в случае:"_s);
    CB_StartStop = check("CB_StartStop", u"запуска / остановки программы"_s);
    CB_Reboot = check("CB_Reboot", u"аварийной перезагрузке программы"_s);
    CB_Conn = check("CB_Conn", u"потери связи"_s);
    CB_ErrAHU = check("CB_ErrAHU", u"ошибки в работе вентустановки"_s);
    Ed_Time = edit("Ed_Time", u"Минимальный интервал отправки писем, минут"_s);
    // At most three digits, matching the maximum length.
    Ed_Time->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,3}"_s), Ed_Time));
    Ed_Time->setMaxLength(3);
    Ed_Time->setFixedWidth(64);
    Ed_Time->setAlignment(Qt::AlignCenter);
    Ed_Inbox = edit("Ed_Inbox", u"Адрес получателя"_s);
    {
        auto *g = new QVBoxLayout(notices);
        g->setContentsMargins(16, 10, 16, 14);
        g->setSpacing(8);
        g->addWidget(heading(u"Уведомления"_s, notices), 0, Qt::AlignHCenter);
        g->addWidget(CB_EMail);
        // The four conditions sit 26 pixels in under CB_EMail; showForm enables them only while
        // form.noticesEnabled is set.
        for (QWidget *w : {CB_StartStop, CB_Reboot, CB_Conn, CB_ErrAHU}) {
            auto *indented = new QHBoxLayout;
            indented->addSpacing(26);
            indented->addWidget(w);
            g->addLayout(indented);
        }
        g->addSpacing(4);
        auto *time = new QHBoxLayout;
        time->addWidget(label(u"Мин. интервал отпр. писем, минут "_s, Ed_Time));
        time->addWidget(Ed_Time);
        time->addStretch();
        g->addLayout(time);
        g->addWidget(label(u"Адрес получателя"_s, Ed_Inbox));
        g->addWidget(Ed_Inbox);
    }

    // Outgoing mail.
    QFrame *mail = tile(this, u"Исходящая почта"_s);
    CB_ListServer = new QComboBox(this);
    CB_ListServer->setObjectName(u"CB_ListServer"_s);
    CB_ListServer->setAccessibleName(u"Бесплатные сервера"_s);
    // Items keep the order of MailPresets, so a combo index is a preset index, and that index is
    // what ListServerChange receives.
    for (const MailPreset &preset : MailPresets)
        CB_ListServer->addItem(preset.name);
    Ed_Server = edit("Ed_Server", u"Адрес сервера"_s);
    Ed_Port = edit("Ed_Port", u"Порт"_s);
    Ed_Port->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,5}"_s), Ed_Port));
    Ed_Port->setMaxLength(5);
    Ed_Port->setFixedWidth(80);
    Ed_Outbox = edit("Ed_Outbox", u"Адрес исходящей почты"_s);
    Ed_Login = edit("Ed_Login", u"Логин"_s);
    Ed_Pass = edit("Ed_Pass", u"Пароль"_s);
    Ed_Pass->setEchoMode(QLineEdit::Password);
    // eventFilter selects the whole stored mask when this field gains focus.
    Ed_Pass->installEventFilter(this);
    Ed_Name = edit("Ed_Name", u"Имя (произвольное)"_s);
    Bt_Send = new QPushButton(u"Отправить тестовое письмо"_s, this);
    Bt_Send->setObjectName(u"Bt_Send"_s);
    Bt_Send->setAccessibleName(Bt_Send->text());
    // Stays disabled until showCertButton finds an offer.
    Bt_TrustCert = new QPushButton(TrustNewCertificateCaption(), this);
    Bt_TrustCert->setObjectName(u"Bt_TrustCert"_s);
    Bt_TrustCert->setAccessibleName(Bt_TrustCert->text());
    {
        auto *g = new QGridLayout(mail);
        g->setContentsMargins(16, 10, 16, 14);
        g->setHorizontalSpacing(12);
        g->setVerticalSpacing(8);
        g->addWidget(heading(u"Исходящая почта"_s, mail), 0, 0, 1, 2, Qt::AlignHCenter);
        // Label text and field for each row. Each label becomes the buddy of its field, which is
        // the pairing assistive tools read.
        const std::pair<QString, QWidget *> rows[] = {
            {u"Бесплатные сервера"_s, CB_ListServer}, {u"Адрес сервера"_s, Ed_Server}, {u"Порт"_s, Ed_Port},
            {u"Адрес исх. почты"_s, Ed_Outbox},       {u"Логин"_s, Ed_Login},          {u"Пароль"_s, Ed_Pass},
            {u"Имя (произвольное)"_s, Ed_Name},
        };
        int r = 1;
        for (const auto &[text, field] : rows) {
            g->addWidget(label(text, field), r, 0);
            // The port field keeps its fixed width at the left of the cell. The other fields get a
            // default alignment, so they fill the column.
            g->addWidget(field, r, 1, field == Ed_Port ? Qt::AlignLeft : Qt::Alignment());
            ++r;
        }
        // After seven rows r is 8. Row 8 is an empty stretch row, Send goes to row 9 and the
        // certificate button to row 10. The stretch pushes both buttons to the bottom when the
        // tile is taller than its contents.
        g->setRowStretch(r, 1);
        g->addWidget(Bt_Send, r + 1, 0, 1, 2);
        g->addWidget(Bt_TrustCert, r + 2, 0, 1, 2);
        // The field column is at least 250 pixels wide, so the addresses have room.
        g->setColumnMinimumWidth(1, 250);
    }

    Bt_Help = new QPushButton(u"Справка"_s, this);
    Bt_Help->setObjectName(u"Bt_Help"_s);
    Bt_OK = new QPushButton(u"Сохранить и закрыть"_s, this);
    Bt_OK->setObjectName(u"Bt_OK"_s);
    Bt_OK->setDefault(true);
    Bt_Cancel = new QPushButton(u"Отмена"_s, this);
    Bt_Cancel->setObjectName(u"Bt_Cancel"_s);
    for (QPushButton *b : {Bt_Help, Bt_OK, Bt_Cancel})
        b->setAccessibleName(b->text());

    // Must come before the tab order below, which lists the MQTT widgets this creates.
    QWidget *mqtt = buildMqtt();

    auto *columns = new QHBoxLayout;
    columns->setSpacing(10);
    auto *left = new QVBoxLayout;
    left->setSpacing(10);
    left->addWidget(general);
    left->addWidget(notices);
    columns->addLayout(left);
    columns->addWidget(mail);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Bt_Help);
    buttons->addStretch();
    buttons->addWidget(Bt_OK);
    buttons->addWidget(Bt_Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addLayout(columns);
    layout->addWidget(mqtt);
    layout->addLayout(buttons);
    // The dialog takes its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The 39 widgets in the order Tab visits them: each group top to bottom, then the three bottom
    // buttons. Labels and the test area are left out.
    const QWidget *order[] = {
        CB_Autorun,      CB_Tray,         CB_Sync,          CB_Sound,         CB_SaveGraph,  Ed_IntervalGraph,
        Ed_DaysGraph,    CB_EMail,        CB_StartStop,     CB_Reboot,        CB_Conn,       CB_ErrAHU,
        Ed_Time,         Ed_Inbox,        CB_ListServer,    Ed_Server,        Ed_Port,       Ed_Outbox,
        Ed_Login,        Ed_Pass,         Ed_Name,          Bt_Send,          Bt_TrustCert,  CB_MQTT,
        CB_MQTTCommands, Ed_MQTTHost,     Ed_MQTTPort,      Ed_MQTTUser,      Ed_MQTTPass,   CB_MQTTTLS,
        Ed_MQTTCAFile,   Ed_MQTTClientId, Ed_MQTTBaseTopic, CB_MQTTDiscovery, Ed_MQTTPrefix, Bt_MQTTCheck,
        Bt_Help,         Bt_OK,           Bt_Cancel};
    // Starting at 1 chains each widget after the one before it, which makes 38 setTabOrder calls
    // for 39 entries.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(const_cast<QWidget *>(order[i - 1]), const_cast<QWidget *>(order[i]));

    // Toggled rather than clicked: a screen reader's toggle action changes the box without a click.
    connect(CB_EMail, &QCheckBox::toggled, this, [this] {
        // takeForm first, so SetCBMail sees every box as it stands. showForm then applies
        // noticesEnabled, and blocks CB_EMail's signals while doing so, so this handler does not
        // run again.
        takeForm();
        options_.SetCBMail();
        showForm();
    });
    // activated comes only from the operator's choice, not from showForm's setCurrentIndex, so
    // redrawing never re-enters ListServerChange.
    connect(CB_ListServer, &QComboBox::activated, this, [this](int index) {
        takeForm();
        options_.ListServerChange(index);
        showForm();
    });
    // The current fields are taken first so the test mail uses what is on screen. A message box
    // appears only when the outcome carries a warning.
    connect(Bt_Send, &QPushButton::clicked, this, [this] {
        takeForm();
        const OptionsOutcome out = options_.Bt_SendClick();
        if (!out.warning.isEmpty())
            warn(out.warning);
    });
    connect(Bt_TrustCert, &QPushButton::clicked, this, &TFormProgParam::trustCertificate);
    // A refused certificate comes to light when a mailing ends, the test mail's or the tick's.
    connect(&program_.mail(), &MailQueue::mailingFinished, this, [this] {
        // While the dialog is hidden the offer is left alone; showCertOffer reads the fields on
        // screen.
        if (isVisible())
            showCertOffer();
    });
    // textEdited fires for typing only, not for showForm's setText. Each keystroke in server or
    // port looks up the offer for the new address.
    for (QLineEdit *field : {Ed_Server, Ed_Port})
        connect(field, &QLineEdit::textEdited, this, [this] { showCertOffer(); });
    connect(Bt_OK, &QPushButton::clicked, this, [this] {
        takeForm();
        // Fewer days kept deletes recorded values: asked first, Cancel being the default for a stray Enter.
        const OptionsOutcome out = options_.Bt_OKClick([this](const QString &question) {
            // The confirm callback answers true only for Ok; Escape or the default Cancel gives
            // false.
            return QMessageBox::question(this, windowTitle(), question, QMessageBox::Ok | QMessageBox::Cancel,
                                         QMessageBox::Cancel) == QMessageBox::Ok;
        });
        if (!out.warning.isEmpty())
            warn(out.warning);
        // The warning, if any, is shown before the dialog closes; the dialog stays open unless the
        // outcome asks to close.
        if (out.close)
            accept();
    });
    connect(Bt_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Bt_Help, &QPushButton::clicked, this, [this] {
        // With no view there is nowhere to show help, and the click does nothing.
        if (ProgramView *v = program_.view())
            v->showHelp();
    });
}

// Builds the MQTT tile and its probe and wires the enabling rules. The frame is returned for build
// to place under the other groups.
QWidget *TFormProgParam::buildMqtt()
{
    QFrame *mqtt = tile(this, u"MQTT"_s);
    const auto check = [this](const char *name, const QString &text) {
        return newCheck(this, name, text);
    };
    const auto edit = [this](const char *name, const QString &accessible) {
        return newEdit(this, name, accessible);
    };
    CB_MQTT = check("CB_MQTT", u"Передавать состояние на брокер MQTT"_s);
    Ed_MQTTHost = edit("Ed_MQTTHost", u"Брокер MQTT"_s);
    Ed_MQTTPort = edit("Ed_MQTTPort", u"Порт MQTT"_s);
    Ed_MQTTPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,5}"_s), Ed_MQTTPort));
    Ed_MQTTPort->setMaxLength(5);
    Ed_MQTTPort->setFixedWidth(80);
    CB_MQTTTLS = check("CB_MQTTTLS", u"Шифрование TLS"_s);
    Ed_MQTTCAFile = edit("Ed_MQTTCAFile", u"Сертификат центра"_s);
    // An empty field shows this hint in place of a file name.
    Ed_MQTTCAFile->setPlaceholderText(u"системное хранилище"_s);
    Ed_MQTTUser = edit("Ed_MQTTUser", u"Логин MQTT"_s);
    Ed_MQTTPass = edit("Ed_MQTTPass", u"Пароль MQTT"_s);
    Ed_MQTTPass->setEchoMode(QLineEdit::Password);
    // Same mask handling as the mail password, in eventFilter.
    Ed_MQTTPass->installEventFilter(this);
    Ed_MQTTClientId = edit("Ed_MQTTClientId", u"Имя клиента"_s);
    Ed_MQTTBaseTopic = edit("Ed_MQTTBaseTopic", u"Базовый топик"_s);
    CB_MQTTDiscovery = check("CB_MQTTDiscovery", u"Обнаружение Home Assistant"_s);
    Ed_MQTTPrefix = edit("Ed_MQTTPrefix", u"Префикс обнаружения"_s);
    CB_MQTTCommands = check("CB_MQTTCommands", u"Разрешить команды с брокера"_s);
    Bt_MQTTCheck = new QPushButton(u"Проверить подключение"_s, this);
    Bt_MQTTCheck->setObjectName(u"Bt_MQTTCheck"_s);
    Bt_MQTTCheck->setAccessibleName(Bt_MQTTCheck->text());
    L_MQTTCheck = new QLabel(this);
    L_MQTTCheck->setObjectName(u"L_MQTTCheck"_s);
    L_MQTTCheck->setWordWrap(true);
    // Room for two lines of result plus 4 pixels, so a two-line answer does not make the
    // fixed-size dialog jump.
    L_MQTTCheck->setMinimumHeight(2 * L_MQTTCheck->fontMetrics().lineSpacing() + 4);
    L_MQTTCheck->setAccessibleName(u"Результат проверки подключения"_s);
    // Parented to the dialog, so it is deleted with it.
    mqttProbe = new MqttProbe(this);

    // Two pairs of label and field a row: the group spans the dialog under the other groups.
    auto *g = new QGridLayout(mqtt);
    g->setContentsMargins(16, 10, 16, 14);
    g->setHorizontalSpacing(12);
    g->setVerticalSpacing(8);
    g->addWidget(heading(u"MQTT"_s, mqtt), 0, 0, 1, 4, Qt::AlignHCenter);
    g->addWidget(CB_MQTT, 1, 0, 1, 2);
    g->addWidget(CB_MQTTCommands, 1, 2, 1, 2);
    // Label at column, field at column + 1. With empty text no label is made, and the field sits
    // alone: pair(4, 0, "", CB_MQTTTLS) puts the box in row 4, column 1, with column 0 left empty.
    const auto pair = [&](int row, int column, const QString &text, QWidget *field) {
        if (!text.isEmpty()) {
            auto *l = new QLabel(text, this);
            l->setBuddy(field);
            g->addWidget(l, row, column);
        }
        g->addWidget(field, row, column + 1, field == Ed_MQTTPort ? Qt::AlignLeft : Qt::Alignment());
    };
    pair(2, 0, u"Брокер"_s, Ed_MQTTHost);
    pair(2, 2, u"Порт"_s, Ed_MQTTPort);
    pair(3, 0, u"Логин"_s, Ed_MQTTUser);
    pair(3, 2, u"Пароль"_s, Ed_MQTTPass);
    pair(4, 0, QString(), CB_MQTTTLS);
    pair(4, 2, u"Сертификат центра"_s, Ed_MQTTCAFile);
    pair(5, 0, u"Имя клиента"_s, Ed_MQTTClientId);
    pair(5, 2, u"Базовый топик"_s, Ed_MQTTBaseTopic);
    pair(6, 0, QString(), CB_MQTTDiscovery);
    pair(6, 2, u"Префикс обнаружения"_s, Ed_MQTTPrefix);
    g->addWidget(Bt_MQTTCheck, 7, 0, 1, 2);
    g->addWidget(L_MQTTCheck, 7, 2, 1, 2);
    // Only the field columns 1 and 3 take extra width; the label columns keep their natural size.
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);

    // Each of the three boxes re-runs the whole enabling rule.
    for (QCheckBox *c : {CB_MQTT, CB_MQTTTLS, CB_MQTTDiscovery})
        connect(c, &QCheckBox::toggled, this, &TFormProgParam::enableMqttFields);
    // The usual port of the other kind when the operator had the usual one.
    connect(CB_MQTTTLS, &QCheckBox::clicked, this, [this](bool tls) {
        // clicked, not toggled, so showForm's setChecked never rewrites the port. With port 1883,
        // ticking TLS gives 8883 and unticking gives 1883 back; a port such as 1884 stays as
        // typed.
        if (Ed_MQTTPort->text() == (tls ? u"1883"_s : u"8883"_s))
            Ed_MQTTPort->setText(tls ? u"8883"_s : u"1883"_s);
    });
    connect(Bt_MQTTCheck, &QPushButton::clicked, this, &TFormProgParam::checkMqtt);
    // Whatever the result, the button comes back and the probe's text is shown.
    connect(mqttProbe, &MqttProbe::finished, this, [this](bool, const QString &text) {
        Bt_MQTTCheck->setEnabled(true);
        L_MQTTCheck->setText(text);
    });
    return mqtt;
}

// Everything follows CB_MQTT. The certificate file also needs TLS, and the prefix also needs
// discovery: MQTT on with TLS off leaves Ed_MQTTCAFile disabled.
void TFormProgParam::enableMqttFields()
{
    const bool on = CB_MQTT->isChecked();
    // CB_MQTT is not in the list, so it stays enabled and the section can be switched back on.
    for (QWidget *w : std::initializer_list<QWidget *>{Ed_MQTTHost, Ed_MQTTPort, CB_MQTTTLS, Ed_MQTTUser,
                                                       Ed_MQTTPass, Ed_MQTTClientId, Ed_MQTTBaseTopic,
                                                       CB_MQTTDiscovery, CB_MQTTCommands})
        w->setEnabled(on);
    Ed_MQTTCAFile->setEnabled(on && CB_MQTTTLS->isChecked());
    Ed_MQTTPrefix->setEnabled(on && CB_MQTTDiscovery->isChecked());
}

// Works on a copy of program_.s, so a check never changes the live settings. MqttFromForm fills
// the copy from the form and returns the problem text, which is empty when the fields are usable.
void TFormProgParam::checkMqtt()
{
    takeForm();
    Settings s = program_.s;
    if (const QString problem = options_.MqttFromForm(s); !problem.isEmpty()) {
        warn(problem);
        return;
    }
    // Stays disabled until the probe's finished re-enables it, so a second check cannot start over
    // a running one.
    Bt_MQTTCheck->setEnabled(false);
    L_MQTTCheck->setText(u"Проверка подключения…"_s);
    mqttProbe->start(s);
}

int TFormProgParam::run()
{
    // Centred on its parent at every opening.
    setAttribute(Qt::WA_Moved, false);
    // Returns exec's result, which is Accepted only when the OK handler calls accept.
    return exec();
}

void TFormProgParam::showEvent(QShowEvent *event)
{
    // A window brought back from minimised keeps what the operator typed.
    if (!event->spontaneous()) {
        // The record is prepared before showForm copies it out; focus goes to the first box in the
        // tab order.
        options_.FormShow();
        showForm();
        CB_Autorun->setFocus();
    }
    QDialog::showEvent(event);
    // Runs on every show, restores included, after the base class, so it uses the heading's
    // current size.
    placeTestArea();
}

// Copies options_.form into the controls: boxes, then the enabling, fields, server preset, notice
// boxes, the two labels and the certificate button.
void TFormProgParam::showForm()
{
    const OptionsForm &f = options_.form;
    const std::pair<QCheckBox *, bool> checks[] = {
        {CB_Autorun, f.CB_Autorun},
        {CB_Tray, f.CB_Tray},
        {CB_Sync, f.CB_Sync},
        {CB_Sound, f.CB_Sound},
        {CB_EMail, f.CB_EMail},
        {CB_StartStop, f.CB_StartStop},
        {CB_Reboot, f.CB_Reboot},
        {CB_Conn, f.CB_Conn},
        {CB_ErrAHU, f.CB_ErrAHU},
        {CB_SaveGraph, f.CB_SaveGraph},
        {CB_MQTT, f.CB_MQTT},
        {CB_MQTTTLS, f.CB_MQTTTLS},
        {CB_MQTTDiscovery, f.CB_MQTTDiscovery},
        {CB_MQTTCommands, f.CB_MQTTCommands},
    };
    {
        // Filling the controls is not the operator's change of the mail box.
        const QSignalBlocker quiet(CB_EMail);
        for (const auto &[box, on] : checks)
            box->setChecked(on);
    }
    // Set directly because setChecked emits no toggled when the box already had that state.
    graphRow_->setEnabled(f.CB_SaveGraph);
    enableMqttFields();
    // The references point into f, which outlives this function's loop.
    const std::pair<QLineEdit *, const QString &> edits[] = {
        {Ed_Time, f.Ed_Time},
        {Ed_Inbox, f.Ed_Inbox},
        {Ed_Server, f.Ed_Server},
        {Ed_Port, f.Ed_Port},
        {Ed_Outbox, f.Ed_Outbox},
        {Ed_Login, f.Ed_Login},
        {Ed_Pass, f.Ed_Pass},
        {Ed_Name, f.Ed_Name},
        {Ed_IntervalGraph, f.Ed_IntervalGraph},
        {Ed_DaysGraph, f.Ed_DaysGraph},
        {Ed_MQTTHost, f.Ed_MQTTHost},
        {Ed_MQTTPort, f.Ed_MQTTPort},
        {Ed_MQTTCAFile, f.Ed_MQTTCAFile},
        {Ed_MQTTUser, f.Ed_MQTTUser},
        {Ed_MQTTPass, f.Ed_MQTTPass},
        {Ed_MQTTClientId, f.Ed_MQTTClientId},
        {Ed_MQTTBaseTopic, f.Ed_MQTTBaseTopic},
        {Ed_MQTTPrefix, f.Ed_MQTTPrefix},
    };
    for (const auto &[field, text] : edits) {
        // setText moves the cursor and clears undo, so a field whose text is already right is not
        // touched.
        if (field->text() != text)
            field->setText(text);
    }
    // setCurrentIndex emits no activated, so ListServerChange does not run here.
    CB_ListServer->setCurrentIndex(f.CB_ListServer);
    for (QCheckBox *box : {CB_StartStop, CB_Reboot, CB_Conn, CB_ErrAHU})
        box->setEnabled(f.noticesEnabled);
    L_HistMsg->setVisible(f.L_HistMsg);
    Label24->setVisible(f.Label24);
    showCertButton();
}

// The button works only while certOffer holds a fingerprint. The tooltip and the accessible
// description carry that fingerprint, and are empty otherwise.
void TFormProgParam::showCertButton()
{
    const QString &offer = options_.form.certOffer;
    Bt_TrustCert->setEnabled(!offer.isEmpty());
    const QString about = offer.isEmpty() ? QString() : u"Отпечаток SHA-256 нового сертификата: "_s + offer;
    Bt_TrustCert->setToolTip(about);
    Bt_TrustCert->setAccessibleDescription(about);
}

// Copies only server and port into the record, not a full takeForm, then asks options_ for the
// offer that belongs to that address.
void TFormProgParam::showCertOffer()
{
    options_.form.Ed_Server = Ed_Server->text();
    options_.form.Ed_Port = Ed_Port->text();
    options_.ShowCertOffer();
    showCertButton();
}

void TFormProgParam::trustCertificate()
{
    // Refreshed first, so the fingerprint in the question belongs to the server and port now
    // typed; with no offer nothing is asked.
    showCertOffer();
    const QString offer = options_.form.certOffer;
    if (offer.isEmpty())
        return;
    const QString text = u"SMTP-сервер %1:%2 предъявил не тот сертификат, который программа запомнила для "
                         u"него раньше.\n\nОтпечаток SHA-256 нового сертификата:\n%3\n\nСверьте отпечаток с "
                         u"данными администратора почтового сервера. Доверять этому сертификату?"_s.arg(
                             Ed_Server->text().trimmed(), Ed_Port->text(), offer);
    // Cancel is the default button, so a stray Enter does not trust the certificate.
    if (QMessageBox::question(this, windowTitle(), text, QMessageBox::Ok | QMessageBox::Cancel,
                              QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    // The other fields are taken only after Ok; Bt_TrustCertClick then sees the whole form.
    takeForm();
    const OptionsOutcome out = options_.Bt_TrustCertClick();
    if (!out.warning.isEmpty())
        warn(out.warning);
    showCertButton();
}

// The reverse of showForm. A control added to the dialog needs a line in both, or its value is
// lost or never shown.
void TFormProgParam::takeForm()
{
    OptionsForm &f = options_.form;
    f.CB_Autorun = CB_Autorun->isChecked();
    f.CB_Tray = CB_Tray->isChecked();
    f.CB_Sync = CB_Sync->isChecked();
    f.CB_Sound = CB_Sound->isChecked();
    f.CB_EMail = CB_EMail->isChecked();
    f.CB_StartStop = CB_StartStop->isChecked();
    f.CB_Reboot = CB_Reboot->isChecked();
    f.CB_Conn = CB_Conn->isChecked();
    f.CB_ErrAHU = CB_ErrAHU->isChecked();
    f.CB_SaveGraph = CB_SaveGraph->isChecked();
    f.Ed_IntervalGraph = Ed_IntervalGraph->text();
    f.Ed_DaysGraph = Ed_DaysGraph->text();
    f.Ed_Time = Ed_Time->text();
    f.Ed_Inbox = Ed_Inbox->text();
    f.CB_ListServer = CB_ListServer->currentIndex();
    f.Ed_Server = Ed_Server->text();
    f.Ed_Port = Ed_Port->text();
    f.Ed_Outbox = Ed_Outbox->text();
    f.Ed_Login = Ed_Login->text();
    f.Ed_Pass = Ed_Pass->text();
    f.Ed_Name = Ed_Name->text();
    f.CB_MQTT = CB_MQTT->isChecked();
    f.Ed_MQTTHost = Ed_MQTTHost->text();
    f.Ed_MQTTPort = Ed_MQTTPort->text();
    f.CB_MQTTTLS = CB_MQTTTLS->isChecked();
    f.Ed_MQTTCAFile = Ed_MQTTCAFile->text();
    f.Ed_MQTTUser = Ed_MQTTUser->text();
    f.Ed_MQTTPass = Ed_MQTTPass->text();
    f.Ed_MQTTClientId = Ed_MQTTClientId->text();
    f.Ed_MQTTBaseTopic = Ed_MQTTBaseTopic->text();
    f.CB_MQTTDiscovery = CB_MQTTDiscovery->isChecked();
    f.Ed_MQTTPrefix = Ed_MQTTPrefix->text();
    f.CB_MQTTCommands = CB_MQTTCommands->isChecked();
}

void TFormProgParam::warn(const QString &text)
{
    // Modal; returns after the operator presses Ok.
    QMessageBox::warning(this, windowTitle(), text, QMessageBox::Ok);
}

void TFormProgParam::placeTestArea()
{
    // Centred on the heading: for a 300×26 heading the 37×24 area goes to x = (300 − 37) / 2 =
    // 131, y = (26 − 24) / 2 = 1.
    TestArea->move((generalHeading_->width() - TestArea->width()) / 2,
                   (generalHeading_->height() - TestArea->height()) / 2);
    // Kept on top of the heading's other children, so its clicks are not covered.
    TestArea->raise();
}

bool TFormProgParam::eventFilter(QObject *watched, QEvent *event)
{
    // The heading's width is set by the layout after construction, so the area is centred again on
    // each resize.
    if (watched == generalHeading_ && event->type() == QEvent::Resize)
        placeTestArea();
    // The stored password's mask is replaced as a whole by whatever is typed.
    for (QLineEdit *pass : {Ed_Pass, Ed_MQTTPass}) {
        // The selection is made after the focus event, since QLineEdit's own focus and click
        // handling would otherwise move the cursor and drop it. The text is checked again because
        // it may have changed before the timer fires.
        if (watched == pass && event->type() == QEvent::FocusIn && pass->text() == ProgramOptions::PassMask)
            QTimer::singleShot(0, pass, [pass] {
                if (pass->text() == ProgramOptions::PassMask)
                    pass->selectAll();
            });
    }
    // The base result is passed on, so the watched widgets still receive their events.
    return QDialog::eventFilter(watched, event);
}

} // namespace kvu
