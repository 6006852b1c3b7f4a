/*
 * Drives the options dialog through QTest as an operator would, by keys and clicks, and checks
 * both the widgets and what reaches the program's settings and its ini file. Each
 * OptionsDialogTest case starts a Program over temporary folders, sets known settings, saves them
 * and then builds the dialog. run() queues the operator's actions on a zero-delay timer so they
 * execute inside the dialog's own modal loop, whose Accepted or Rejected result the test then
 * checks. DialogView records help requests and reported errors for the assertions. The later cases
 * bring up a local SMTP server and a Mosquitto broker to exercise the mail test and the MQTT check
 * end to end, and a separate test opens the dialog from two menus.
 */
#include "app/Program.h"
#include "app/SoloForms.h"
#include "mail/AiosmtpdServer.h"
#include "mail/MailSettings.h"
#include "mqtt/MosquittoBroker.h"
#include "mqtt/MqttBridge.h"
#include "support/FakeView.h"
#include "support/ModalBoxes.h"
#include "support/TempIni.h"
#include "trend/TrendRecorder.h"
#include "trend/TrendStore.h"
#include "ui/main/RowControl.h"
#include "ui/main/TForm1.h"
#include "ui/main/TFormSolo.h"
#include "ui/settings/TFormProgParam.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kvu;
using kvu::test::readFile;
using kvu::test::Units;

