#include "app/Program.h"
#include "link/PollCycle.h"
#include "trend/EventLog.h"
#include "trend/TrendRecorder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <set>

using namespace Qt::StringLiterals;
using namespace kvu;

namespace {

constexpr qint64 kTickMs = 700;
constexpr qint64 kMinute = 60 * 1000;

// A program with three answering units and trend recording on; nothing of the start-up has run.
class TrendRecorderTest : public ::testing::Test
{
protected:
    TrendRecorderTest() : p(clock, dir.path())
    {
        clock.set(QDateTime(QDate(2026, 3, 5), QTime(12, 0, 0)));
        p.s.IsSaveGraph = true;
        p.s.IntervalRecGraph = 2;
        p.s.MaxNDayGraph = 30;
        p.u.nAHU = 3;
        for (int n = 1; n <= 3; ++n) {
            p.u.IsShowAHU[n] = true;
            p.u.IsCorrectIP[n] = true;
            p.u.StateTCPConn[n] = 1;
            p.u.TemperAHU[n] = 20 + n;
            p.u.TemperTargetAHU[n] = 22;
            p.u.HumidAHU[n] = 40 + n;
            p.u.IsShowHum[n] = n != 3;
            p.u.SpeedAHU[n] = n;
            p.u.PwrAHU[n] = 1;
        }
    }

    // Runs the recorder's part of each tick for this long.
    void runFor(qint64 ms, const std::function<void()> &eachTick = {})
    {
        for (qint64 t = 0; t < ms; t += kTickMs) {
            if (eachTick)
                eachTick();
            p.trend().tick();
            clock.advanceMs(kTickMs);
        }
    }

    std::vector<TrendSample> all() { return p.trend().store().samples(TrendStore::kAllUnits, 0, 1LL << 62); }
    // Sample times of a unit to the whole second: a sample is taken on the first tick of its slot.
    std::vector<qint64> times(int unit)
    {
        std::vector<qint64> out;
        for (const TrendSample &s : p.trend().store().samples(unit, 0, 1LL << 62))
            out.push_back(s.timeMs - s.timeMs % 1000);
        return out;
    }
    qint64 startMs() const { return QDateTime(QDate(2026, 3, 5), QTime(12, 0, 0)).toMSecsSinceEpoch(); }

    // A trend file of 3000 rows with pages first to last overwritten; gives its bytes.
    QByteArray writeDamagedFile(int first = 3, int last = 5)
    {
        const QString path = p.trend().filePath();
        {
            TrendStore db(path);
            if (!db.open())
                return {};
            std::vector<TrendSample> rows;
            for (int i = 0; i < 3000; ++i)
                rows.push_back({startMs() - 10'000'000 + i * 1000, 1 + i % 3, 20, 22, 40, 2, true, false});
            if (!db.append(rows))
                return {};
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadWrite))
            return {};
        f.seek((first - 1) * 4096LL);
        f.write(QByteArray((last - first + 1) * 4096, '\x5a'));
        f.seek(0);
        return f.readAll();
    }

    QTemporaryDir dir;
    FakeClock clock;
    Program p;
};

struct IntervalCase
{
    const char *name;
    int setting;
    qint64 expectedStepMs;
};

class TrendIntervalTest : public TrendRecorderTest, public ::testing::WithParamInterface<IntervalCase>
{};

TEST_P(TrendIntervalTest, SamplesFallOnTheIntervalForEveryAnsweringUnit)
{
    p.s.IntervalRecGraph = GetParam().setting;
    runFor(10 * kMinute);
    const qint64 step = GetParam().expectedStepMs;
    std::vector<qint64> expected;
    for (qint64 t = startMs(); t < startMs() + 10 * kMinute; t += step)
        expected.push_back(t);
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(times(n), expected) << "unit " << n;
}

