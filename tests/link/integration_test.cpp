/*
 * Runs the real Program against a simulated process of five panels, over real sockets, with the
 * poll timer on a fast tick. The fixture starts the simulator on an address prefix, points units
 * 1..5 at hosts 1..5 of that prefix, shows the form and starts Timer1. Each test then lets Qt's
 * event loop run until the per-unit state in p.u reaches what it expects. The simulator's control
 * channel injects faults, drops, floods and confirmations, and reports what a panel received or
 * now stores. Tests check unit state, row and window texts, FakeView messages and, twice, the
 * process's resident memory.
 */
#include "app/ArchiveExchange.h"
#include "app/ModeChooser.h"
#include "app/PanelClock.h"
#include "app/Program.h"
#include "app/ScenarioChooser.h"
#include "app/SetPointEditor.h"
#include "link/PanelLink.h"
#include "link/PollCycle.h"
#include "support/FakeView.h"
#include "support/SimProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kvu;
using kvu::test::FakeView;
using kvu::test::SimProcess;

namespace {

constexpr int kTickMs = 40; // the poll counts ticks, not time: a quick tick keeps the tests short
// Upper bound for each waitFor; the condition usually holds long before this.
constexpr int kWaitMs = 15000;

// Reads the VmRSS line of Linux's /proc/self/status, in KiB. Example: "VmRSS:\t  12345 kB" becomes
// "\t  12345 kB" after mid(6), "12345 kB" after trimming, and 12345 after the split. Returns 0
// when the file or the line is missing, so memory checks then compare zeros.
qint64 residentKiB()
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

class IntegrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString prefix = SimProcess::addressPrefix(10);
        ASSERT_TRUE(sim.start(prefix, {u"--panels"_s, u"5"_s}));
        p.setView(&view);
        p.u.nAHU = 5;
        const QStringList parts = prefix.split(u'.');
        for (int n = 1; n <= 5; ++n) {
            p.u.IsShowAHU[n] = true;
            p.u.IsCorrectIP[n] = true;
            // Each unit gets the prefix's three parts followed by its own number, so unit n talks
            // to simulated panel n.
            p.u.IPInt[n] = {0, parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), n, 0};
        }
        p.FormShow();
        // The interval is set before start so even the first ticks run at kTickMs.
        p.Timer1.setInterval(kTickMs);
        p.Timer1.start();
    }

    // qWaitFor keeps processing events while it polls, so sockets and Timer1 keep working during
    // the wait; it returns false on timeout.
    bool waitFor(const std::function<bool()> &condition, int ms = kWaitMs)
    {
        return QTest::qWaitFor(condition, ms);
    }
    // A StateTCPConn of 1 counts as running; every one of the five units must be at 1.
    bool allRunning()
    {
        for (int n = 1; n <= 5; ++n) {
            if (p.u.StateTCPConn[n] != 1)
                return false;
        }
        return true;
    }

    SimProcess sim;
    SystemClock clock;
    QTemporaryDir dir;
    // Declared after clock and dir because its constructor uses both.
    Program p{clock, dir.path()};
    FakeView view;
};

TEST_F(IntegrationTest, FivePanelsConnectAndReport)
{
    ASSERT_TRUE(waitFor([&] { return allRunning(); }));
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(p.u.ProtPNL[n], 107);
        EXPECT_TRUE(p.u.IsScIcoReady[n]);
        EXPECT_GT(p.u.TemperMaxAHU[n], 0);
        EXPECT_FALSE(p.u.MsgAHU[n].isEmpty());
        EXPECT_EQ(p.u.iTCPGoodRun[n], 1);
        EXPECT_FALSE(p.rows[n].L_t.isEmpty());
        EXPECT_EQ(p.rows[n].L_info, p.u.MsgAHU[n]);
    }
    // The status message is Russian text decoded from UTF-8.
    bool cyrillic = false;
    // Looks for at least one code point in U+0410..U+044F, the basic Cyrillic letters, which show
    // the reply was decoded as UTF-8 rather than byte by byte.
    for (const QChar c : p.u.MsgAHU[1])
        cyrillic = cyrillic || (c.unicode() >= 0x410 && c.unicode() <= 0x44F);
    EXPECT_TRUE(cyrillic) << p.u.MsgAHU[1].toStdString();
}

