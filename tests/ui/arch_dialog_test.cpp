/*
 * Drives the TFormArch archive window through its keys, mouse clicks and modal dialogs, with
 * GoogleTest checks and QTest input. The fixture builds a Program on a fake clock and a temporary
 * folder, replaces its disk query with a fixed answer, and creates the window. run() posts the
 * operator's actions so they execute inside the window's own event loop, with a 10 s fallback that
 * closes the window with -1. Modal windows block the code that opens them, so their answers are
 * set up beforehand by answerNext, which polls for the window and replies once.
 */
#include "app/ArchiveExchange.h"
#include "app/ArchiveFile.h"
#include "app/Program.h"
#include "core/Error.h"
#include "core/ZSub.h"
#include "link/Protocol.h"
#include "ui/art/ImageList.h"
#include "ui/main/RowControl.h"
#include "ui/main/TFormArch.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kvu;

namespace {

// Answers the next modal window of type T that comes up over the archive window, once.
template <typename T> void answerNext(std::function<void(T *)> answer)
{
    // The timer has no parent and polls every 10 ms for a visible modal window of type T. It stops
    // and schedules its own deletion before calling answer, so a window the answer opens in turn
    // cannot trigger it again. It must be set up before the action that opens the window, because
    // that action does not return while the window is open.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (auto *w = qobject_cast<T *>(QApplication::activeModalWidget()); w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            answer(w);
        }
    });
    timer->start();
}

// Answers "Отменить операцию?" with the button of that text.
void answerQuestion(const QString &button, QStringList *asked = nullptr)
{
    // Clicks every button whose text equals button. When asked is given, the question's text is
    // appended to it first, so a test can check what it was asked.
    answerNext<QMessageBox>([button, asked](QMessageBox *box) {
        if (asked)
            *asked << box->text();
        for (QAbstractButton *b : box->buttons())
            if (b->text() == button)
                b->click();
    });
}

class ArchDialogTest : public ::testing::Test
{
protected:
    // dir, clock and p are declared before dialog, so they are built first; p depends on both. The
    // window is created only after the disk query and nAHU have been set.
    ArchDialogTest() : p(clock, dir.path())
    {
        // The query ignores the path and always gives the same answer built from
        // kMinFreeDiskBytes, so the tests never depend on the real disk.
        p.setDiskQuery([](const QString &) { return DiskSpace{true, kMinFreeDiskBytes, 0, {}}; });
        p.u.nAHU = 2;
        dialog = std::make_unique<TFormArch>(p, nullptr);
    }
    // Opens the window on unit 2 and runs the operator's actions inside it; a window the actions
    // fail to close is closed after a while with the result -1.
    int run(const std::function<void()> &operatorActions)
    {
        // A zero-delay shot with the window as context runs once edit has entered its event loop.
        // The 10 s shot ends a window the actions left open. Both shots are dropped if the window
        // is destroyed first.
        QTimer::singleShot(0, dialog.get(), operatorActions);
        QTimer::singleShot(10000, dialog.get(), [this] { dialog->done(-1); });
        return dialog->edit(2);
    }
    // Sends the key to the focused widget, or to the window itself when nothing has focus.
    void key(Qt::Key k) { QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog.get(), k); }
    // The last archive request of unit 2.
    QString lastRequest() const { return p.u.StrForSend_woPass_Old[2]; }
    // Equal cache keys mean the control shows the very pixmap that art::picture gives for that
    // list and look at the window's pixel ratio.
    bool shows(RowControl *control, art::List list, int look) const
    {
        return control->pixmap().cacheKey() ==
               art::picture(list, look, dialog->devicePixelRatioF()).cacheKey();
    }
    QStringList archives() const
    {
        return QDir(p.ProgramDir + u"archdata"_s).entryList({u"*.kvx"_s}, QDir::Files);
    }
    // The files of a save under way.
    QStringList temps() const
    {
        // The pattern matches both "name.part" and "name.part.suffix" files.
        return QDir(p.ProgramDir + u"archdata"_s).entryList({u"*.part*"_s}, QDir::Files);
    }

    QTemporaryDir dir;
    FakeClock clock;
    Program p;
    std::unique_ptr<TFormArch> dialog;
};

