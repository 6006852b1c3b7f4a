/*
 * Runs the archive dialog for one unit. It drives an ArchiveExchange that does the work and
 * reports back through its changed hook, which redraws the keys and result lines and queues any
 * pending notice into a warning box. edit opens the exchange, starts the timer whose ticks advance
 * it and runs the dialog modally; finish then stops both. The save and restore keys collect a name
 * or an existing file and pass it to the exchange. The exit key, Escape and the window's close
 * button all lead to exitClick, which asks before cancelling running work. While the dialog
 * exists, its exchange is the program's archive sink.
 */
#include "ui/main/TFormArch.h"

#include "app/Program.h"
#include "ui/art/ImageList.h"
#include "ui/main/EditorKit.h"
#include "ui/main/RowControl.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSortFilterProxyModel>

using namespace Qt::Literals::StringLiterals;

namespace kvu {

namespace {

// Period of the timer that calls exchange_.Tick; the timer runs only between edit starting it and
// finish stopping it.
constexpr int kTickMs = 300;
const QColor kResult(0xFF, 0xFF, 0x00);
const QColor kDiag(0xC0, 0xC0, 0xC0);
const QColor kCaption(Qt::white);
// Dimmed caption colour, used whenever exchange_.canStart() is false.
const QColor kCaptionOff(0xD3, 0xDC, 0xE4);
// The frame round the two result lines.
const QRect kResultFrame(16, 164, 448, 96);

// Keeps the temporary files of a running or broken-off save out of the file dialog, whatever
// pattern the operator types.
class HideTempFiles : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // Directories always pass, so the operator can still move between folders; only files whose
    // name ArchiveFile::IsTempName marks are dropped.
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        // With any other source model there is no file name to test, so every row is kept.
        if (!files)
            return true;
        const QModelIndex index = files->index(row, 0, parent);
        return files->isDir(index) || !ArchiveFile::IsTempName(files->fileName(index));
    }
};

} // namespace

// Builds the fixed 480×360 window, its three keys and four text lines, and hooks the timer and the
// exchange's changed callback to this dialog.
TFormArch::TFormArch(Program &program, QWidget *parent)
    : editor::ArrowFocusDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                           Qt::MSWindowsFixedSizeDialogHint),
      program_(program), exchange_(program)
{
    setObjectName(u"FormArch"_s);
    setWindowTitle(u"Архивирование данных"_s);
    setFixedSize(480, 360);
    editor::trackFocus(this);

    // Each key is a child of the dialog, so it is deleted together with the dialog.
    const auto key = [this](const QString &object, const QString &name, QRect geometry) {
        auto *k = new RowControl(this);
        k->setObjectName(object);
        k->setAccessibleName(name);
        k->setGeometry(geometry);
        k->installEventFilter(this);
        return k;
    };
    // The caption sits in the key's lower strip at (1, 86), and its background is left unfilled so
    // the key's picture shows around the text.
    const auto caption = [](RowControl *key, const QString &text) {
        QLabel *label = editor::panelLabel(key, QRect(1, 86, 216, 32), 21);
        label->setAutoFillBackground(false);
        label->setText(text);
        return label;
    };
    Img_BS_ = key(u"Img_BS"_s, u"Сохранить данные пульта в архив"_s, QRect(16, 14, 218, 136));
    captionBS_ = caption(Img_BS_, u"Сохранить"_s);
    Img_BR_ = key(u"Img_BR"_s, u"Восстановить данные пульта из архива"_s, QRect(246, 14, 218, 136));
    captionBR_ = caption(Img_BR_, u"Восстановить"_s);

    // Both yellow result lines fall inside kResultFrame: y 172–210 and 214–252 lie within the
    // frame's 164–260.
    LRes_ = resultLabel(QRect(24, 172, 432, 38), 21, kResult, u"LRes"_s);
    LResComm_ = resultLabel(QRect(24, 214, 432, 38), 21, kResult, u"LResComm"_s);
    // Grey lines below the frame, left-aligned, for the exchange's Label1 and Label2 texts.
    Label1_ = resultLabel(QRect(16, 282, 200, 24), 15, kDiag, u"Label1"_s);
    Label2_ = resultLabel(QRect(16, 308, 200, 24), 15, kDiag, u"Label2"_s);
    Label1_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label2_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    Image1_ = key(u"Image1"_s, u"Выход"_s, QRect(366, 288, 98, 58));

    setTabOrder(Img_BS_, Img_BR_);
    setTabOrder(Img_BR_, Image1_);
    connect(Img_BS_, &QAbstractButton::clicked, this, &TFormArch::saveClick);
    connect(Img_BR_, &QAbstractButton::clicked, this, &TFormArch::restoreClick);
    connect(Image1_, &QAbstractButton::clicked, this, &TFormArch::exitClick);

    timer_.setInterval(kTickMs);
    // The timer only advances the exchange; any redraw comes back through changed.
    connect(&timer_, &QTimer::timeout, this, [this] { exchange_.Tick(); });
    exchange_.changed = [this] {
        refresh();
        // A failure in the middle of the work (a write into the archive that failed) is told as soon
        // as the handler that met it has returned.
        if (exchange_.hasNotice() && !noticeQueued_) {
            // The flag keeps a burst of changes from queueing more than one box. It is cleared
            // before showNotice, so a notice that arrives while the box is open can queue again.
            noticeQueued_ = true;
            // Queued, so the modal box opens only after the handler that raised the notice has
            // returned.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    noticeQueued_ = false;
                    showNotice();
                },
                Qt::QueuedConnection);
        }
    };
    // From here on the program routes panel archive replies into this exchange.
    program_.archiveSink = &exchange_;
    refresh();
}