INSTANTIATE_TEST_SUITE_P(Settings, TrendIntervalTest,
                         ::testing::Values(IntervalCase{"default", 2, 2 * kMinute},
                                           IntervalCase{"five", 5, 5 * kMinute},
                                           IntervalCase{"unset_is_default", 0, 2 * kMinute},
                                           IntervalCase{"negative_is_one", -4, 1 * kMinute}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TrendRecorderTest, StoresTheUnitsValues)
{
    p.u.IsErrorAHU[2] = true;
    p.u.PwrAHU[3] = 0;
    p.u.HumidAHU[1] = 0; // a sensor that reads nothing yet
    runFor(kTickMs);
    const qint64 t = startMs();
    // Each row keeps the interval it was recorded at.
    const qint64 iv = 2 * kMinute;
    EXPECT_EQ(all(), (std::vector<TrendSample>{{t, 1, 21, 22, std::nullopt, 1, true, false, iv},
                                               {t, 2, 22, 22, 42, 2, true, true, iv},
                                               {t, 3, 23, 22, std::nullopt, 3, false, false, iv}}));
}

TEST_F(TrendRecorderTest, UnitThatDoesNotAnswerLeavesAGap)
{
    // Unit 2 loses its link for minutes 4 to 7; unit 3's replies stop coming (stale status) then too.
    runFor(10 * kMinute, [&] {
        const qint64 at = clock.now().toMSecsSinceEpoch() - startMs();
        const bool silent = at >= 3 * kMinute && at < 7 * kMinute;
        p.u.StateTCPConn[2] = silent ? -7 : 1;
        p.u.CntNoRecive[3] = silent ? 12 : 0;
    });
    const qint64 s = startMs();
    const std::vector<qint64> every = {s, s + 2 * kMinute, s + 4 * kMinute, s + 6 * kMinute, s + 8 * kMinute};
    const std::vector<qint64> gap = {s, s + 2 * kMinute, s + 8 * kMinute};
    EXPECT_EQ(times(1), every);
    EXPECT_EQ(times(2), gap);
    EXPECT_EQ(times(3), gap);
}

TEST_F(TrendRecorderTest, NothingIsRecordedWhileSwitchedOffOrInServiceMode)
{
    p.s.IsSaveGraph = false;
    runFor(5 * kMinute);
    EXPECT_FALSE(QFile::exists(p.trend().filePath()));
    p.s.IsSaveGraph = true;
    p.u.IsServiceMode = true;
    runFor(5 * kMinute);
    EXPECT_TRUE(all().empty());
    p.u.IsServiceMode = false;
    runFor(kTickMs);
    EXPECT_EQ(all().size(), 3u);
}

TEST_F(TrendRecorderTest, OldRowsGoAtStartAndOnceADay)
{
    const qint64 day = 24 * 60 * kMinute;
    {
        TrendStore db(dir.filePath(TrendRecorder::fileName()));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.append({{startMs() - 40 * day, 1, 20, 20, {}, 1, true, false}}));
        ASSERT_TRUE(db.append({{startMs() - 30 * day + 6 * 60 * kMinute, 1, 20, 20, {}, 1, true, false}}));
        ASSERT_TRUE(db.append({{startMs() - 29 * day + 12 * 60 * kMinute, 1, 20, 20, {}, 1, true, false}}));
    }
    p.s.IntervalRecGraph = 60;
    runFor(kTickMs);
    // The 40-day-old row went at start; the one 29.75 days old stays until the next day's pruning.
    EXPECT_EQ(times(1), (std::vector<qint64>{startMs() - 30 * day + 6 * 60 * kMinute,
                                             startMs() - 29 * day + 12 * 60 * kMinute, startMs()}));
    runFor(23 * 60 * kMinute);
    EXPECT_EQ(times(1).front(), startMs() - 30 * day + 6 * 60 * kMinute);
    runFor(2 * 60 * kMinute);
    EXPECT_EQ(times(1).front(), startMs() - 29 * day + 12 * 60 * kMinute);
}

