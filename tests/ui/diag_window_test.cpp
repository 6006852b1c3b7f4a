/*
 * Tests for the diagnostic window TFormTest, run against a Program that uses a fake clock and a
 * temporary directory. The first three tests drive the window directly. The protocol view and the
 * four labels follow `p.log`, including lines added before the window existed. The view drops
 * lines as the log does when the log overflows. The pause button and window activation start and
 * stop `p.Timer1`. Saving goes through a file dialog, which a zero-delay timer answers from inside
 * its modal loop. The last test builds the main form TForm1 from a settings file and checks when
 * the diagnostic window exists and how it is shown.
 */
#include "app/Program.h"
#include "ui/main/TForm1.h"
#include "ui/settings/TFormTest.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>

#include "support/TempIni.h"

using namespace Qt::Literals::StringLiterals;
using namespace kvu;

namespace {

// Each test gets a fresh temporary directory, a fake clock and a Program rooted at that directory.
// `dir` and `clock` are declared before `p`, so they are constructed before the Program that uses
// them and destroyed after it.
class DiagWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The disk query is replaced by a fixed answer, so no test depends on the real drive.
        p.setDiskQuery([](const QString &) { return DiskSpace{true, kMinFreeDiskBytes, 0, {}}; });
    }
    QTemporaryDir dir;
    FakeClock clock;
    Program p{clock, dir.path()};
};

TEST_F(DiagWindow, ShowsEarlierAndNewLinesAndTheFourLabels)
{
    // A line and a label set before the form is built must still show once it exists.
    p.log.add(u":: Init Socket 1"_s);
    p.log.setLabel(3, u"ResetConn 7"_s);
    TFormTest form(p, nullptr);
    EXPECT_EQ(form.windowTitle(), u"FormTest"_s);
    EXPECT_EQ(form.protocol()->toPlainText(), u":: Init Socket 1"_s);
    EXPECT_EQ(form.label(3)->text(), u"ResetConn 7"_s);

    // These lines arrive after construction; the view has to pick them up with no refresh call.
    p.log.add(u"14:07:09.120 3 > VPr07_1000 - 0"_s);
    p.log.add(u"14:07:09.180 3 = VPr07_..."_s);
    p.log.setLabel(1, u"StateTCPConn 11-60"_s);
    p.log.setLabel(4, u"Err 0-0-0"_s);
    EXPECT_EQ(form.protocol()->toPlainText(),
              u":: Init Socket 1\n14:07:09.120 3 > VPr07_1000 - 0\n14:07:09.180 3 = VPr07_..."_s);
    EXPECT_EQ(form.label(1)->text(), u"StateTCPConn 11-60"_s);
    EXPECT_EQ(form.label(4)->text(), u"Err 0-0-0"_s);
    // The view keeps no more lines than the log does.
    EXPECT_EQ(form.protocol()->maximumBlockCount(), int(DiagLog::kMaxLines));
}

TEST_F(DiagWindow, ViewHoldsNoMoreTextThanTheLog)
{
    TFormTest form(p, nullptr);
    const QString flood(64 * 1024, u'x');
    // maxChars / kMaxLineChars lines of full length would fill the log, and 200 more push it past
    // its character limit. Each line is a number followed by 64 KiB of text, so the log has to
    // drop its oldest lines.
    const std::size_t lines = p.log.maxChars() / std::size_t(DiagLog::kMaxLineChars) + 200;
    for (std::size_t i = 0; i < lines; ++i)
        p.log.add(QString::number(i) + u' ' + flood);
    const QTextDocument *doc = form.protocol()->document();
    // characterCount counts one paragraph separator per block, so subtracting blockCount leaves
    // only the text characters.
    EXPECT_LE(std::size_t(doc->characterCount() - doc->blockCount()), p.log.maxChars());
    EXPECT_EQ(std::size_t(doc->blockCount()), p.log.lines().size());
    EXPECT_EQ(doc->lastBlock().text(), p.log.lastLine());
}