TFormArch::~TFormArch()
{
    // The timer is stopped and the callback cleared before Close, so closing cannot call refresh
    // on a dialog that is being destroyed.
    timer_.stop();
    exchange_.changed = nullptr;
    exchange_.Close();
    // The sink is cleared only if it still points at this exchange; a sink installed by someone
    // else is left alone.
    if (program_.archiveSink == &exchange_)
        program_.archiveSink = nullptr;
}

QLabel *TFormArch::resultLabel(QRect geometry, int px, const QColor &colour, const QString &name)
{
    QLabel *label = editor::panelLabel(this, geometry, px);
    label->setObjectName(name);
    editor::setLabelColour(label, colour);
    return label;
}

int TFormArch::edit(int i)
{
    // For unit 3, for example, the title ends in "№3".
    setWindowTitle(u"Архивирование данных для вентустановки №"_s + QString::number(i));
    exchange_.Open(i);
    refresh();
    // Centred on the desktop; in diagnostic mode only the first time, then it stays where it was
    // put, for instance beside the diagnostic window.
    if (program_.s.IsTest != 1 || !placed_) {
        placed_ = true;
        // Uses the parent's screen, or the primary screen when there is no parent; with no screen
        // at all the window is not moved.
        QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        if (screen)
            move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    Img_BS_->setFocus();
    timer_.start();
    // exec blocks until the dialog closes; finish then runs whatever the result was.
    const int result = exec();
    finish();
    return result;
}

void TFormArch::finish()
{
    timer_.stop();
    exchange_.Close();
}

void TFormArch::refresh()
{
    const qreal dpr = devicePixelRatioF();
    const bool usable = exchange_.canStart();
    // Picture index 0 is the normal look and 1 the dimmed one, taken from the same lists for both
    // keys.
    const int look = usable ? 0 : 1;
    Img_BS_->setPixmap(art::picture(art::List::IL_BS, look, dpr));
    Img_BR_->setPixmap(art::picture(art::List::IL_BR, look, dpr));
    Image1_->setPixmap(art::picture(art::List::ArchExit, 0, dpr));
    editor::setLabelColour(captionBS_, usable ? kCaption : kCaptionOff);
    editor::setLabelColour(captionBR_, usable ? kCaption : kCaptionOff);
    const QString state = usable ? QString() : u"недоступно"_s;
    Img_BS_->setAccessibleDescription(state);
    Img_BR_->setAccessibleDescription(state);
    Image1_->setAccessibleDescription(exchange_.running() ? u"с вопросом об отмене операции"_s : QString());

    const auto show = [](QLabel *label, const QString &text, int px) {
        label->setText(text);
        // Each line starts from its given pixel size and is shrunk by fitLabelText as needed.
        editor::fitLabelText(label, px);
        label->setAccessibleName(text.trimmed());
    };
    show(LRes_, exchange_.LRes, 21);
    show(LResComm_, exchange_.LResComm, 21);
    show(Label1_, exchange_.Label1, 15);
    show(Label2_, exchange_.Label2, 15);
    // Screen readers read the result lines as the window's description.
    QStringList lines;
    // Lines are trimmed and empty ones dropped. With LRes "Готово" and an empty LResComm, the
    // description is just "Готово", with no trailing ". ".
    for (const QString &line : {exchange_.LRes.trimmed(), exchange_.LResComm.trimmed()})
        if (!line.isEmpty())
            lines << line;
    setAccessibleDescription(lines.join(u". "_s));
    update();
}

void TFormArch::showNotice()
{
    // An empty string means no notice is pending, so no box opens.
    const QString notice = exchange_.takeNotice();
    if (!notice.isEmpty())
        QMessageBox::warning(this, windowTitle(), notice);
}

void TFormArch::saveClick()
{
    // Dimmed keys still receive clicks, so the action itself checks canStart.
    if (!exchange_.canStart())
        return;
    QInputDialog prompt(this);
    prompt.setObjectName(u"ArchName"_s);
    prompt.setWindowTitle(u"Имя файла"_s);
    prompt.setLabelText(u"Пожалуйста, введите имя файла архива"_s);
    prompt.setTextValue(QString());
    prompt.setOkButtonText(u"ОК"_s);
    prompt.setCancelButtonText(u"Отмена"_s);
    if (prompt.exec() != QDialog::Accepted)
        return;
    // The typed text goes to the exchange unchanged. Calling showNotice right afterwards reports a
    // failure at once instead of waiting for the queued call.
    exchange_.Save(prompt.textValue());
    showNotice();
}

void TFormArch::restoreClick()
{
    if (!exchange_.canStart())
        return;
    QFileDialog chooser(this, u"Выбор файла архива"_s, exchange_.ArchiveDir(),
                        u"Архив данных Klimavox (*.kvx)"_s);
    chooser.setObjectName(u"ArchFile"_s);
    // Qt applies a proxy model only to its own widget-based dialog, so the native dialog is turned
    // off to let HideTempFiles work.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setProxyModel(new HideTempFiles(&chooser));
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return;
    exchange_.Restore(chooser.selectedFiles().constFirst());
    showNotice();
}

void TFormArch::exitClick()
{
    // Closed means nothing was left to cancel, so the dialog closes as accepted without asking.
    if (exchange_.ExitClick() == ArchiveExchange::Exit::Closed) {
        closeWith(QDialog::Accepted);
        return;
    }
    // The timer is stopped while the question is open, so the work does not advance during it; it
    // restarts below if the work continues.
    timer_.stop();
    QMessageBox question(QMessageBox::Question, windowTitle(), u"Отменить операцию?"_s,
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName(u"ArchCancel"_s);
    question.button(QMessageBox::Yes)->setText(u"Да"_s);
    question.button(QMessageBox::No)->setText(u"Нет"_s);
    question.setDefaultButton(QMessageBox::No);
    const bool yes = question.exec() == QMessageBox::Yes;
    // The exchange decides whether the answer ends the work; only then does the dialog close as
    // rejected.
    if (exchange_.CancelAnswer(yes)) {
        closeWith(QDialog::Rejected);
        return;
    }
    timer_.start();
}

void TFormArch::closeWith(int result)
{
    // closing_ marks this close as the dialog's own, so closeEvent accepts it instead of sending
    // it back to exitClick.
    closing_ = true;
    QDialog::done(result);
    closing_ = false;
}

void TFormArch::reject()
{
    // Escape therefore asks before cancelling, just as the exit key does.
    exitClick();
}

void TFormArch::closeEvent(QCloseEvent *event)
{
    // The window closes only the exit key's way, which asks while work runs.
    if (closing_ || !isVisible()) {
        event->accept();
        return;
    }
    // Any other close is refused and handled as a press of the exit key.
    event->ignore();
    exitClick();
}

void TFormArch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), editor::kPanel);
    painter.setPen(QPen(QColor(255, 255, 255, 70), 1.5));
    painter.setBrush(Qt::NoBrush);
    // The rectangle is inset by half the 1.5-pixel pen, so the stroke stays inside kResultFrame;
    // the corners have a radius of 10.
    painter.drawRoundedRect(QRectF(kResultFrame).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
    editor::paintFocusRing(painter, this);
}

} // namespace kvu