// The window registers its exchange as archiveSink as soon as it exists, and the sink must be
// cleared when the window is destroyed.
TEST_F(ArchDialogTest, ReceivesArchiveRepliesWhileItExistsAndOwnsTheUnitWhileOpen)
{
    EXPECT_EQ(p.archiveSink, &dialog->exchange());
    const int result = run([this] {
        EXPECT_EQ(dialog->windowTitle(), u"Архивирование данных для вентустановки №2"_s);
        EXPECT_EQ(dialog->size(), QSize(480, 360));
        EXPECT_TRUE(p.u.IsArchDataProc[2]);
        EXPECT_FALSE(p.u.IsArchDataProc[1]);
        EXPECT_TRUE(dialog->timer().isActive());
        EXPECT_EQ(dialog->timer().interval(), 300);
        EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(dialog->windowFlags() & Qt::WindowSystemMenuHint);
        // With nothing running, Escape closes the window as accepted, releases unit 2 and stops
        // the 300 ms timer.
        key(Qt::Key_Escape); // nothing runs: closes at once
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_FALSE(p.u.IsArchDataProc[2]);
    EXPECT_FALSE(dialog->timer().isActive());
    dialog.reset();
    EXPECT_EQ(p.archiveSink, nullptr);
}

TEST_F(ArchDialogTest, KeysLooksAndNames)
{
    // Tab cycles save, restore, exit and back to save; the arrow keys move between the keys as
    // well.
    run([this] {
        EXPECT_EQ(dialog->focusWidget(), dialog->Img_BS());
        key(Qt::Key_Tab);
        EXPECT_EQ(dialog->focusWidget(), dialog->Img_BR());
        key(Qt::Key_Tab);
        EXPECT_EQ(dialog->focusWidget(), dialog->Image1());
        key(Qt::Key_Tab);
        EXPECT_EQ(dialog->focusWidget(), dialog->Img_BS());
        key(Qt::Key_Right);
        EXPECT_EQ(dialog->focusWidget(), dialog->Img_BR());
        key(Qt::Key_Left);

        EXPECT_EQ(dialog->Img_BS()->accessibleName(), u"Сохранить данные пульта в архив"_s);
        EXPECT_EQ(dialog->Img_BR()->accessibleName(), u"Восстановить данные пульта из архива"_s);
        EXPECT_EQ(dialog->Image1()->accessibleName(), u"Выход"_s);
        EXPECT_TRUE(shows(dialog->Img_BS(), art::List::IL_BS, 0));
        EXPECT_TRUE(shows(dialog->Img_BR(), art::List::IL_BR, 0));
        EXPECT_TRUE(shows(dialog->Image1(), art::List::ArchExit, 0));
        for (QLabel *line : {dialog->LRes(), dialog->LResComm()}) {
            EXPECT_EQ(line->font().pixelSize(), 21);
            EXPECT_EQ(line->palette().color(QPalette::WindowText), QColor(Qt::yellow));
            EXPECT_EQ(line->palette().color(QPalette::Window), QColor(0x5E, 0x72, 0x84));
            EXPECT_EQ(line->text(), u" "_s);
        }
        for (QLabel *line : {dialog->Label1(), dialog->Label2()}) {
            EXPECT_EQ(line->font().pixelSize(), 15);
            EXPECT_EQ(line->palette().color(QPalette::WindowText), QColor(0xC0, 0xC0, 0xC0));
        }

        // Enter on the save key asks for the name; the save starts and both keys go inactive.
        QStringList prompt;
        // The name dialog comes up empty; the answer supplies "office" and accepts it.
        answerNext<QInputDialog>([&prompt](QInputDialog *d) {
            prompt << d->windowTitle() << d->labelText() << d->textValue();
            d->setTextValue(u"office"_s);
            d->accept();
        });
        key(Qt::Key_Return);
        // QTRY_COMPARE keeps processing events until the request is sent, since the save starts
        // after the key press returns.
        QTRY_COMPARE(lastRequest(), u"VRPrt"_s);
        EXPECT_EQ(prompt,
                  QStringList({u"Имя файла"_s, u"Пожалуйста, введите имя файла архива"_s, QString()}));
        EXPECT_EQ(dialog->LRes()->text(), u"Сохранение данных, выполнено 0%"_s);
        EXPECT_EQ(dialog->accessibleDescription(), u"Сохранение данных, выполнено 0%"_s);
        EXPECT_TRUE(shows(dialog->Img_BS(), art::List::IL_BS, 1));
        EXPECT_TRUE(shows(dialog->Img_BR(), art::List::IL_BR, 1));
        EXPECT_EQ(dialog->Img_BS()->accessibleDescription(), u"недоступно"_s);

        // Escape while a save runs asks first; "Нет" carries on, "Да" ends it without a file.
        QStringList asked;
        // "Нет" must leave the save running: the window stays, its timer stays active and the one
        // temporary file remains.
        answerQuestion(u"Нет"_s, &asked);
        key(Qt::Key_Escape);
        EXPECT_EQ(asked, QStringList{u"Отменить операцию?"_s});
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->timer().isActive());
        EXPECT_EQ(temps().size(), 1);
        // The "Да" answer is set up first, so the click on exit is answered at once and the save
        // ends without a file.
        answerQuestion(u"Да"_s);
        QTest::mouseClick(dialog->Image1(), Qt::LeftButton);
    });
    EXPECT_TRUE(archives().isEmpty());
    EXPECT_TRUE(temps().isEmpty());
    EXPECT_FALSE(p.u.IsArchDataProc[2]);
}

TEST_F(ArchDialogTest, RestoreChoosesAFileInTheArchiveFolderAndReportsADamagedOne)
{
    const QString archDir = p.ProgramDir + u"archdata"_s;
    QDir().mkpath(archDir);
    QFile f(archDir + u"/broken_01-01-2025_10-00.kvx"_s);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The record has fewer fields than the reader accepts, so the file reads as damaged and the
    // restore must stop before any write request goes to the panel.
    f.write("[General]\nProtVers=107\n[ArchData]\nVRSD1_0=VRSD1_0_1_2_3\n");
    f.close();
    const int result = run([this, archDir] {
        QStringList seen;
        answerNext<QFileDialog>([&seen](QFileDialog *d) {
            seen << QDir(d->directory()).absolutePath() << d->nameFilters().join(u';')
                 << QString::number(int(d->fileMode()));
            d->selectFile(u"broken_01-01-2025_10-00.kvx"_s);
            // accept is called through the meta-object system, as a slot on the dialog.
            QMetaObject::invokeMethod(d, "accept");
        });
        dialog->Img_BR()->setFocus();
        key(Qt::Key_Space);
        QTRY_COMPARE(dialog->LRes()->text(), u"Файл архива повреждён!"_s);
        EXPECT_EQ(seen, QStringList({QDir(archDir).absolutePath(), u"Архив данных Klimavox (*.kvx)"_s,
                                     QString::number(int(QFileDialog::ExistingFile))}));
        EXPECT_EQ(dialog->LResComm()->text(), u"Неверное число полей: VRSD1_0"_s);
        // The accessible description joins both result lines with ". ", which here follows the
        // exclamation mark of the first line.
        EXPECT_EQ(dialog->accessibleDescription(),
                  u"Файл архива повреждён!. Неверное число полей: VRSD1_0"_s);
        EXPECT_NE(lastRequest(), u"VWrte_6B"_s);
        EXPECT_TRUE(shows(dialog->Img_BR(), art::List::IL_BR, 0));
        key(Qt::Key_Escape);
    });
    EXPECT_EQ(result, QDialog::Accepted);
}

TEST_F(ArchDialogTest, ARefusedNameIsToldInAWarning)
{
    // A name containing "../" must be refused with a single warning. The exchange must stay ready
    // for a new start, and no request or file may appear.
    run([this] {
        answerNext<QInputDialog>([](QInputDialog *d) {
            d->setTextValue(u"../office"_s);
            d->accept();
        });
        QStringList told;
        answerNext<QMessageBox>([&told](QMessageBox *box) {
            told << box->text();
            box->buttons().first()->click();
        });
        QTest::mouseClick(dialog->Img_BS(), Qt::LeftButton);
        EXPECT_EQ(told.size(), 1);
        EXPECT_TRUE(told.value(0).startsWith(u"Имя файла не может содержать"_s));
        EXPECT_TRUE(dialog->exchange().canStart());
        EXPECT_NE(lastRequest(), u"VRPrt"_s);
        QTest::mouseClick(dialog->Image1(), Qt::LeftButton);
    });
    EXPECT_TRUE(QDir(p.ProgramDir).entryList({u"*.kvx"_s}).isEmpty());
}

TEST_F(ArchDialogTest, AWriteThatFailsDuringASaveIsToldAtOnce)
{
    bool full = false;
    // The saver throws once full is set, and otherwise writes atomically, so the failure hits the
    // first record that arrives after that point.
    dialog->exchange().setFileSaver([&full](const QString &path, const QByteArray &content) {
        if (full)
            throw Error(u"нет места на диске"_s);
        IniFile::SaveAtomically(path, content);
    });
    run([this, &full] {
        answerNext<QInputDialog>([](QInputDialog *d) {
            d->setTextValue(u"office"_s);
            d->accept();
        });
        QTest::mouseClick(dialog->Img_BS(), Qt::LeftButton);
        ArchiveExchange &ex = dialog->exchange();
        // The panel's answers, as the dispatcher hands them over.
        p.u.CntWaitRecive[2] = 0;
        ex.ParserArch(2, u"VRPrt_6B"_s);
        ASSERT_EQ(lastRequest(), u"VRSD1_0"_s);
        QStringList told;
        answerNext<QMessageBox>([&told](QMessageBox *box) {
            told << box->text();
            box->buttons().first()->click();
        });
        // The panel's record arrives; the archive cannot take it.
        full = true;
        QString line = u"VRSD1_0_1_2_3_4_5_6_7"_s;
        // The line ends with an underscore and the hex CRC16 of everything before it, as a panel
        // record carries.
        line += u'_' + HexText(CalcCRC16(line));
        p.u.CntWaitRecive[2] = 0;
        ex.ParserArch(2, line);
        EXPECT_EQ(dialog->LRes()->text(), u"Данные НЕ сохранены!"_s);
        // The warning comes up after ParserArch has returned, so the test waits up to 2 s for it.
        EXPECT_TRUE(QTest::qWaitFor([&told] { return !told.isEmpty(); }, 2000));
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].startsWith(u"Ошибка при создании файла архива: нет места на диске"_s));
        EXPECT_TRUE(temps().isEmpty());
        QTest::mouseClick(dialog->Image1(), Qt::LeftButton);
    });
    EXPECT_TRUE(archives().isEmpty());
}