TEST_F(DiagWindow, PauseButtonStopsAndResumesThePollTimerAndActivationResumes)
{
    TFormTest form(p, nullptr);
    // The timer runs first, so the button starts out labelled "Stop" and has something to stop.
    p.Timer1.start();
    EXPECT_EQ(form.pauseButton()->text(), u"Stop"_s);

    QTest::mouseClick(form.pauseButton(), Qt::LeftButton);
    EXPECT_EQ(form.pauseButton()->text(), u"Start"_s);
    EXPECT_FALSE(p.Timer1.isActive());
    EXPECT_FALSE(p.StateTBtn);

    form.pauseButton()->setFocus();
    // Space on the focused button toggles it just as a click does.
    QTest::keyClick(form.pauseButton(), Qt::Key_Space);
    EXPECT_EQ(form.pauseButton()->text(), u"Stop"_s);
    EXPECT_TRUE(p.Timer1.isActive());

    QTest::mouseClick(form.pauseButton(), Qt::LeftButton);
    ASSERT_FALSE(p.Timer1.isActive());
    // Coming back to the window always resumes polling.
    QEvent activate(QEvent::WindowActivate);
    // The activation event is sent straight to the form, so no window manager is needed.
    QApplication::sendEvent(&form, &activate);
    EXPECT_TRUE(p.Timer1.isActive());
    EXPECT_EQ(form.pauseButton()->text(), u"Stop"_s);
}

TEST_F(DiagWindow, SavesTheLogThroughTheFileDialog)
{
    p.log.add(u"строка 1"_s);
    p.log.add(u"строка 2"_s);
    TFormTest form(p, nullptr);
    const QString target = dir.filePath(u"журнал.txt"_s);
    // The save click opens a modal dialog that blocks inside its own event loop. This zero-delay
    // timer runs inside that loop, checks that the dialog is a save dialog, picks the Cyrillic
    // file name and accepts.
    QTimer::singleShot(0, [&] {
        auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->acceptMode(), QFileDialog::AcceptSave);
        chooser->selectFile(target);
        QMetaObject::invokeMethod(chooser, "accept");
    });
    QTest::mouseClick(form.saveButton(), Qt::LeftButton);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // SkipEmptyParts ignores a trailing newline, so only the two Cyrillic lines are compared.
    EXPECT_EQ(QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{u"строка 1"_s, u"строка 2"_s}));
}

TEST(DiagWindowStart, MinimisedInDiagnosticModeAndInFrontWhenSwitchedOn)
{
    // Writes a settings file with the given extra text, then builds the Program and the shown main
    // form on that directory. The destructor calls FormClose before the members are destroyed:
    // form first, then p, then clock and dir.
    struct Run
    {
        explicit Run(const QByteArray &extra)
        {
            QFile f(dir.filePath(u"klimavox_kvu.ini"_s));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(test::Units(2, extra));
            f.close();
            p = std::make_unique<Program>(clock, dir.path());
            p->setDiskQuery([](const QString &) { return DiskSpace{true, kMinFreeDiskBytes, 0, {}}; });
            form = std::make_unique<TForm1>(*p);
            form->show();
        }
        ~Run() { p->FormClose(); }
        QTemporaryDir dir;
        FakeClock clock;
        std::unique_ptr<Program> p;
        std::unique_ptr<TForm1> form;
    };

    {
        // With IsTest=1 the diagnostic window exists from the start, is minimised and
        // IsTestFormReady is set.
        Run run("[General]\nIsTest=1\n");
        TFormTest *diag = run.form->formTest();
        ASSERT_NE(diag, nullptr);
        EXPECT_TRUE(run.p->IsTestFormReady);
        EXPECT_TRUE(diag->isMinimized());
        // Showing the main window again leaves the diagnostic window as the operator left it.
        diag->showNormal();
        // Hiding and showing the main window must not minimise the diagnostic window again.
        run.form->hide();
        run.form->show();
        EXPECT_FALSE(diag->isMinimized());
    }
    {
        // Without the flag there is no diagnostic window until showDiagnosticWindow creates it,
        // visible and not minimised.
        Run run({});
        EXPECT_EQ(run.form->formTest(), nullptr);
        run.form->showDiagnosticWindow();
        ASSERT_NE(run.form->formTest(), nullptr);
        EXPECT_TRUE(run.form->formTest()->isVisible());
        EXPECT_FALSE(run.form->formTest()->isMinimized());
    }
}

} // namespace