TEST_F(TrendRecorderTest, FileThatCannotBeOpenedIsToldOnceWhilePollingGoesOnThenRecordingResumes)
{
    // Something else holds the file's name; the units are in service mode, so the tick sends nothing.
    ASSERT_TRUE(QDir().mkpath(p.trend().filePath()));
    p.u.IsServiceMode = true;
    const int counterBefore = p.u.TimerCounter;
    const int ticks = int(7 * kMinute / kTickMs);
    for (int i = 0; i < ticks; ++i) {
        p.poll().Timer1Timer();
        clock.advanceMs(kTickMs);
    }
    EXPECT_EQ(p.u.TimerCounter, counterBefore + ticks);
    EXPECT_TRUE(p.trend().paused());
    ASSERT_EQ(p.pendingNotices().size(), 1);
    EXPECT_TRUE(p.pendingNotices().front().startsWith(u"Запись графиков приостановлена"_s))
        << p.pendingNotices().front().toStdString();
    EXPECT_TRUE(p.pendingNotices().front().contains(p.trend().filePath()));

    ASSERT_TRUE(QDir(p.trend().filePath()).removeRecursively());
    p.u.IsServiceMode = false;
    runFor(2 * kMinute);
    EXPECT_FALSE(p.trend().paused());
    EXPECT_EQ(p.pendingNotices().size(), 2);
    EXPECT_EQ(p.pendingNotices().back(), u"Запись графиков возобновлена."_s);
    EXPECT_EQ(all().size(), 3u);
}

TEST_F(TrendRecorderTest, FullDiskIsToldOnceAndLosesNothingRecordedBefore)
{
    runFor(kTickMs);
    ASSERT_EQ(all().size(), 3u);
    // No room for another page: fill the last one, then every write fails as on a full disk.
    TrendStore &db = p.trend().store();
    ASSERT_TRUE(db.setMaxPages(1));
    int filler = 0;
    while (db.append({{1000 + filler, 5, 0, 0, {}, 0, false, false}}) && filler < 100000)
        ++filler;
    ASSERT_TRUE(db.lastErrorWasFull());
    runFor(10 * kMinute);
    EXPECT_TRUE(p.trend().paused());
    ASSERT_EQ(p.pendingNotices().size(), 1) << p.pendingNotices().join(u" | "_s).toStdString();
    EXPECT_TRUE(p.pendingNotices().front().contains(u"диск заполнен"_s))
        << p.pendingNotices().front().toStdString();

    // A sample time with no unit answering writes nothing, so it cannot show that the disk has room.
    runFor(4 * kMinute, [&] {
        for (int n = 1; n <= 3; ++n)
            p.u.StateTCPConn[n] = -7;
    });
    EXPECT_TRUE(p.trend().paused());
    EXPECT_EQ(p.pendingNotices().size(), 1);
    for (int n = 1; n <= 3; ++n)
        p.u.StateTCPConn[n] = 1;

    ASSERT_TRUE(db.setMaxPages(1'000'000));
    runFor(2 * kMinute);
    EXPECT_FALSE(p.trend().paused());
    EXPECT_EQ(p.pendingNotices().size(), 2);
    std::set<qint64> sampleTimes;
    for (const TrendSample &s : all())
        if (s.unit != 5)
            sampleTimes.insert(s.timeMs);
    EXPECT_EQ(sampleTimes.size(), 2u);
}

TEST_F(TrendRecorderTest, DamagedFileIsSetAsideWholeAndANewOneStarted)
{
    const QByteArray damaged = writeDamagedFile();
    ASSERT_FALSE(damaged.isEmpty());

    runFor(3 * kMinute);
    const QString aside = dir.filePath(u"trends-damaged-20260305-120000.sqlite"_s);
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    // Recording goes on in a new file from the first tick.
    EXPECT_EQ(times(1), (std::vector<qint64>{startMs(), startMs() + 2 * kMinute}));
    EXPECT_FALSE(p.trend().store().damaged());
    ASSERT_EQ(p.pendingNotices().size(), 1);
    EXPECT_TRUE(p.pendingNotices().front().startsWith(u"Файл графиков повреждён"_s));
    EXPECT_TRUE(p.pendingNotices().front().contains(aside)) << p.pendingNotices().front().toStdString();

    // A reader that finds the new file damaged has it set aside at the next tick too.
    p.trend().reportDamage(u"select: database disk image is malformed"_s);
    clock.advanceMs(60 * 1000);
    const QString second =
        dir.filePath(u"trends-damaged-%1.sqlite"_s.arg(clock.now().toString(u"yyyyMMdd-HHmmss"_s)));
    runFor(kTickMs);
    EXPECT_TRUE(QFileInfo::exists(second));
    EXPECT_EQ(p.pendingNotices().size(), 2);
    EXPECT_EQ(all().size(), 3u);

    // The event log, which shares the store, finds its damage the same way and writes on into the
    // new file.
    p.events().add(u"501\t\"05.03.26 12:04:00\"\t-\t\"Запуск\"\t-\t-\t-\t-\t-\t-\t\"\"\t-"_s);
    ASSERT_TRUE(p.events().flush());
    EXPECT_EQ(p.events().events(0, 0, 1LL << 62).size(), 1u);
}