TEST_F(IntegrationTest, PowerCommandIsAcknowledgedAndTakesEffect)
{
    ASSERT_TRUE(waitFor([&] { return allRunning(); }));
    const int before = p.u.PwrAHU[2];
    p.poll().PwrClick(2);
    // PwrClick marks the command as pending at once; the flag clears only when the panel
    // acknowledges it.
    EXPECT_TRUE(p.u.IsReqvChnData[2]);
    ASSERT_TRUE(waitFor([&] { return !p.u.IsReqvChnData[2]; }));
    // An empty message list means no error was shown while the command was sent.
    EXPECT_TRUE(view.messages.isEmpty()) << view.messages.join(u"; "_s).toStdString();
    ASSERT_TRUE(waitFor([&] { return p.u.PwrAHU[2] != before; }));
    // The expected command text depends on whether the unit was powered before the click; the
    // simulator reports what panel 2 actually received.
    const QString wire = before ? u"VWPwr_1000_A"_s : u"VWPwr_1000_B"_s;
    EXPECT_TRUE(sim.control(u"panel 2 requests"_s).contains(wire));
}

TEST_F(IntegrationTest, EditorsChangesComeBackInTheStatusReplies)
{
    ASSERT_TRUE(waitFor([&] { return allRunning(); }));
    // Unit 3's window is open, so its clock is decoded for it.
    QObject window;
    // Setting IsShowSolo and FormAS makes the poll fill p.solos[3], which the clock check below
    // reads.
    p.u.IsShowSolo[3] = true;
    p.u.FormAS[3] = &window;
    const auto acknowledged = [&] {
        return waitFor([&] { return !p.u.IsReqvChnData[3]; });
    };

    SetPointEditor temperature;
    temperature.prepare(p, 3, SetPointEditor::Temperature, true);
    temperature.FormActivate();
    const int target = temperature.CurVal;
    // Steps toward whichever side still has room, so the value sent always differs from the
    // current one; at the maximum it steps down.
    if (target < temperature.MaxVal)
        temperature.ImgUpMouseDown();
    else
        temperature.ImgDnMouseDown();
    ASSERT_TRUE(temperature.ImgRetClick(p));
    ASSERT_TRUE(acknowledged());
    EXPECT_TRUE(waitFor([&] { return p.u.TemperTargetAHU[3] == temperature.CurVal; }));

    ModeChooser mode;
    mode.FormActivate(p, 3);
    // Picks a mode that differs from the current one, so the change can be seen in later replies.
    const auto newMode = mode.CurUnitMode == ModeChooser::Off ? ModeChooser::Heat : ModeChooser::Off;
    ASSERT_FALSE(mode.click(p, newMode).isEmpty());
    ASSERT_TRUE(acknowledged());
    EXPECT_TRUE(waitFor([&] { return p.u.ModeSetAHU[3] == int(newMode); }));

    ScenarioChooser scenarios;
    scenarios.FormShow(p, 3);
    EXPECT_EQ(scenarios.start(p, 5), u"VWScn_5"_s);
    ASSERT_TRUE(acknowledged());
    EXPECT_TRUE(waitFor([&] { return p.u.NumActiveScenAHU[3] == 5; }));

    const QDateTime set(QDate(2025, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(PanelClock::confirm(p, 3, set), u"VWSdt_E07_309_305_7E9"_s);
    ASSERT_TRUE(acknowledged());
    EXPECT_TRUE(waitFor([&] { return p.solos[3].LDate == u"05.03.25"_s; })) << p.solos[3].LDate.toStdString();
    // Only the hour and the first minute digit are checked, because the panel clock keeps running
    // after it is set.
    EXPECT_TRUE(p.solos[3].LTime.startsWith(u"14:0"_s)) << p.solos[3].LTime.toStdString();
    EXPECT_TRUE(view.messages.isEmpty()) << view.messages.join(u"; "_s).toStdString();
    // Cleared before window goes out of scope, so the poll never decodes into a destroyed object.
    p.u.FormAS[3] = nullptr;
}

TEST_F(IntegrationTest, ArchiveOfOnePanelRestoredIntoAnother)
{
    ASSERT_TRUE(waitFor([&] { return allRunning(); }));
    // The two configurations must differ first, or their equality after the restore would prove
    // nothing.
    ASSERT_NE(sim.control(u"panel 1 get config"_s), sim.control(u"panel 2 get config"_s));
    ArchiveExchange exchange(p);
    p.archiveSink = &exchange;
    // Drives exchange.Tick every 300 ms for as long as the exchange runs.
    QTimer timer;
    timer.setInterval(300);
    QObject::connect(&timer, &QTimer::timeout, [&] { exchange.Tick(); });
    timer.start();

    exchange.Open(1);
    exchange.Save(u"panel1"_s);
    ASSERT_TRUE(waitFor([&] { return exchange.LRes == u"Данные успешно сохранены"_s; }, 30000))
        << exchange.LRes.toStdString() << " " << exchange.LResComm.toStdString();
    // The file name is read before Close.
    const QString file = exchange.FullNameArchFile;
    exchange.Close();
    ASSERT_TRUE(QFile::exists(file));

    exchange.Open(2);
    exchange.Restore(file);
    ASSERT_TRUE(waitFor([&] { return exchange.WaitRestore == 1; }));
    // The person at panel 2 confirms.
    ASSERT_TRUE(waitFor([&] { return sim.control(u"panel 2 get restorephase"_s).contains(u'1'); }));
    sim.control(u"panel 2 restore confirm"_s);
    ASSERT_TRUE(waitFor([&] { return exchange.LRes == u"Данные успешно восстановлены"_s; }, 30000))
        << exchange.LRes.toStdString() << " " << exchange.LResComm.toStdString();
    exchange.Close();
    // Cleared while exchange still exists, since p outlives this scope.
    p.archiveSink = nullptr;

    EXPECT_EQ(sim.control(u"panel 1 get config"_s), sim.control(u"panel 2 get config"_s));
    // The poll cycle serves both units again.
    EXPECT_FALSE(p.u.IsArchDataProc[1] || p.u.IsArchDataProc[2]);
    EXPECT_TRUE(waitFor([&] { return allRunning(); }));
}

TEST_F(IntegrationTest, RefusalsAndFaultsAreClassified)
{
    ASSERT_TRUE(waitFor([&] { return allRunning(); }));
    struct Row
    {
        QString fault;
        int state;
        QString rowText;
    };
    // Each fault maps to the StateTCPConn value and the row text the program should show for it;
    // two faults share the same outcome.
    const Row rows[] = {
        {u"wrongpass"_s, -3, u"Неверный пароль!"_s},    {u"nolink"_s, -2, u"Нет связи с вент."_s},
        {u"oldproto"_s, -4, u"Устар. верс. пульта!"_s}, {u"newproto"_s, -5, u"Устар. верс. прогр.!"_s},
        {u"lowproto"_s, -4, u"Устар. верс. пульта!"_s},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.fault.toStdString());
        ASSERT_TRUE(sim.control(u"panel 3 fault "_s + r.fault).startsWith(u"ok"_s));
        // Refusals of the status poll itself come only where the panel refuses everything; the
        // version faults show once the parameters are asked for again after a reconnect.
        if (r.fault.endsWith(u"proto"_s))
            sim.control(u"panel 3 drop"_s);
        EXPECT_TRUE(waitFor([&] { return p.u.StateTCPConn[3] == r.state; })) << p.u.StateTCPConn[3];
        EXPECT_EQ(p.rows[3].L_info, r.rowText);
        // Every fault is cleared and the unit has to be running again before the next row, so each
        // row starts from the same state.
        ASSERT_TRUE(sim.control(u"panel 3 fault none"_s).startsWith(u"ok"_s));
        EXPECT_TRUE(waitFor([&] { return p.u.StateTCPConn[3] == 1; })) << p.u.StateTCPConn[3];
    }
}

TEST_F(IntegrationTest, SilentPanelIsLostAfterTwentyTicks)
{
    ASSERT_TRUE(waitFor([&] { return allRunning(); }));
    sim.control(u"panel 4 fault silent"_s);
    // TimerCounter advances once per tick, so the difference below counts ticks rather than time.
    const int from = p.u.TimerCounter;
    ASSERT_TRUE(waitFor([&] { return p.u.StateTCPConn[4] == -7; }));
    EXPECT_GT(p.u.TimerCounter - from, 20);
    // A lost panel shows the connecting text, not an error.
    EXPECT_EQ(p.rows[4].L_info, u"Подключение ..."_s);
    sim.control(u"panel 4 fault none"_s);
    EXPECT_TRUE(waitFor([&] { return p.u.StateTCPConn[4] == 1; }));
}

TEST_F(IntegrationTest, ClosedConnectionIsReopened)
{
    ASSERT_TRUE(waitFor([&] { return allRunning(); }));
    sim.control(u"panel 1 drop"_s);
    ASSERT_TRUE(waitFor([&] { return p.u.StateTCPConn[1] != 1; }));
    EXPECT_TRUE(waitFor([&] { return p.u.StateTCPConn[1] == 1; }));
    // The failed-connection counter goes back to 0 once the link is reopened.
    EXPECT_EQ(p.u.iNotConnCnt[1], 0);
}

TEST_F(IntegrationTest, SplitJoinedAndGarbageRepliesAreSurvived)
{
    ASSERT_TRUE(waitFor([&] { return allRunning(); }));
    const qint64 rssBefore = residentKiB();
    // Each of the two faults lasts 30 ticks before it is cleared.
    for (const QString &fault : {u"split"_s, u"join"_s}) {
        sim.control(u"panel 2 fault "_s + fault);
        QTest::qWait(30 * kTickMs);
        sim.control(u"panel 2 fault none"_s);
    }
    sim.control(u"panel 5 flood on"_s);
    // While panel 5 floods the line, the healthy panels keep getting one poll per tick.
    int polls = 0;
    // Counts only replies from panel 1, as a sample of a healthy panel; the connection is kept so
    // it can be dropped before the counts are compared.
    auto conn = QObject::connect(&p.link(), &PanelLink::replyReceived, [&](int n) { polls += n == 1; });
    const int from = p.u.TimerCounter;
    QTest::qWait(50 * kTickMs);
    const int ticks = p.u.TimerCounter - from;
    QObject::disconnect(conn);
    sim.control(u"panel 5 flood off"_s);
    // Allows a fifth of the ticks to pass without a reply; over 50 ticks, at least 40 polls must
    // arrive.
    EXPECT_GE(polls, ticks * 8 / 10) << polls << " of " << ticks;
    // The resident size may grow by under 64 MiB during the split, join and flood faults.
    EXPECT_LT(residentKiB() - rssBefore, 64 * 1024);

    // Every panel answers normally again: a whole status reply from each, with the link up.
    std::array<bool, 6> answered{};
    QObject::connect(&p.link(), &PanelLink::replyReceived, [&](int n, const QString &text) {
        // The reply must begin with the status prefix and contain no second one, so a joined or
        // cut reply does not count.
        if (n >= 1 && n <= 5 && text.startsWith(u"VSt07_"_s) && text.lastIndexOf(u"VSt07"_s) == 0)
            answered[std::size_t(n)] = true;
    });
    EXPECT_TRUE(waitFor([&] {
        for (int n = 1; n <= 5; ++n) {
            if (!answered[std::size_t(n)] || p.u.StateTCPConn[n] != 1)
                return false;
        }
        return true;
    }));
}

#if defined(__SANITIZE_ADDRESS__)
// GCC marks AddressSanitizer with __SANITIZE_ADDRESS__, Clang through __has_feature; without
// either, it counts as absent.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST_F(IntegrationTest, DiagnosticModeStaysSmallWhileAPanelFloods)
{
    ASSERT_TRUE(waitFor([&] { return allRunning(); }));
    // Switches on the diagnostic mode in which, per the comment below, every read is logged.
    p.s.IsTest = 1;
    ASSERT_EQ(sim.control(u"panel 5 flood on"_s).left(2), u"ok"_s);
    // A minute of flooding, every read logged: the log stays within its bounds and so does the program.
    const qint64 rssBefore = residentKiB();
    qint64 peak = rssBefore;
    QElapsedTimer elapsed;
    elapsed.start();
    // Samples the resident size every 500 ms for 62 seconds and keeps the highest value.
    while (elapsed.elapsed() < 62 * 1000) {
        QTest::qWait(500);
        peak = std::max(peak, residentKiB());
    }
    sim.control(u"panel 5 flood off"_s);
    // The log holds more than a thousand lines, stays within its character limit, and at least one
    // line carries the cut marker.
    EXPECT_LE(p.log.chars(), p.log.maxChars());
    EXPECT_GT(p.log.lines().size(), 1000u);
    bool cut = false;
    for (const QString &line : p.log.lines())
        cut = cut || line.contains(u"…[обрезано"_s);
    EXPECT_TRUE(cut);
    // Under AddressSanitizer freed blocks are held back in its quarantine (256 MiB), so the resident
    // size tells of the sanitizer, not of the program; the log's own bounds above still hold there.
    if (!kAddressSanitizer) {
        // The peak must stay under 100 MiB in total and within 40 MiB of the size at the start.
        EXPECT_LT(peak, 100 * 1024) << "from " << rssBefore << " KiB";
        EXPECT_LT(peak - rssBefore, 40 * 1024) << "from " << rssBefore << " KiB to " << peak << " KiB";
    }
    // Reset so the fixture's teardown runs without diagnostic logging.
    p.s.IsTest = 0;
}

} // namespace