namespace {

// A FakeView that adds "help" to the inherited calls list when help is shown and keeps every
// reported error text, so tests can see what the dialog asked the view to do.
class DialogView : public test::FakeView
{
public:
    // Error texts in the order reported; the mail test ends its wait early when this fills and
    // then requires it to be empty.
    QStringList errors;
    void showHelp() override { calls << u"help"_s; }
    void reportError(const QString &text) override { errors << text; }
};

// The dialog over a started program whose settings are set in memory; log-on entries go to a
// configuration folder of the test's.
class OptionsDialogTest : public ::testing::Test
{
protected:
    // XDG_CONFIG_HOME is set before the Program exists, so everything it does from here on sees
    // the test's configuration folder.
    OptionsDialogTest()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        p = std::make_unique<Program>(clock, dir.path());
        p->setView(&view);
        // Every disk query reports the folder present with exactly kMinFreeDiskBytes free, so
        // results do not depend on the real disk.
        p->setDiskQuery([](const QString &) { return DiskSpace{true, kMinFreeDiskBytes, 0, {}}; });
        p->FormCreate();
        Settings &s = p->s;
        s.IsAutorun = false;
        s.IsTrayMinimize = true;
        s.IsSyncroTime = false;
        s.IsSound = true;
        s.IsMailActive = false;
        s.IsSendMailConnErr = true;
        s.iMailServer = kMailPresetOther;
        s.MailServer = u"smtp.example.ru"_s;
        s.MailPort = 2525;
        s.MailPass = u"secret"_s;
        s.MailSenderAddr = u"kvu@example.ru"_s;
        s.MailLogin = u"kvu"_s;
        s.MailRecivAddr = u"op@example.ru"_s;
        s.MailSendInterval = 20;
        s.ProgramName = u"Hall"_s;
        // Saving here makes the ini file match memory; the Escape test reopens the dialog and
        // expects these same values back.
        EXPECT_TRUE(p->SaveDataToIniFile());
        dialog = std::make_unique<TFormProgParam>(*p, nullptr);
    }
    ~OptionsDialogTest() override
    {
        // The dialog holds a reference to the program, so it is destroyed before the program is
        // closed.
        dialog.reset();
        p->FormClose();
        qunsetenv("XDG_CONFIG_HOME");
    }
    // Opens the dialog and runs the operator's actions inside it.
    int run(const std::function<void()> &operatorActions)
    {
        // With the dialog as context, the queued actions run only after dialog->run() has entered
        // its loop. run() blocks until the dialog closes, so every action list must end by closing
        // it.
        QTimer::singleShot(0, dialog.get(), operatorActions);
        return dialog->run();
    }
    // Reads the file afresh on each call, so it shows the latest save or the lack of one.
    QString iniText() const { return QString::fromUtf8(readFile(dir.filePath(u"klimavox_kvu.ini"_s))); }
    // Focus and select-all make the typed text replace the old value. Keys pass through the
    // field's own limits, which is why typing "4567" into the interval field leaves "456".
    void type(QLineEdit *e, const QString &text)
    {
        e->setFocus();
        e->selectAll();
        // Key by key; letters beyond ASCII go as the text of a key press.
        for (const QChar c : text) {
            // The char overload of keyClick takes one byte, so only ASCII goes that way; Cyrillic
            // and other letters are sent as the key event's text.
            if (c.unicode() < 0x80)
                QTest::keyClick(e, char(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }

    // Holds the ini file and the trend store. Members are destroyed in reverse order, so the
    // dialog and the program go before the view and the folders they use.
    QTemporaryDir dir;
    QTemporaryDir config;
    FakeClock clock;
    // Declared before p, so the view outlives the program that was given a pointer to it.
    DialogView view;
    std::unique_ptr<Program> p;
    std::unique_ptr<TFormProgParam> dialog;
};

// Checks that the opening values mirror the constructor's settings. The password field shows a
// five-star mask, not the stored password, and the four notice boxes are disabled because mail is
// off.
TEST_F(OptionsDialogTest, ShowsTheSettingsAndEveryControlIsNamedAndLabelled)
{
    const int result = run([this] {
        TFormProgParam &d = *dialog;
        EXPECT_EQ(d.windowTitle(), u"Параметры программы"_s);
        EXPECT_FALSE(d.CB_Autorun->isChecked());
        EXPECT_EQ(d.CB_Autorun->text(), u"Запускать программу при входе в систему"_s);
        EXPECT_TRUE(d.CB_Tray->isChecked());
        EXPECT_FALSE(d.CB_Sync->isChecked());
        EXPECT_TRUE(d.CB_Sound->isChecked());
        EXPECT_FALSE(d.CB_EMail->isChecked());
        EXPECT_TRUE(d.CB_Conn->isChecked());
        EXPECT_EQ(d.CB_Reboot->text(), u"аварийной перезагрузке программы"_s);
        for (QCheckBox *c : {d.CB_StartStop, d.CB_Reboot, d.CB_Conn, d.CB_ErrAHU})
            EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
        EXPECT_EQ(d.Ed_Time->text(), u"20"_s);
        EXPECT_EQ(d.CB_ListServer->count(), 5);
        // kMailPresetOther was stored, so the list shows its last entry.
        EXPECT_EQ(d.CB_ListServer->currentText(), u"Другой"_s);
        EXPECT_EQ(d.Ed_Server->text(), u"smtp.example.ru"_s);
        EXPECT_EQ(d.Ed_Port->text(), u"2525"_s);
        EXPECT_EQ(d.Ed_Pass->text(), u"*****"_s);
        EXPECT_EQ(d.Ed_Pass->echoMode(), QLineEdit::Password);
        EXPECT_EQ(d.Ed_Name->text(), u"Hall"_s);
        EXPECT_EQ(d.L_version->text(), u"1.02.03"_s);
        EXPECT_FALSE(d.L_HistMsg->isVisible());
        EXPECT_FALSE(d.Label24->isVisible());
        EXPECT_EQ(d.focusWidget(), d.CB_Autorun);

        // Every control that takes the focus has a Russian name; every field has its label.
        QList<QWidget *> labelled;
        // Collects every widget that a label names as its buddy.
        for (const QLabel *l : d.findChildren<QLabel *>()) {
            if (l->buddy())
                labelled << l->buddy();
        }
        // Skips widgets that take no focus, are hidden, are top-level or belong to another window,
        // and skips labels themselves.
        for (QWidget *w : d.findChildren<QWidget *>()) {
            if (w->focusPolicy() == Qt::NoFocus || !w->isVisible() || w->parentWidget() == nullptr ||
                w->window() != &d || qobject_cast<QLabel *>(w))
                continue;
            // Item views and widgets inside a combo box are the combo's own internals, not dialog
            // controls.
            if (w->inherits("QAbstractItemView") || w->parentWidget()->inherits("QComboBox"))
                continue;
            SCOPED_TRACE(w->objectName().toStdString());
            EXPECT_FALSE(w->accessibleName().isEmpty());
            if (qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w)) {
                EXPECT_TRUE(labelled.contains(w));
            }
        }
        // Escape closes the dialog without saving, which gives the Rejected result checked below.
        QTest::keyClick(d.focusWidget(), Qt::Key_Escape);
    });
    EXPECT_EQ(result, QDialog::Rejected);
}

TEST_F(OptionsDialogTest, TabWalksTopToBottomAndEnterInAFieldSaves)
{
    const int result = run([this] {
        TFormProgParam &d = *dialog;
        const QList<QWidget *> expected = {
            d.CB_Autorun, d.CB_Tray,  d.CB_Sync,       d.CB_Sound,  d.CB_SaveGraph, d.CB_EMail,
            d.Ed_Time,    d.Ed_Inbox, d.CB_ListServer, d.Ed_Server, d.Ed_Port,      d.Ed_Outbox,
            d.Ed_Login,   d.Ed_Pass,  d.Ed_Name,       d.Bt_Send,   d.CB_MQTT,      d.Bt_MQTTCheck,
            d.Bt_Help,    d.Bt_OK,    d.Bt_Cancel,
        };
        // The notice boxes, the trend numbers and the fields of the bridge while it is off are disabled
        // and skipped.
        QList<QWidget *> seen{d.focusWidget()};
        // Starts at 1 because seen already holds the first focus, so 20 Tabs cover 21 widgets.
        for (int k = 1; k < expected.size(); ++k) {
            QTest::keyClick(d.focusWidget(), Qt::Key_Tab);
            seen << d.focusWidget();
        }
        EXPECT_EQ(seen, expected);

        // Arrows move between the check boxes too.
        d.CB_Autorun->setFocus();
        QTest::keyClick(d.CB_Autorun, Qt::Key_Down);
        EXPECT_EQ(d.focusWidget(), d.CB_Tray);
        QTest::keyClick(d.CB_Tray, Qt::Key_Up);
        EXPECT_EQ(d.focusWidget(), d.CB_Autorun);

        // Space ticks a box; the mail box enables the notices.
        d.CB_EMail->setFocus();
        // Mail was off, so ticking the box is what enables the notice boxes.
        QTest::keyClick(d.CB_EMail, Qt::Key_Space);
        EXPECT_TRUE(d.CB_EMail->isChecked());
        EXPECT_TRUE(d.CB_StartStop->isEnabled());
        // A screen reader's toggle action changes the box without a click; the notices follow it.
        d.CB_EMail->toggle();
        EXPECT_FALSE(d.CB_StartStop->isEnabled());
        d.CB_EMail->toggle();
        EXPECT_TRUE(d.CB_StartStop->isEnabled());
        type(d.Ed_Time, u"4567"_s);
        // The interval field takes three characters at most.
        EXPECT_EQ(d.Ed_Time->text(), u"456"_s);
        // A click into the stored password's mask takes it whole, so typing replaces it.
        QTest::mouseClick(d.Ed_Pass, Qt::LeftButton);
        // The selection may be set after the click is handled, so this polls for up to 2000 ms.
        QTRY_COMPARE_WITH_TIMEOUT(d.Ed_Pass->selectedText(), u"*****"_s, 2000);
        QTest::keyClicks(d.Ed_Pass, "new");
        EXPECT_EQ(d.Ed_Pass->text(), u"new"_s);
        type(d.Ed_Inbox, u"boss@example.ru"_s);
        // Return in a line edit accepts the dialog, which writes the settings to memory and the
        // ini file.
        QTest::keyClick(d.Ed_Inbox, Qt::Key_Return);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(p->s.MailRecivAddr, u"boss@example.ru"_s);
    EXPECT_EQ(p->s.MailSendInterval, 456);
    EXPECT_TRUE(p->s.IsMailActive);
    EXPECT_EQ(p->s.MailPass, u"new"_s);
    EXPECT_TRUE(iniText().contains(u"MailRecivAddr=boss@example.ru"_s));
}

// The interval field stays disabled until the box is ticked. Once it is enabled, Tab reaches it
// straight after the box, whereas the full walk above skipped it.
TEST_F(OptionsDialogTest, TrendRecordingIsSwitchedOnAndSetFromTheKeyboard)
{
    const int result = run([this] {
        TFormProgParam &d = *dialog;
        EXPECT_EQ(d.CB_SaveGraph->text(), u"Записывать графики"_s);
        EXPECT_FALSE(d.CB_SaveGraph->isChecked());
        EXPECT_EQ(d.Ed_IntervalGraph->text(), u"2"_s);
        EXPECT_EQ(d.Ed_DaysGraph->text(), u"30"_s);
        EXPECT_FALSE(d.Ed_IntervalGraph->isEnabled());
        d.CB_SaveGraph->setFocus();
        QTest::keyClick(d.CB_SaveGraph, Qt::Key_Space);
        EXPECT_TRUE(d.CB_SaveGraph->isChecked());
        QTest::keyClick(d.CB_SaveGraph, Qt::Key_Tab);
        EXPECT_EQ(d.focusWidget(), d.Ed_IntervalGraph);
        // Digits only, four at most.
        type(d.Ed_IntervalGraph, u"5x"_s);
        // The letter is refused and the digit kept.
        EXPECT_EQ(d.Ed_IntervalGraph->text(), u"5"_s);
        QTest::keyClick(d.Ed_IntervalGraph, Qt::Key_Tab);
        EXPECT_EQ(d.focusWidget(), d.Ed_DaysGraph);
        type(d.Ed_DaysGraph, u"123456"_s);
        // Six digits typed, four kept.
        EXPECT_EQ(d.Ed_DaysGraph->text(), u"1234"_s);
        QTest::keyClick(d.Ed_DaysGraph, Qt::Key_Return);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(p->s.IsSaveGraph);
    EXPECT_EQ(p->s.IntervalRecGraph, 5);
    EXPECT_EQ(p->s.MaxNDayGraph, 1234);
    EXPECT_TRUE(iniText().contains(u"IntervalRecGraph=5"_s));
}

TEST_F(OptionsDialogTest, FewerDaysKeptAskBeforeSavingAndCancelKeepsTheDialogOpen)
{
    // Recording on with 30 days kept, saved so that lowering the limit is a real change against
    // the file.
    p->s.IsSaveGraph = true;
    p->s.MaxNDayGraph = 30;
    ASSERT_TRUE(p->SaveDataToIniFile());
    {
        // The store is opened in its own scope so it is closed again before the dialog uses the
        // file.
        TrendStore db(p->trend().filePath());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(
            db.append({{clock.now().addDays(-20).toMSecsSinceEpoch(), 1, 20, 22, {}, 3, true, false}}));
    }
    QStringList asked;
    // Answers the next message box with the key given, on its OK button or where the focus starts.
    const auto answer = [&asked](Qt::Key key, bool onOk) {
        // The box opens inside the key click that follows, so a 10 ms polling timer answers it
        // from within the box's own loop. It stops and deletes itself at the first box, so each
        // call answers exactly one box.
        auto *timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, &asked, key, onOk] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            timer->stop();
            timer->deleteLater();
            asked << box->text();
            // To answer on OK, focus moves there first so that Return presses it; otherwise the
            // key goes wherever the box put its focus.
            QWidget *target = onOk ? box->button(QMessageBox::Ok) : box->focusWidget();
            if (onOk)
                target->setFocus();
            QTest::keyClick(target, key);
        });
        timer->start();
    };
    const int result = run([&] {
        TFormProgParam &d = *dialog;
        type(d.Ed_DaysGraph, u"5"_s);
        // Escape, and Enter where the focus starts, both cancel: the dialog stays, nothing is taken.
        for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
            answer(key, false);
            QTest::keyClick(d.Ed_DaysGraph, Qt::Key_Return);
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(p->s.MaxNDayGraph, 30);
            EXPECT_TRUE(iniText().contains(u"MaxNDayGraph=30"_s)) << iniText().toStdString();
        }
        // The third question is answered on OK, so the save goes through and the dialog closes as
        // Accepted.
        answer(Qt::Key_Return, true);
        QTest::keyClick(d.Ed_DaysGraph, Qt::Key_Return);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    // Three questions in all: the two refused and the accepted one.
    ASSERT_EQ(asked.size(), 3);
    EXPECT_TRUE(asked[0].contains(u"старше 5 дн."_s)) << asked[0].toStdString();
    // The expected text names both the new limit of 5 days and "за 1 дн.".
    EXPECT_TRUE(asked[0].contains(u"за 1 дн."_s)) << asked[0].toStdString();
    EXPECT_EQ(p->s.MaxNDayGraph, 5);
    EXPECT_TRUE(iniText().contains(u"MaxNDayGraph=5"_s));
}

TEST_F(OptionsDialogTest, EscapeDropsTheEditsAndAReopeningShowsTheFile)
{
    const int result = run([this] {
        type(dialog->Ed_Name, u"Changed"_s);
        dialog->CB_ListServer->setFocus();
        // A preset chosen by keyboard fills its host and empties the account.
        QTest::keyClick(dialog->CB_ListServer, Qt::Key_Home);
        EXPECT_EQ(dialog->Ed_Server->text(), MailPresets[0].host);
        EXPECT_EQ(dialog->Ed_Port->text(), u"465"_s);
        EXPECT_TRUE(dialog->Ed_Login->text().isEmpty());
        EXPECT_TRUE(dialog->Ed_Pass->text().isEmpty());
        // The test button takes the values into memory.
        dialog->Bt_Send->click();
        EXPECT_EQ(p->s.ProgramName, u"Changed"_s);
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
    });
    EXPECT_EQ(result, QDialog::Rejected);
    // After Escape, memory again holds the values saved in the constructor, even though the test
    // button had changed them.
    EXPECT_EQ(p->s.ProgramName, u"Hall"_s);
    EXPECT_EQ(p->s.MailLogin, u"kvu"_s);
    // The same dialog object is run again and must show those values, not the dropped edits.
    run([this] {
        EXPECT_EQ(dialog->Ed_Name->text(), u"Hall"_s);
        EXPECT_EQ(dialog->Ed_Server->text(), u"smtp.example.ru"_s);
        dialog->Bt_Cancel->click();
    });
}

TEST_F(OptionsDialogTest, TheTrustButtonIsGreyedWhileNoCertificateIsOffered)
{
    run([this] {
        QPushButton *trust = dialog->Bt_TrustCert;
        EXPECT_FALSE(trust->isEnabled());
        // Compares grabbed images so the disabled look must actually differ from the enabled one,
        // not just the enabled flag.
        const QImage greyed = trust->grab().toImage();
        trust->setEnabled(true);
        EXPECT_NE(trust->grab().toImage(), greyed);
        dialog->Bt_Cancel->click();
    });
}

TEST_F(OptionsDialogTest, APortAboveTheRangeIsExplainedAndTheDialogStaysOpen)
{
    // Collects the text of each message box and closes it, so the test counts the boxes that were
    // shown.
    test::BoxCloser boxes;
    const int result = run([this, &boxes] {
        type(dialog->Ed_Port, u"7000000"_s);
        // The field keeps five characters, so the value becomes 70000, above the 65535 limit.
        EXPECT_EQ(dialog->Ed_Port->text(), u"70000"_s);
        type(dialog->Ed_Name, u"Changed"_s);
        dialog->Bt_OK->click();
        EXPECT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(p->s.ProgramName, u"Hall"_s);
        // A refused OK saves nothing, in memory or on disk.
        EXPECT_FALSE(iniText().contains(u"Changed"_s));
        type(dialog->Ed_Port, u"587"_s);
        dialog->Bt_OK->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    // The valid port produced no further box; the single box named the 65535 limit.
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts.first().contains(u"65535"_s)) << boxes.texts.first().toStdString();
    EXPECT_EQ(p->s.MailPort, 587);
    EXPECT_EQ(p->s.ProgramName, u"Changed"_s);
}

TEST_F(OptionsDialogTest, HiddenAreaHelpAndTestMode)
{
    run([this] {
        TFormProgParam &d = *dialog;
        // A 37 by 24 area that takes no focus, so neither Tab nor the accessibility check above
        // reaches it.
        EXPECT_EQ(d.TestArea->size(), QSize(37, 24));
        EXPECT_EQ(d.TestArea->focusPolicy(), Qt::NoFocus);
        // Six clicks switch test mode on: the label shows, IsTest becomes 1 and the view is asked
        // for "diag".
        for (int k = 0; k < 6; ++k)
            QTest::mouseClick(d.TestArea, Qt::LeftButton);
        EXPECT_TRUE(d.Label24->isVisible());
        EXPECT_EQ(p->s.IsTest, 1);
        EXPECT_TRUE(view.calls.contains(u"diag"_s));

        d.Bt_Help->click();
        EXPECT_TRUE(view.calls.contains(u"help"_s));
        // Help is passed to the view and the dialog stays open.
        EXPECT_TRUE(d.isVisible());
        d.Bt_Cancel->click();
    });
    // Test mode survives closing and reopening; six more clicks switch it off.
    run([this] {
        EXPECT_TRUE(dialog->Label24->isVisible());
        for (int k = 0; k < 6; ++k)
            QTest::mouseClick(dialog->TestArea, Qt::LeftButton);
        EXPECT_FALSE(dialog->Label24->isVisible());
        dialog->Bt_Cancel->click();
    });
    // Cancel closed the dialog, yet IsTest is 0 both in memory and in the file.
    EXPECT_EQ(p->s.IsTest, 0);
    EXPECT_TRUE(iniText().contains(u"IsTest=0"_s));
}

TEST_F(OptionsDialogTest, TestButtonMailsThroughALocalServer)
{
    const QString user = u"kvu@test.ru"_s;
    const QString password = u"Пароль-1"_s;
    mailtest::AiosmtpdServer server(user, password);
    // Port 0 lets the system choose a free port, which server.port() reports for the dialog.
    ASSERT_EQ(server.start(u"implicit"_s, u"127.0.0.1"_s, 0), mailtest::AiosmtpdServer::Start::Ready)
        << server.problem();
    run([&] {
        TFormProgParam &d = *dialog;
        d.CB_ListServer->setFocus();
        QTest::keyClick(d.CB_ListServer, Qt::Key_End); // "Другой"
        type(d.Ed_Server, u"127.0.0.1"_s);
        type(d.Ed_Port, QString::number(server.port()));
        type(d.Ed_Outbox, user);
        type(d.Ed_Login, user);
        type(d.Ed_Pass, password);
        // Each type() call replaces the field's text, so the preset's values are overwritten.
        type(d.Ed_Inbox, u"op1@test.ru"_s);
        type(d.Ed_Name, u"Цех 1"_s);
        d.Bt_Send->click();
        // The dialog is not held while the mail goes out.
        EXPECT_TRUE(d.isVisible());
        // Waits up to 20 seconds for either the first message at the server or an error in the
        // view, whichever comes first.
        QTRY_VERIFY_WITH_TIMEOUT(!server.message(1).isEmpty() || !view.errors.isEmpty(), 20000);
        d.Bt_Cancel->click();
    });
    // Any error text is printed on failure.
    EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join(u'\n').toStdString();
    const QJsonObject m = server.message(1);
    // The server records the login used, the sender's display name and the body, and each is
    // checked against what was typed.
    EXPECT_EQ(m[u"auth_login"_s].toString(), user);
    EXPECT_EQ(m[u"from_name"_s].toString(), u"Цех 1"_s);
    EXPECT_TRUE(m[u"body"_s].toString().contains(u"проверка настройки почты выполнена успешно!"_s))
        << m[u"body"_s].toString().toStdString();
}

// The main window's service menu and the unit window's menu both open the one dialog.
// The MQTT group: checked like the mail fields, its connection check reports in Russian, and a save
// starts the bridge.
TEST_F(OptionsDialogTest, MqttGroupChecksConnectsAndStartsTheBridge)
{
    test::MosquittoBroker broker;
    // The start error is printed if the broker cannot run.
    ASSERT_TRUE(broker.prepare() && broker.start()) << broker.error.toStdString();
    test::BoxCloser boxes;
    const int result = run([&] {
        TFormProgParam &d = *dialog;
        EXPECT_FALSE(d.CB_MQTT->isChecked());
        EXPECT_FALSE(d.Ed_MQTTHost->isEnabled());
        EXPECT_EQ(d.Ed_MQTTPort->text(), u"1883"_s);
        EXPECT_TRUE(d.CB_MQTTDiscovery->isChecked());
        EXPECT_FALSE(d.CB_MQTTCommands->isChecked());
        EXPECT_EQ(d.Ed_MQTTPrefix->text(), u"homeassistant"_s);
        EXPECT_TRUE(d.Ed_MQTTBaseTopic->text().startsWith(u"klimavox/"_s));
        d.CB_MQTT->setFocus();
        QTest::keyClick(d.CB_MQTT, Qt::Key_Space);
        EXPECT_TRUE(d.Ed_MQTTHost->isEnabled());
        // Ticking the MQTT box enables the host field; the CA file field stays disabled.
        EXPECT_FALSE(d.Ed_MQTTCAFile->isEnabled());
        // No broker named: refused like an empty mail field, and nothing is saved.
        d.Bt_OK->click();
        // The empty host gives one box naming the broker, and the dialog stays open.
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(boxes.texts.first().contains(u"Брокер MQTT"_s)) << boxes.texts.first().toStdString();
        EXPECT_TRUE(d.isVisible());

        type(d.Ed_MQTTHost, u"127.0.0.1"_s);
        type(d.Ed_MQTTPort, QString::number(broker.port));
        type(d.Ed_MQTTUser, test::MosquittoBroker::User);
        type(d.Ed_MQTTPass, u"wrong"_s);
        d.Bt_MQTTCheck->click();
        // The button is disabled while a check runs and comes back when it ends, which the polls
        // below wait for.
        EXPECT_FALSE(d.Bt_MQTTCheck->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(d.Bt_MQTTCheck->isEnabled(), 15000);
        // The wrong password must be reported in Russian as a failed connection caused by a bad
        // login or password.
        EXPECT_TRUE(d.L_MQTTCheck->text().startsWith(u"Не удалось подключиться к брокеру MQTT"_s));
        EXPECT_TRUE(d.L_MQTTCheck->text().contains(u"неверный логин или пароль"_s))
            << d.L_MQTTCheck->text().toStdString();
        type(d.Ed_MQTTPass, test::MosquittoBroker::Pass);
        d.Bt_MQTTCheck->click();
        QTRY_VERIFY_WITH_TIMEOUT(d.Bt_MQTTCheck->isEnabled(), 15000);
        EXPECT_EQ(d.L_MQTTCheck->text(),
                  u"Подключение к брокеру MQTT 127.0.0.1:%1 установлено"_s.arg(broker.port));
        const QPixmap shot = d.grab();
        // The screenshot is written only when KVU_SCREENSHOT_DIR is set.
        if (!qEnvironmentVariableIsEmpty("KVU_SCREENSHOT_DIR"))
            shot.save(qEnvironmentVariable("KVU_SCREENSHOT_DIR") + u"/options-mqtt.png"_s);
        d.Bt_OK->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    // The second OK showed no new box: the one box counted is from the empty host.
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(p->s.IsMQTT);
    EXPECT_EQ(p->s.MQTTPass, test::MosquittoBroker::Pass);
    const QString ini = iniText();
    EXPECT_TRUE(ini.contains(u"[MQTT]"_s));
    EXPECT_TRUE(ini.contains(u"MQTTHost=127.0.0.1"_s));
    // The password is kept in memory but its text is not in the ini file.
    EXPECT_FALSE(ini.contains(test::MosquittoBroker::Pass));
    // After the save, the bridge's client must connect within 15 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return p->mqtt().client().isConnected(); }, 15000));
}

TEST(OptionsDialogMenus, ServiceMenuAndUnitWindowMenuOpenTheDialog)
{
    QTemporaryDir dir;
    FakeClock clock;
    // An ini with one unit named Hall, so the main window creates unit window 1.
    test::writeFile(dir.filePath(u"klimavox_kvu.ini"_s), Units(1, "NameAHU1=Hall\n"));
    Program p(clock, dir.path());
    p.setDiskQuery([](const QString &) { return DiskSpace{true, kMinFreeDiskBytes, 0, {}}; });
    TForm1 f(p);
    // Queues a check that runs once the modal loop started by fn() is spinning. It records the
    // modal widget's class and parent and closes it with Escape, so fn() returns. If no modal
    // widget is open, seen comes back empty and parent is left as it was.
    const auto whenModal = [](QWidget *&parent, const std::function<void()> &fn) {
        QString seen;
        QTimer::singleShot(0, [&] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                seen = QString::fromLatin1(w->metaObject()->className());
                parent = w->parentWidget();
                QTest::keyClick(w, Qt::Key_Escape);
            }
        });
        fn();
        return seen;
    };
    QWidget *parent = nullptr;
    QAction *item = f.MenuServ()->findChild<QAction *>(u"MainPar"_s);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(whenModal(parent, [&] { item->trigger(); }), u"kvu::TFormProgParam"_s);
    // Opened from the service menu, the dialog's parent is the main window.
    EXPECT_EQ(parent, &f);
    TFormProgParam *first = f.formProgParam();

    f.show();
    // Unit windows appear only after the main window is shown, so this waits up to 2 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(f.solo(1) && f.solo(1)->isVisible(), 2000);
    TFormSolo *w = f.solo(1);
    // Clicking this element of the unit window fills its menu, which is then searched for the item
    // by its text.
    w->element("Image7")->click();
    QAction *soloItem = nullptr;
    for (QAction *a : w->menu()->actions()) {
        if (a->text() == u"Параметры"_s)
            soloItem = a;
    }
    ASSERT_NE(soloItem, nullptr);
    EXPECT_TRUE(soloItem->isEnabled());
    w->menu()->hide();
    EXPECT_EQ(whenModal(parent, [&] { soloItem->trigger(); }), u"kvu::TFormProgParam"_s);
    // From the unit window, the open dialog reports that window as its parent.
    EXPECT_EQ(parent, w);
    // Both menus reuse the one dialog object, and once it closes its parent is the main window
    // again.
    EXPECT_EQ(f.formProgParam(), first);
    EXPECT_EQ(first->parentWidget(), &f);
    p.FormClose();
}

} // namespace