TEST_F(TrendRecorderTest, DamageFoundByTheCheckIsSetAsideAtTheNextTickWithWhatWasWrittenMeanwhile)
{
    // A page in the middle of the file: samples can still be added before the check ends.
    const QByteArray damaged = writeDamagedFile(20, 20);
    ASSERT_FALSE(damaged.isEmpty());
    runFor(kTickMs);
    TrendStore &db = p.trend().store();
    ASSERT_TRUE(db.isOpen());
    EXPECT_FALSE(db.damaged());
    // The sample went into the journal.
    EXPECT_TRUE(p.pendingNotices().empty());
    EXPECT_GT(QFileInfo(p.trend().filePath() + u"-wal"_s).size(), 0);
    ASSERT_TRUE(db.waitForCheck(30'000));
    EXPECT_TRUE(db.damaged());
    EXPECT_TRUE(db.lastError().startsWith(u"проверка файла"_s)) << db.lastError().toStdString();

    // The file is closed without its journal copied into it: the sample written meanwhile stays in
    // the journal, which goes with it.
    clock.advanceMs(kMinute);
    runFor(kTickMs);
    const QString aside = dir.filePath(u"trends-damaged-20260305-120100.sqlite"_s);
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    EXPECT_TRUE(QFileInfo::exists(aside + u"-wal"_s));
    ASSERT_EQ(p.pendingNotices().size(), 1);
    EXPECT_TRUE(p.pendingNotices().front().startsWith(u"Файл графиков повреждён"_s));
    EXPECT_FALSE(db.damaged());

    // The same with recording off: the file is open for the event table only.
    p.s.IsSaveGraph = false;
    ASSERT_FALSE(QFileInfo::exists(p.trend().filePath()));
    const QByteArray second = writeDamagedFile();
    ASSERT_TRUE(db.open()) << db.lastError().toStdString();
    ASSERT_TRUE(db.waitForCheck(30'000));
    EXPECT_TRUE(db.damaged());
    clock.advanceMs(kMinute);
    const QString stamp = clock.now().toString(u"yyyyMMdd-HHmmss"_s);
    runFor(kTickMs);
    QFile keptSecond(dir.filePath(u"trends-damaged-%1.sqlite"_s.arg(stamp)));
    ASSERT_TRUE(keptSecond.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptSecond.readAll(), second);
    EXPECT_EQ(p.pendingNotices().size(), 2);
    EXPECT_FALSE(QFileInfo::exists(p.trend().filePath()));
}

TEST_F(TrendRecorderTest, LargeFileIsInUseAtOnceWhileItsCheckRunsBesideAndShutdownStopsTheCheck)
{
    // Tens of megabytes: five units every 5 s for nine days, made in one statement.
    const QString path = p.trend().filePath();
    {
        TrendStore db(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(QSqlDatabase::database(db.connectionName()));
        ASSERT_TRUE(
            q.exec(u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 799999) "
                   "INSERT INTO sample SELECT %1 - 5000 * (i / 5 + 1), 1 + i % 5, 20 + i % 7, 22, 40, "
                   "2, 1, 0, 300000 FROM n"_s.arg(startMs())))
            << q.lastError().text().toStdString();
    }
    ASSERT_GT(QFileInfo(path).size(), 20'000'000);

    const auto timed = [](const std::function<void()> &f) {
        QElapsedTimer t;
        t.start();
        f();
        return t.elapsed();
    };
    TrendStore &db = p.trend().store();
    EXPECT_LT(timed([&] { p.trend().tick(); }), 50);
    EXPECT_TRUE(db.isOpen());
    EXPECT_TRUE(db.checking());
    // Shutdown while the file is read by the check does not wait for the check.
    QElapsedTimer waited;
    waited.start();
    while (!db.checkRunning() && waited.elapsed() < 10'000)
        QThread::yieldCurrentThread();
    ASSERT_TRUE(db.checkRunning());
    EXPECT_LT(timed([&] { p.trend().close(); }), 50);
    EXPECT_FALSE(db.checking());
    EXPECT_FALSE(db.damaged());

    // Opened again, the file is checked to the end and found sound; recording goes on.
    clock.advanceMs(2 * kMinute);
    p.trend().tick();
    ASSERT_TRUE(db.waitForCheck(60'000));
    EXPECT_FALSE(db.damaged());
    runFor(kTickMs);
    const std::vector<qint64> recorded = times(1);
    ASSERT_GE(recorded.size(), 2u);
    EXPECT_EQ(recorded.end()[-2], startMs());
    EXPECT_EQ(recorded.back(), startMs() + 2 * kMinute);
    EXPECT_TRUE(p.pendingNotices().empty());
}

TEST_F(TrendRecorderTest, OldFileGetsItsRollupsInSmallStepsBeforeOldRowsGo)
{
    // A file of the first version: 40 days of one unit every minute (57,600 rows).
    const qint64 day = 24 * 60 * kMinute;
    const QString path = p.trend().filePath();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"kvu-trend-v1"_s);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(u"CREATE TABLE sample (time_ms INTEGER NOT NULL, unit INTEGER NOT NULL, "
                           "temper INTEGER NOT NULL, target INTEGER NOT NULL, humidity INTEGER, "
                           "speed INTEGER NOT NULL, is_on INTEGER NOT NULL, alarm INTEGER NOT NULL)"_s));
        q.exec(u"PRAGMA application_id=%1"_s.arg(TrendStore::kApplicationId));
        q.exec(u"PRAGMA user_version=1"_s);
        db.transaction();
        q.prepare(u"INSERT INTO sample VALUES (?, 1, ?, 22, 40, 2, 1, 0)"_s);
        for (qint64 t = startMs() - 40 * day; t < startMs(); t += kMinute) {
            q.bindValue(0, t);
            q.bindValue(1, int(20 + t / kMinute % 5));
            q.exec();
        }
        db.commit();
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(u"kvu-trend-v1"_s);

    int ticks = 0;
    int most = 0;
    runFor(kTickMs);
    EXPECT_TRUE(p.trend().buildingRollups());
    while ((p.trend().buildingRollups() || p.trend().pruning()) && ticks < 10000) {
        runFor(kTickMs);
        most = std::max(most, p.trend().lastUpkeepRows());
        ++ticks;
    }
    // Each step touches at most a batch of rows; a tick takes further steps only within its budget.
    EXPECT_GT(ticks, 2);
    EXPECT_LE(most, std::max(TrendRecorder::kRollupBatch, TrendRecorder::kPruneBatch));
    TrendStore &db = p.trend().store();
    EXPECT_FALSE(db.rollupsPending());
    // Every day of the 40 is summarised (a daily rollup each, kept for a year), while raw rows older
    // than 30 days went only after their rollups were built.
    EXPECT_EQ(db.rollups(TrendResolution::Day, 1, 0, startMs() - 1).size(), 41u);
    EXPECT_EQ(db.rollups(TrendResolution::Hour, 1, 0, startMs() - 1).size(), 40u * 24);
    EXPECT_GE(db.samples(1, 0, startMs()).front().timeMs, startMs() - 30 * day);
}

} // namespace
