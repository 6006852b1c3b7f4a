/*
 * Exercises the options dialog logic over a started Program, with a fake view, a fake clock and a
 * substituted disk query. It covers how settings are shown in the form and copied back, and how OK
 * and the test button refuse bad fields. It also covers saving to the ini file, the log-on entries
 * written under a redirected XDG_CONFIG_HOME, the hidden diagnostic-mode click count, forgetting a
 * remembered certificate, and asking before fewer trend days are kept. The usual order is
 * FormShow, then edits to the public form fields, then CopyDataFromForm, Bt_OKClick or
 * Bt_SendClick, then FormHide, which puts back what was not saved. Table-driven tests call start()
 * again for each case, so one case's settings never reach the next.
 */
#include "app/Program.h"
#include "app/ProgramOptions.h"
#include "mail/MailQueue.h"
#include "mail/MailSettings.h"
#include "support/FakeView.h"
#include "support/TempIni.h"
#include "trend/TrendRecorder.h"
#include "trend/TrendStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace Qt::Literals::StringLiterals;
using namespace kvu;
using kvu::test::readFile;

namespace {

// Records the options and help requests in the fake view's call list, so a test can count how
// often the options dialog was opened.
class OptionsView : public test::FakeView
{
public:
    void openOptions() override { calls << u"options"_s; }
    void showHelp() override { calls << u"help"_s; }
};

// A started program on a folder of its own, with a mail account that passes the checks; the
// start-at-log-on entries go to a configuration folder of the test's.
class OptionsTest : public ::testing::Test
{
protected:
    // The config variable is redirected before start() so every desktop entry the program writes
    // lands in the test's own folder. Whether it was set is kept apart from its value, so TearDown
    // can tell an unset variable from an empty one.
    void SetUp() override
    {
        hadConfig_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        oldConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        start();
    }
    // Puts the environment back exactly as it was: the old value if there was one, otherwise no
    // variable at all.
    void TearDown() override
    {
        if (hadConfig_)
            qputenv("XDG_CONFIG_HOME", oldConfig_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    // Makes a fresh Program on the test's data folder; assigning the unique_ptr destroys any
    // earlier one. ProgramOptions is built last, from the new Program, so it is bound to that run.
    // The mail fields are filled in after FormCreate so they hold these values whatever the start
    // left there.
    void start()
    {
        p = std::make_unique<Program>(clock, dir.path());
        p->setView(&view);
        p->setDiskQuery([this](const QString &) {
            // With diskFull the reported space is one byte under kMinFreeDiskBytes; otherwise it
            // is exactly that amount, which the disk test expects to count as enough.
            return DiskSpace{true, diskFull ? kMinFreeDiskBytes - 1 : kMinFreeDiskBytes, 0, {}};
        });
        p->FormCreate();
        Settings &s = p->s;
        // The "other" entry makes the form show MailServer and MailPort as stored rather than a
        // preset's host.
        s.iMailServer = kMailPresetOther;
        s.MailServer = u"smtp.example.ru"_s;
        s.MailPort = 2525;
        s.MailPass = u"secret"_s;
        s.MailSenderAddr = u"kvu@example.ru"_s;
        s.MailLogin = u"kvu"_s;
        s.MailRecivAddr = u"op@example.ru"_s;
        s.ProgramName = u"Hall"_s;
        s.MailSendInterval = 15;
        options = std::make_unique<ProgramOptions>(*p);
    }
    // The ini file's text is compared before and after an action to tell whether anything was
    // written.
    QString iniText() const { return QString::fromUtf8(readFile(dir.filePath(u"klimavox_kvu.ini"_s))); }
    // The log-on entry is a .desktop file named after the program name, inside the redirected
    // autostart folder.
    QString entry(const QString &name) const
    {
        return config.filePath(u"autostart/"_s + name + u".desktop"_s);
    }

    QTemporaryDir dir;
    QTemporaryDir config;
    FakeClock clock;
    OptionsView view;
    bool diskFull = false;
    std::unique_ptr<Program> p;
    std::unique_ptr<ProgramOptions> options;

private:
    bool hadConfig_ = false;
    QByteArray oldConfig_;
};

TEST_F(OptionsTest, ShowingAndTakingTheControls)
{
    // One table row: optional changes before FormShow, optional form edits after it, and the
    // checks run once the form has been copied back.
    struct Case
    {
        const char *name;
        std::function<void(Settings &)> before; // settings before the showing
        std::function<void(ProgramOptions &)> edit;
        std::function<void(const OptionsForm &, const Settings &)> check; // after CopyDataFromForm
    };
    const Case cases[] = {
        {"stored password shows the mask and is kept untouched",
         {},
         {},
         [](const OptionsForm &f, const Settings &s) {
             // A stored password appears only as the mask; copying the untouched mask back leaves
             // the real password, port and interval as they were.
             EXPECT_EQ(f.Ed_Pass, u"*****"_s);
             EXPECT_EQ(s.MailPass, u"secret"_s);
             EXPECT_EQ(s.MailPort, 2525);
             EXPECT_EQ(s.MailSendInterval, 15);
         }},
        {"no password shows an empty field",
         [](Settings &s) { s.MailPass.clear(); },
         {},
         [](const OptionsForm &f, const Settings &s) {
             EXPECT_EQ(f.Ed_Pass, QString());
             EXPECT_EQ(s.MailPass, QString());
         }},
        {"a cleared password is stored empty",
         {},
         [](ProgramOptions &o) { o.form.Ed_Pass.clear(); },
         [](const OptionsForm &, const Settings &s) {
             EXPECT_EQ(s.MailPass, QString());
         }},
        {"a typed password replaces the stored one",
         {},
         [](ProgramOptions &o) { o.form.Ed_Pass = u"n*w"_s; },
         [](const OptionsForm &, const Settings &s) {
             EXPECT_EQ(s.MailPass, u"n*w"_s);
         }},
        {"empty port and interval give 0 and 1",
         {},
         [](ProgramOptions &o) {
             // Empty fields are not errors: the port becomes 0 and the interval 1, yet a typed 0
             // interval is kept as 0 by the next case.
             o.form.Ed_Port.clear();
             o.form.Ed_Time.clear();
         },
         [](const OptionsForm &, const Settings &s) {
             EXPECT_EQ(s.MailPort, 0);
             EXPECT_EQ(s.MailSendInterval, 1);
         }},
        {"interval 0 stays 0",
         {},
         [](ProgramOptions &o) { o.form.Ed_Time = u"0"_s; },
         [](const OptionsForm &, const Settings &s) {
             EXPECT_EQ(s.MailSendInterval, 0);
         }},
        {"a preset fills host and port and empties the account",
         {},
         [](ProgramOptions &o) { o.ListServerChange(0); },
         [](const OptionsForm &f, const Settings &s) {
             // Choosing preset 0 fills host and port 465 from the preset table and empties sender,
             // login and password in the form and, after copying, in the settings.
             EXPECT_EQ(f.Ed_Server, MailPresets[0].host);
             EXPECT_EQ(f.Ed_Port, u"465"_s);
             EXPECT_TRUE(f.Ed_Outbox.isEmpty() && f.Ed_Login.isEmpty() && f.Ed_Pass.isEmpty());
             EXPECT_EQ(s.iMailServer, 0);
             EXPECT_EQ(s.MailServer, MailPresets[0].host);
             EXPECT_EQ(s.MailPort, 465);
             EXPECT_EQ(s.MailPass, QString());
             EXPECT_EQ(s.MailLogin, QString());
         }},
        {"a preset stored shows the preset's host",
         [](Settings &s) { s.iMailServer = 3; },
         {},
         [](const OptionsForm &f, const Settings &s) {
             // Stored index 3 selects that preset, and its host replaces the stored MailServer
             // when the form is copied back; the login survives.
             EXPECT_EQ(f.CB_ListServer, 3);
             EXPECT_EQ(f.Ed_Server, MailPresets[3].host);
             EXPECT_EQ(s.MailServer, MailPresets[3].host);
             EXPECT_EQ(f.Ed_Login, u"kvu"_s);
         }},
        {"other shows the stored host and port after a preset",
         {},
         [](ProgramOptions &o) {
             // Going to preset 1 and back to "other" brings back the stored host and port, since
             // the preset's values were never copied into the settings.
             o.ListServerChange(1);
             o.ListServerChange(kMailPresetOther);
         },
         [](const OptionsForm &f, const Settings &s) {
             EXPECT_EQ(f.Ed_Server, u"smtp.example.ru"_s);
             EXPECT_EQ(f.Ed_Port, u"2525"_s);
             EXPECT_EQ(s.iMailServer, kMailPresetOther);
         }},
        {"no port stored shows an empty port field",
         [](Settings &s) { s.MailPort = 0; },
         {},
         [](const OptionsForm &f, const Settings &) {
             EXPECT_EQ(f.Ed_Port, QString());
         }},
        {"an entry out of range selects nothing and shows the stored host",
         [](Settings &s) { s.iMailServer = 9; },
         {},
         [](const OptionsForm &f, const Settings &s) {
             // Index 9 lies outside the preset table: nothing is selected, the stored host is
             // shown, and -1 is written back.
             EXPECT_EQ(f.CB_ListServer, -1);
             EXPECT_EQ(f.Ed_Server, u"smtp.example.ru"_s);
             EXPECT_EQ(s.iMailServer, -1);
         }},
        {"mail off disables the notices but keeps their states",
         [](Settings &s) {
             s.IsMailActive = true;
             s.IsSendMailReboot = true;
             s.IsSendMailAHUErr = true;
         },
         [](ProgramOptions &o) {
             // With mail active the notice boxes start enabled; clearing the mail box and calling
             // SetCBMail disables them, but their ticked states still reach the settings.
             EXPECT_TRUE(o.form.noticesEnabled);
             o.form.CB_EMail = false;
             o.SetCBMail();
         },
         [](const OptionsForm &f, const Settings &s) {
             EXPECT_FALSE(f.noticesEnabled);
             EXPECT_FALSE(s.IsMailActive);
             EXPECT_TRUE(s.IsSendMailReboot && s.IsSendMailAHUErr);
             EXPECT_FALSE(s.IsSendMailStartStop || s.IsSendMailConnErr);
         }},
        {"check boxes and texts are taken",
         {},
         [](ProgramOptions &o) {
             o.form.CB_Autorun = true;
             o.form.CB_Tray = false;
             o.form.CB_Sync = false;
             o.form.CB_Sound = false;
             o.form.CB_Conn = true;
             o.form.Ed_Inbox = u"a@b.c"_s;
             o.form.Ed_Name = u"Цех"_s;
             // Leading zeros are accepted: "00587" is taken as port 587.
             o.form.Ed_Port = u"00587"_s;
         },
         [](const OptionsForm &, const Settings &s) {
             EXPECT_TRUE(s.IsAutorun && s.IsSendMailConnErr);
             EXPECT_FALSE(s.IsTrayMinimize || s.IsSyncroTime || s.IsSound);
             EXPECT_EQ(s.MailRecivAddr, u"a@b.c"_s);
             EXPECT_EQ(s.ProgramName, u"Цех"_s);
             EXPECT_EQ(s.MailPort, 587);
         }},
        {"trend settings show and come back",
         [](Settings &s) {
             s.IsSaveGraph = true;
             s.IntervalRecGraph = 5;
             s.MaxNDayGraph = 14;
         },
         {},
         [](const OptionsForm &f, const Settings &s) {
             EXPECT_TRUE(f.CB_SaveGraph);
             EXPECT_EQ(f.Ed_IntervalGraph, u"5"_s);
             EXPECT_EQ(f.Ed_DaysGraph, u"14"_s);
             EXPECT_TRUE(s.IsSaveGraph);
             EXPECT_EQ(s.IntervalRecGraph, 5);
             EXPECT_EQ(s.MaxNDayGraph, 14);
         }},
        {"silly stored trend values show in range",
         [](Settings &s) {
             s.IntervalRecGraph = -3;
             s.MaxNDayGraph = 0;
         },
         {},
         [](const OptionsForm &f, const Settings &s) {
             // A stored interval of -3 is shown as 1 and zero days as 30, so 1 is the interval's
             // lowest value and 30 the default for days.
             EXPECT_EQ(f.Ed_IntervalGraph, u"1"_s);
             EXPECT_EQ(f.Ed_DaysGraph, u"30"_s);
             EXPECT_EQ(s.IntervalRecGraph, 1);
             EXPECT_EQ(s.MaxNDayGraph, 30);
         }},
        {"empty trend fields give the defaults, zero and huge are held in range",
         {},
         [](ProgramOptions &o) {
             o.form.CB_SaveGraph = true;
             o.form.Ed_IntervalGraph = u"0"_s;
             o.form.Ed_DaysGraph.clear();
         },
         [](const OptionsForm &, const Settings &s) {
             EXPECT_TRUE(s.IsSaveGraph);
             EXPECT_EQ(s.IntervalRecGraph, 1);
             EXPECT_EQ(s.MaxNDayGraph, 30);
         }},
        {"a huge trend interval is held to a day, zero days kept is the default",
         {},
         [](ProgramOptions &o) {
             // The interval text is too large even for an int, yet it is held at 1440, a day in
             // minutes, instead of being refused.
             o.form.Ed_IntervalGraph = u"99999999999"_s;
             o.form.Ed_DaysGraph = u"0"_s;
         },
         [](const OptionsForm &, const Settings &s) {
             EXPECT_EQ(s.IntervalRecGraph, 1440);
             EXPECT_EQ(s.MaxNDayGraph, 30);
         }},
        {"one day kept stays one day",
         {},
         [](ProgramOptions &o) { o.form.Ed_DaysGraph = u"1"_s; },
         [](const OptionsForm &, const Settings &s) {
             EXPECT_EQ(s.MaxNDayGraph, 1);
         }},
    };
    // Each case gets a freshly started program, so settings changed by an earlier case are gone.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        if (c.before)
            c.before(p->s);
        options->FormShow();
        if (c.edit)
            c.edit(*options);
        // An empty string from CopyDataFromForm means every field was accepted.
        EXPECT_EQ(options->CopyDataFromForm(), QString());
        c.check(options->form, p->s);
    }
}

// The history notice appears only while history is kept and the disk query reports too little
// space. Each FormShow runs the query again and updates IsGoodDiskSpace.
TEST_F(OptionsTest, DiskNoticeFollowsTheCheckOnlyWhileHistoryIsKept)
{
    diskFull = true;
    p->s.IsSaveHistory = true;
    options->FormShow();
    EXPECT_TRUE(options->form.L_HistMsg);
    EXPECT_FALSE(p->u.IsGoodDiskSpace);
    p->s.IsSaveHistory = false;
    options->FormShow();
    EXPECT_FALSE(options->form.L_HistMsg);
    diskFull = false;
    p->s.IsSaveHistory = true;
    options->FormShow();
    EXPECT_FALSE(options->form.L_HistMsg);
    EXPECT_TRUE(p->u.IsGoodDiskSpace);
}

TEST_F(OptionsTest, TrendFieldsThatAreNotNumbersAreRefusedAndGoodOnesAreSaved)
{
    options->FormShow();
    options->form.CB_SaveGraph = true;
    options->form.Ed_IntervalGraph = u"2a"_s;
    // "2a" is not a number: the dialog stays open, the warning names the interval field, and the
    // graph box is not taken.
    OptionsOutcome out = options->Bt_OKClick();
    EXPECT_FALSE(out.close);
    EXPECT_TRUE(out.warning.contains(u"интервал записи графиков"_s)) << out.warning.toStdString();
    EXPECT_FALSE(p->s.IsSaveGraph);
    options->form.Ed_IntervalGraph = u"3"_s;
    options->form.Ed_DaysGraph = u"-1"_s;
    // A negative day count is refused in the same way; once it is 7, OK closes and writes all
    // three trend values.
    EXPECT_TRUE(options->Bt_OKClick().warning.contains(u"срок хранения графиков"_s));
    options->form.Ed_DaysGraph = u"7"_s;
    EXPECT_TRUE(options->Bt_OKClick().close);
    const QString ini = iniText();
    EXPECT_TRUE(ini.contains(u"IsSaveGraph=1"_s)) << ini.toStdString();
    EXPECT_TRUE(ini.contains(u"IntervalRecGraph=3"_s));
    EXPECT_TRUE(ini.contains(u"MaxNDayGraph=7"_s));
}

TEST_F(OptionsTest, APortAboveTheRangeIsRefusedAndNothingIsTakenOrSaved)
{
    p->s.IsAutorun = false;
    options->FormShow();
    options->form.Ed_Inbox = u"changed@example.ru"_s;
    options->form.CB_Autorun = true;
    // 65536 is one above the highest port. Refusing it must leave the other edits untaken, the
    // file as it was and no log-on entry written.
    options->form.Ed_Port = u"65536"_s;
    const QString before = iniText();
    const OptionsOutcome out = options->Bt_OKClick();
    EXPECT_FALSE(out.close);
    EXPECT_TRUE(out.warning.contains(u"65535"_s)) << out.warning.toStdString();
    EXPECT_EQ(p->s.MailRecivAddr, u"op@example.ru"_s);
    EXPECT_FALSE(p->s.IsAutorun);
    EXPECT_EQ(iniText(), before);
    EXPECT_FALSE(QFile::exists(entry(u"Hall"_s)));

    // The test button refuses it the same way; the highest port is taken.
    EXPECT_FALSE(options->Bt_SendClick().warning.isEmpty());
    // The refused test send must not take the new address either; 65535 itself is accepted.
    EXPECT_EQ(p->s.MailRecivAddr, u"op@example.ru"_s);
    options->form.Ed_Port = u"65535"_s;
    EXPECT_EQ(options->CopyDataFromForm(), QString());
    EXPECT_EQ(p->s.MailPort, 65535);
}

// OK saves and closes, and the FormHide after it keeps the saved values. The password must not
// appear in plain text in the file.
TEST_F(OptionsTest, SaveWritesTheFileAndTheLogOnEntryWhichHidingKeeps)
{
    options->FormShow();
    options->form.CB_Autorun = true;
    options->form.Ed_Time = u"30"_s;
    options->form.Ed_Pass = u"другой"_s;
    const OptionsOutcome out = options->Bt_OKClick();
    EXPECT_TRUE(out.close);
    EXPECT_TRUE(out.warning.isEmpty());
    options->FormHide();
    EXPECT_TRUE(p->s.IsAutorun);
    EXPECT_EQ(p->s.MailSendInterval, 30);
    EXPECT_EQ(p->s.MailPass, u"другой"_s);
    EXPECT_TRUE(iniText().contains(u"IsAutorun=1"_s));
    EXPECT_TRUE(iniText().contains(u"MailSendInterval=30"_s));
    EXPECT_FALSE(iniText().contains(u"другой"_s)); // kept scrambled
    // The test's data folder is not the program's: the entry passes it on.
    const QString content = QString::fromUtf8(readFile(entry(u"Hall"_s)));
    EXPECT_TRUE(content.contains(u"--data-dir"_s)) << content.toStdString();
    // Because the data folder is not the program's usual one, the entry carries --data-dir with
    // that folder's absolute path.
    EXPECT_TRUE(content.contains(QDir(dir.path()).absolutePath())) << content.toStdString();

    // A new name moves the entry; turning it off removes it.
    options->FormShow();
    // Renaming the program removes the entry under the old name and writes one under the new;
    // clearing autorun removes it and stores IsAutorun=0.
    options->form.Ed_Name = u"Office"_s;
    EXPECT_TRUE(options->Bt_OKClick().close);
    EXPECT_FALSE(QFile::exists(entry(u"Hall"_s)));
    EXPECT_TRUE(QFile::exists(entry(u"Office"_s)));
    options->FormShow();
    options->form.CB_Autorun = false;
    EXPECT_TRUE(options->Bt_OKClick().close);
    EXPECT_FALSE(QFile::exists(entry(u"Office"_s)));
    EXPECT_TRUE(iniText().contains(u"IsAutorun=0"_s));
}

TEST_F(OptionsTest, ALogOnEntryThatCannotBeMadeKeepsTheDialogOpenAndSavesNothing)
{
    // A file where the autostart folder should be.
    test::writeFile(config.filePath(u"autostart"_s), "x");
    // A plain file stands where the autostart folder must be made, so writing the entry fails. OK
    // then stays open with a warning and the ini file is not rewritten.
    options->FormShow();
    options->form.CB_Autorun = true;
    const QString before = iniText();
    const OptionsOutcome out = options->Bt_OKClick();
    EXPECT_FALSE(out.close);
    EXPECT_FALSE(out.warning.isEmpty());
    EXPECT_EQ(iniText(), before);
}

TEST_F(OptionsTest, HidingDropsWhatWasNotSaved)
{
    // Saves first so the file holds the starting address. Afterwards it must never contain the
    // address taken by the test button.
    ASSERT_TRUE(p->SaveDataToIniFile());
    options->FormShow();
    options->form.Ed_Inbox = u"other@example.ru"_s;
    options->form.CB_Sound = !p->s.IsSound;
    const bool sound = p->s.IsSound;
    // The test button takes the values into memory without saving them.
    options->Bt_SendClick();
    // After hiding, both the address and the sound flag are back at the values from before the
    // dialog was shown.
    EXPECT_EQ(p->s.MailRecivAddr, u"other@example.ru"_s);
    options->FormHide();
    EXPECT_EQ(p->s.MailRecivAddr, u"op@example.ru"_s);
    EXPECT_EQ(p->s.IsSound, sound);
    EXPECT_FALSE(iniText().contains(u"other@example.ru"_s));
}

TEST_F(OptionsTest, TestButtonReportsTheFirstFailingCheckAndMailsNothing)
{
    // Checks are reported through the view's message list, not as a warning. An empty password
    // stops the test send, so the mail data stays marked bad and no mailing starts.
    p->s.IsMailDataGood = false;
    options->FormShow();
    options->form.Ed_Pass.clear();
    EXPECT_TRUE(options->Bt_SendClick().warning.isEmpty());
    EXPECT_EQ(view.messages, QStringList{u"Не заполнено поле \"Пароль\""_s});
    EXPECT_FALSE(p->s.IsMailDataGood);
    EXPECT_FALSE(p->mail().isMailing());

    view.messages.clear();
    options->form.Ed_Pass = u"x"_s;
    options->form.Ed_Login.clear();
    options->form.Ed_Inbox = u"no-at.ru"_s;
    // Login and recipient are both wrong here; only the login message appears, so the login is
    // checked before the recipient address.
    options->Bt_SendClick();
    EXPECT_EQ(view.messages, QStringList{u"Не заполнено поле \"Логин\""_s});
}

TEST_F(OptionsTest, SixClicksToggleTheDiagnosticModeAndShowingRestartsTheCount)
{
    // The sixth click turns diagnostic mode on. It shows Label24, readies the test form, asks the
    // view for "diag" and saves IsTest=1. Another six clicks turn it off without asking for the
    // form.
    const auto click = [this](int times) {
        for (int k = 0; k < times; ++k)
            options->TestAreaClick();
    };
    options->FormShow();
    EXPECT_FALSE(options->form.Label24);
    click(5);
    EXPECT_EQ(p->s.IsTest, 0);
    click(1);
    EXPECT_EQ(p->s.IsTest, 1);
    EXPECT_TRUE(options->form.Label24);
    EXPECT_TRUE(p->IsTestFormReady);
    EXPECT_TRUE(view.calls.contains(u"diag"_s));
    EXPECT_TRUE(iniText().contains(u"IsTest=1"_s));

    // Closing and opening again shows the mode.
    options->FormHide();
    options->FormShow();
    EXPECT_TRUE(options->form.Label24);
    view.calls.clear();
    click(6);
    EXPECT_EQ(p->s.IsTest, 0);
    EXPECT_FALSE(options->form.Label24);
    EXPECT_TRUE(iniText().contains(u"IsTest=0"_s));
    EXPECT_FALSE(view.calls.contains(u"diag"_s));

    // Five, a new showing, one more: the count started again.
    click(5);
    // FormShow resets the count: five clicks, a new showing and one more click give a count of 1,
    // with no toggle.
    options->FormHide();
    options->FormShow();
    click(1);
    EXPECT_EQ(p->s.IsTest, 0);
    EXPECT_EQ(options->clicks(), 1);
}

TEST_F(OptionsTest, ChangingTheServerOrPortForgetsTheRememberedCertificate)
{
    // The remembered pin is the server and port followed by 64 characters. Each case says whether
    // it must survive an OK.
    const QString pin = u"smtp.example.ru:2525 "_s + QString(64, u'A');
    struct Case
    {
        const char *name;
        std::function<void(OptionsForm &)> edit;
        bool kept;
    };
    const Case cases[] = {
        {"nothing changed", [](OptionsForm &) {}, true},
        {"other fields changed", [](OptionsForm &f) { f.Ed_Login = u"other"_s; }, true},
        {"same server in other letters", [](OptionsForm &f) { f.Ed_Server = u"SMTP.Example.ru "_s; }, true},
        {"another server", [](OptionsForm &f) { f.Ed_Server = u"smtp.example.com"_s; }, false},
        {"another port", [](OptionsForm &f) { f.Ed_Port = u"465"_s; }, false},
        {"a preset server",
         [](OptionsForm &f) {
             f.CB_ListServer = 0;
             f.Ed_Server = MailPresets[0].host;
             f.Ed_Port = u"465"_s;
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        p->s.MailServer = u"smtp.example.ru"_s;
        p->s.MailPort = 2525;
        p->s.MailCertPin = pin;
        options->FormShow();
        c.edit(options->form);
        ASSERT_TRUE(options->Bt_OKClick().close);
        EXPECT_EQ(p->s.MailCertPin, c.kept ? pin : QString());
        EXPECT_EQ(iniText().contains(pin), c.kept);
        // Changing back does not bring a forgotten pin back.
        options->FormHide();
        EXPECT_EQ(p->s.MailCertPin, c.kept ? pin : QString());
    }
}

// Rows recorded 20 days ago (two units an hour apart, one local day), 10 days ago and an hour ago, with
// the days kept at 30 in memory and in the file.
class DaysKeptTest : public OptionsTest
{
protected:
    // Starts each test with 30 days kept, both in memory and in the saved file.
    void SetUp() override
    {
        OptionsTest::SetUp();
        p->s.MaxNDayGraph = 30;
        ASSERT_TRUE(p->SaveDataToIniFile());
    }
    void record()
    {
        // Appends two rows, units 1 and 2, at each of four moments, eight rows in all. The two
        // moments 20 days back fall on one local day, so recorded days lie 20 days, 10 days and an
        // hour back.
        const QDateTime now = clock.now();
        TrendStore db(p->trend().filePath());
        ASSERT_TRUE(db.open());
        for (const QDateTime &t :
             {now.addDays(-20), now.addDays(-20).addSecs(3600), now.addDays(-10), now.addSecs(-3600)})
            ASSERT_TRUE(db.append({{t.toMSecsSinceEpoch(), 1, 20, 22, {}, 3, true, false},
                                   {t.toMSecsSinceEpoch(), 2, 21, 22, 40, 2, true, false}}));
    }
    std::size_t rowsKept()
    {
        // Counts rows for all units over the whole time range.
        return p->trend()
            .store()
            .samples(TrendStore::kAllUnits, 0, std::numeric_limits<qint64>::max())
            .size();
    }
    // Presses "Сохранить и закрыть" with the days field set, answering any question with answer.
    OptionsOutcome save(const QString &days, bool answer)
    {
        // The address is also changed so a test can see whether the rest of the form was taken.
        // The answer callback records each question and returns the chosen reply.
        options->FormShow();
        options->form.Ed_DaysGraph = days;
        options->form.Ed_Inbox = u"new@example.ru"_s;
        asked.clear();
        return options->Bt_OKClick([&](const QString &question) {
            asked << question;
            return answer;
        });
    }
    QStringList asked;
};

TEST_F(DaysKeptTest, FewerDaysKeptAskFirstWhenRecordedDaysWouldGo)
{
    struct Case
    {
        const char *name;
        bool file;
        QString days;
        // The days of records the question counts; 0 when there is no question.
        int daysDeleted;
    };
    // With records 20 and 10 days old, a limit of 15 drops one recorded day and 5 drops two. A
    // limit of 25 or more drops none, and "0" stands for the default 30.
    const Case cases[] = {
        {"the same days kept", true, u"30"_s, 0},
        {"more days kept", true, u"365"_s, 0},
        {"fewer days, but nothing recorded that long ago", true, u"25"_s, 0},
        {"fewer days, no samples recorded", false, u"1"_s, 0},
        {"one recorded day older than the new limit", true, u"15"_s, 1},
        {"two recorded days older than the new limit", true, u"5"_s, 2},
        {"zero is the default 30: nothing asked", true, u"0"_s, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file goes while no run has it open; the next start makes it anew for its events.
        const QString path = p->trend().filePath();
        p.reset();
        // The file is removed together with its write-ahead-log and shared-memory companions, so
        // no rows survive into the next case.
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1StringView(suffix));
        start();
        p->s.MaxNDayGraph = 30;
        ASSERT_TRUE(p->SaveDataToIniFile());
        if (c.file)
            record();
        const OptionsOutcome out = save(c.days, true);
        EXPECT_TRUE(out.close);
        EXPECT_EQ(out.warning, QString());
        if (c.daysDeleted == 0) {
            EXPECT_TRUE(asked.isEmpty()) << asked.join(u'|').toStdString();
        } else {
            ASSERT_EQ(asked.size(), 1);
            // The question names the new limit and how many recorded days would go.
            EXPECT_TRUE(asked[0].contains(u"старше %1 дн."_s.arg(c.days))) << asked[0].toStdString();
            EXPECT_TRUE(asked[0].contains(u"за %1 дн."_s.arg(c.daysDeleted))) << asked[0].toStdString();
        }
        // A typed 0 is stored as the default 30; any other value is stored as typed.
        EXPECT_EQ(p->s.MaxNDayGraph, c.days == u"0"_s ? 30 : c.days.toInt());
    }
}

TEST_F(DaysKeptTest, CancelKeepsEverythingAndOkSaves)
{
    record();
    const QString before = iniText();
    // Cancel, and a save with no way to ask, keep every setting and every row.
    for (const bool withConfirm : {true, false}) {
        SCOPED_TRACE(withConfirm);
        options->FormShow();
        options->form.Ed_DaysGraph = u"5"_s;
        options->form.Ed_Inbox = u"new@example.ru"_s;
        const OptionsOutcome out =
            withConfirm ? options->Bt_OKClick([](const QString &) { return false; }) : options->Bt_OKClick();
        EXPECT_FALSE(out.close);
        EXPECT_EQ(out.warning, QString());
        EXPECT_EQ(p->s.MaxNDayGraph, 30);
        EXPECT_EQ(p->s.MailRecivAddr, u"op@example.ru"_s);
        EXPECT_EQ(iniText(), before);
        EXPECT_EQ(rowsKept(), 8u);
    }

    // The test mail takes the other fields into memory, but not fewer days kept, which only a
    // confirmed save does: the recorder prunes by what is in memory.
    options->FormShow();
    options->form.Ed_DaysGraph = u"5"_s;
    // The test button takes other fields into memory but leaves the days kept at 30.
    options->Bt_SendClick();
    EXPECT_EQ(p->s.MaxNDayGraph, 30);

    // A confirmed save asks once, then stores 5 days and the new address in memory and in the
    // file.
    EXPECT_TRUE(save(u"5"_s, true).close);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(p->s.MaxNDayGraph, 5);
    EXPECT_EQ(p->s.MailRecivAddr, u"new@example.ru"_s);
    EXPECT_TRUE(iniText().contains(u"MaxNDayGraph=5"_s)) << iniText().toStdString();
}

TEST_F(OptionsTest, VersionAndMenuEntry)
{
    // The version text is fixed, and the main menu entry asks the view to open the options exactly
    // once.
    EXPECT_EQ(ProgramOptions::VersionText(), u"1.02.03"_s);
    MainParClick(*p);
    EXPECT_EQ(view.calls.filter(u"options"_s).size(), 1);
}

} // namespace