TEST_F(ArchDialogTest, AFailureNotYetToldIsForgottenOnClosing)
{
    run([this] {
        ArchiveExchange &ex = dialog->exchange();
        // Restoring a missing file leaves a failure notice to be shown; closing the window right
        // away must discard it, so hasNotice is false afterwards.
        ex.Restore(p.ProgramDir + u"archdata/gone.kvx"_s);
        // The window closes before the notice came up.
        dialog->exitClick();
    });
    EXPECT_FALSE(dialog->exchange().hasNotice());
}

TEST_F(ArchDialogTest, TheFileDialogNeverOffersASavesTemporaryFile)
{
    const QString archDir = p.ProgramDir + u"archdata"_s;
    QDir().mkpath(archDir);
    const QString temp = u"office_05-03-2025_14-07.kvx.part"_s;
    // A finished archive beside two temporary files, one with the plain ".part" ending and one
    // with a suffix after it.
    for (const QString &name : {u"good_01-01-2025_10-00.kvx"_s, temp, temp + u".Ab12Cd"_s})
        QFile(archDir + u'/' + name).open(QIODevice::WriteOnly);
    run([this] {
        QStringList listed;
        answerNext<QFileDialog>([&listed](QFileDialog *d) {
            // Whatever pattern the operator types.
            d->setNameFilter(u"*"_s);
            auto *files = d->findChild<QFileSystemModel *>();
            auto *view = d->findChild<QListView *>(u"listView"_s);
            if (files && view) {
                // Once the folder is read, the view shows what the operator is offered.
                const QModelIndex folder = files->index(d->directory().absolutePath());
                // The file system model must list all three files before the view is read, so
                // hiding the temporary files is the view's doing, not a folder that has not been
                // read yet.
                EXPECT_TRUE(QTest::qWaitFor([&] { return files->rowCount(folder) == 3; }, 5000));
                for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                    listed << view->model()->index(r, 0, view->rootIndex()).data().toString();
            }
            d->reject();
        });
        QTest::mouseClick(dialog->Img_BR(), Qt::LeftButton);
        // Even with the name filter set to "*", the view offers only the finished archive.
        EXPECT_EQ(listed, QStringList{u"good_01-01-2025_10-00.kvx"_s});
        dialog->exitClick();
    });
}

} // namespace
