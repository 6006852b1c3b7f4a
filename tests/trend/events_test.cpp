/*
 * Tests the event log, which keeps the program's history lines in the event table of the trend
 * file. It covers the one-time import of an older history file at start-up, the rerun of that
 * import after a break, and how the import waits on the file check and moves into a new file when
 * the old one is damaged. It also covers recording with saving off, the choice of chart kind from
 * code and text, the viewer's filtered, sorted and folded queries, and batched pruning. The
 * fixtures run a Program on a fake clock in a temporary folder, or an EventLog over a bare
 * TrendStore, and read the table back with SQL.
 */
#include "app/Program.h"
#include "core/ZSub.h"
#include "history/History.h"
#include "history/HistoryFile.h"
#include "support/TempIni.h"
#include "trend/EventLog.h"
#include "trend/TrendRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kvu;
using kvu::test::Units;
using kvu::test::writeFile;

namespace {

// Every time in these tests is measured from this fixed instant, so the stamps in history lines
// and the names of files set aside are known in advance.
const QDateTime kNow(QDate(2026, 3, 5), QTime(12, 0, 0));

// Builds one tab-separated history line: code, quoted timestamp, unit and quoted text come first,
// and the fields after them are fixed. The text is field 3, counting from zero. The empty quoted
// field near the end is the message slot, which EventQueryTest::add fills in.
QString line(int code, const QDateTime &when, int unit, const QString &text)
{
    return u"%1\t\"%2\"\t%3\t\"%4\"\tВкл\tОбг\t\"3 3\"\t\"21° 22°\"\t-\t\"х \"\t\"\"\t-"_s.arg(code)
        .arg(when.toString(u"dd.MM.yy HH:mm:ss"_s))
        .arg(unit)
        .arg(text);
}

// Runs of the program on a folder of their own, from their start-up.
class EventLogTest : public ::testing::Test
{
protected:
    // The clock is set before any Program exists, so the start line that FormCreate writes carries
    // kNow.
    EventLogTest() { clock.set(kNow); }

    // The default extra setting caps the in-memory history list at 50 lines, and the first test
    // checks that cap.
    std::unique_ptr<Program> start(const QByteArray &extra = "MaxLenStringList=50\n")
    {
        writeFile(dir.filePath(u"klimavox_kvu.ini"_s), Units(2, extra));
        auto p = std::make_unique<Program>(clock, dir.path());
        // Free space is reported as exactly kMinFreeDiskBytes, so the outcome does not depend on
        // the disk of the machine running the tests.
        p->setDiskQuery([](const QString &) { return DiskSpace{true, kMinFreeDiskBytes, 0, {}}; });
        p->FormCreate();
        return p;
    }
    static void settle(Program &p)
    {
        // The order matters. The import runs in the background and is awaited first. Events are
        // then processed so that queued batches of run lines reach the log. Finally flush writes
        // whatever is still buffered, so a later SQL read sees every line.
        p.events().waitForImport();
        QCoreApplication::processEvents();
        p.events().flush();
    }
    // An earlier installation's history file, newest first: n lines one minute apart before now.
    QStringList oldFile(int n)
    {
        QStringList lines;
        // The lines are written newest first. Odd k gives code 5 on unit 2 and even k gives code 6
        // on unit 1. For example, k=1 is code 5 on unit 2 at 11:59:00.
        for (int k = 1; k <= n; ++k)
            lines << line(k % 2 ? 5 : 6, kNow.addSecs(-60 * k), 1 + k % 2, u"Задание Т %1°"_s.arg(k));
        QDir().mkpath(dir.filePath(u"histdata"_s));
        WriteHistFile(dir.filePath(u"histdata/history001.txt"_s), lines, HistEncoding::Cp1251);
        return lines;
    }
    QStringList tableLines(Program &p)
    {
        QStringList out;
        // Uses the store's existing connection; the false argument means this does not open it.
        QSqlQuery q(QSqlDatabase::database(p.trend().store().connectionName(), false));
        // The id breaks ties between lines with the same time, so a duplicated line keeps its
        // place.
        EXPECT_TRUE(q.exec(u"SELECT line FROM event ORDER BY time_ms DESC, id DESC"_s));
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

    QTemporaryDir dir;
    FakeClock clock;
};

TEST_F(EventLogTest, FirstStartImportsTheHistoryFileAndTheTableGrowsPastTheListsBound)
{
    const QStringList old = oldFile(120);
    auto p = start();
    // The file is longer than the list's bound: the list holds the newest 50, the table all of them.
    ASSERT_TRUE(p->events().importing() || p->events().count() > 0);
    settle(*p);
    QStringList lines = tableLines(*p);
    // That is 120 imported lines plus the code 501 start line at kNow, which sorts newest.
    ASSERT_EQ(lines.size(), 121);
    EXPECT_EQ(lines.mid(1), old);
    EXPECT_TRUE(lines.front().startsWith(u"501\t"_s));
    EXPECT_FALSE(p->events().importNeeded());

    // The run's own lines go on past the bound; the list stays at it.
    for (int k = 0; k < 80; ++k) {
        clock.advanceSecs(1);
        p->u.TemperTargetAHU[1] = k;
        p->history().ComposeHistoryMsg(1, 5, u"Задание Т %1°"_s.arg(k), false);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(p->history().SLHist.size(), 50);
    // The count is 121 plus the 80 lines of the run, while the list stays at its bound of 50.
    EXPECT_EQ(p->events().count(), 201);
    // Closing adds a code 503 stop line, which the next start finds just under its own 501.
    p->FormClose();
    p.reset();

    // The next start imports nothing again, and its lines go on top.
    clock.advanceSecs(60);
    auto again = start();
    // The import is already marked done in the table, so a second start does not import again.
    EXPECT_FALSE(again->events().importing());
    settle(*again);
    lines = tableLines(*again);
    // The count is 201, plus the 503 stop, plus the new 501 start.
    ASSERT_EQ(lines.size(), 203);
    EXPECT_TRUE(lines[0].startsWith(u"501\t"_s));
    EXPECT_TRUE(lines[1].startsWith(u"503\t"_s));
    // The old lines begin at index 83: the new 501, the 503, 80 run lines and the first start's
    // 501.
    EXPECT_EQ(lines.mid(83), old);
}

TEST_F(EventLogTest, AnImportBrokenOffIsRunAgainWithoutDoublingLines)
{
    QStringList old = oldFile(3);
    // The same line twice in the file is two events, and both are kept.
    old.insert(1, old[1]);
    WriteHistFile(dir.filePath(u"histdata/history001.txt"_s), old, HistEncoding::Cp1251);
    {
        // A run that wrote one of the lines and then stopped before marking the import done.
        auto p = start();
        p->events().waitForImport();
        QSqlQuery q(QSqlDatabase::database(p->trend().store().connectionName(), false));
        // Clearing event_meta removes the import-done mark, which makes the import count as
        // unfinished.
        ASSERT_TRUE(q.exec(u"DELETE FROM event_meta"_s));
        // This deletes the two oldest non-start lines: the oldest line and one of the two copies.
        // The rerun must then add back exactly one copy, not none and not two.
        ASSERT_TRUE(q.exec(u"DELETE FROM event WHERE id IN (SELECT id FROM event WHERE code != 501 "
                           "ORDER BY time_ms LIMIT 2)"_s));
        EXPECT_TRUE(p->events().importNeeded());
        p->FormClose();
    }
    clock.advanceSecs(60);
    auto p = start();
    settle(*p);
    const QStringList lines = tableLines(*p);
    // The three newest lines are the new 501, the 503 from the first run's close and the first
    // run's 501.
    EXPECT_EQ(lines.mid(3), old);
    EXPECT_EQ(lines.size(), 3 + old.size());
}

TEST_F(EventLogTest, ImportAtStartWaitsForTheChecksVerdictAndGoesIntoTheNewFileWhenTheOldIsDamaged)
{
    const QStringList old = oldFile(3);
    // A trend file from an earlier run, without the event table, with pages 3 to 5 overwritten.
    const QString path = dir.filePath(u"trends.sqlite"_s);
    {
        TrendStore db(path);
        ASSERT_TRUE(db.open());
        std::vector<TrendSample> rows;
        for (int i = 0; i < 3000; ++i)
            rows.push_back(
                {kNow.toMSecsSinceEpoch() - 10'000'000 + i * 1000, 1 + i % 2, 20, 22, 40, 2, true, false});
        ASSERT_TRUE(db.append(rows));
    }
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The test takes pages to be 4096 bytes. Writing 3 pages from offset 8192 overwrites pages
        // 3 to 5, counting from 1.
        f.seek(2 * 4096);
        f.write(QByteArray(3 * 4096, '\x5a'));
    }
    auto p = start();
    // The import is still waiting here because the file check has not given its result.
    EXPECT_TRUE(p->events().importing());
    ASSERT_TRUE(p->trend().store().waitForCheck(30'000));
    EXPECT_TRUE(p->trend().store().damaged());
    // The trend tick sets the damaged file aside under a name stamped with kNow and opens a new
    // file. The import then writes into that new file.
    p->trend().tick();
    p->events().tick(kNow.toMSecsSinceEpoch(), 0);
    settle(*p);
    EXPECT_FALSE(p->events().importing());
    EXPECT_FALSE(p->trend().store().damaged());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(u"trends-damaged-20260305-120000.sqlite"_s)));
    const QStringList lines = tableLines(*p);
    ASSERT_GE(lines.size(), old.size());
    EXPECT_EQ(lines.mid(lines.size() - old.size()), old);
    EXPECT_FALSE(p->events().importNeeded());
    p->FormClose();
}

TEST_F(EventLogTest, LinesAreRecordedWithTrendRecordingOffAndWithoutAHistoryFile)
{
    auto p = start("IsSaveGraph=0\nIsSaveHistory=0\n");
    EXPECT_FALSE(p->s.IsSaveGraph);
    settle(*p);
    // The spy is created after settle, so the start-up's own batch is not counted.
    QSignalSpy added(&p->events(), &EventLog::added);
    p->u.StateTCPConn[2] = 1;
    p->u.StateTCPConn_Old[2] = 1;
    p->u.StateAHU[2] = 1;
    p->history().GenHistoryMsg(2);
    p->u.ModeAHU[2] = 2;
    p->history().GenHistoryMsg(2);
    // The tick's lines go in one batch right after it.
    EXPECT_EQ(added.size(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(added.size(), 1);
    EXPECT_TRUE(p->trend().store().isOpen());
    EXPECT_TRUE(p->trend().store().samples(TrendStore::kAllUnits, 0, 1LL << 62).empty());
    // The program's start line on unit 0 is returned together with unit 2's lines.
    const auto marks = p->events().events(2, 0, 1LL << 62);
    ASSERT_EQ(marks.size(), 3);
    EXPECT_EQ(marks[0].kind, EventKind::ProgramStart);
    EXPECT_EQ(marks[0].unit, 0);
    EXPECT_EQ(marks[1].kind, EventKind::PowerOn);
    EXPECT_EQ(marks[1].timeMs, kNow.toMSecsSinceEpoch());
    EXPECT_EQ(marks[2].kind, EventKind::ModeChange);
    EXPECT_TRUE(p->events().events(1, 0, 1LL << 62).size() == 1);
    // Both ends of the span count; a span before everything is empty.
    const qint64 at = kNow.toMSecsSinceEpoch();
    // The clock never moved, so all three events sit exactly at `at`, and a span ending there
    // includes them.
    EXPECT_EQ(p->events().events(0, at, at).size(), 3u);
    EXPECT_TRUE(p->events().events(0, 0, at - 1).empty());
    EXPECT_FALSE(QFile::exists(dir.filePath(u"histdata/history001.txt"_s)));
}

TEST(EventKindTest, CodesAndTextsChooseTheChartsKind)
{
    const struct
    {
        int code;
        const char16_t *text;
        EventKind kind;
    } rows[] = {
        {1, u"Авария", EventKind::AlarmRaised},
        {2, u"Предупр.", EventKind::AlarmRaised},
        {3, u"Включено", EventKind::PowerOn},
        {3, u"Отключено", EventKind::PowerOff},
        {3, u"Включение...", EventKind::Other},
        {8, u"Изм. режима", EventKind::ModeChange},
        {501, u"Старт прогр.", EventKind::ProgramStart},
        {502, u"Перезагр. прогр.", EventKind::ProgramStart},
        {503, u"Остановка прогр.", EventKind::ProgramStop},
        {301, u"Нет связи", EventKind::Other},
        {5, u"Задание Т 22°", EventKind::Other},
    };
    // Code 3 gives different kinds depending on its text, and one of its texts gives Other, so the
    // text is part of the choice and not only the code.
    for (const auto &r : rows)
        EXPECT_EQ(EventKindOf(r.code, QStringView(r.text)), r.kind) << r.code;
}

// The viewer's queries over a table written directly.
class EventQueryTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so dir exists before store takes a path in it, and
    // store exists before log is built on it.
    EventQueryTest() : store(dir.filePath(u"trends.sqlite"_s)), log(store) { EXPECT_TRUE(log.open()); }

    void add(int code, int minute, int unit, const QString &text, const QString &message = u""_s)
    {
        QString l = line(code, kNow.addSecs(60 * minute), unit, text);
        // The message is put into the message slot, which a search can match.
        l.replace(u"\t\"\"\t-"_s, u"\t\"%1\"\t-"_s.arg(message));
        log.add(l);
    }
    QStringList texts(const EventQuery &query)
    {
        // QueryEvents opens the file by its path, so rows still buffered in the log must be
        // written first.
        log.flush();
        const EventQueryResult r = QueryEvents(store.path(), query);
        EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        QList<qint64> ids;
        for (const EventListRow &row : r.rows)
            ids << row.id;
        QHash<qint64, HistRecord> byId;
        for (EventRecord &e : log.records(ids))
            byId.insert(e.id, std::move(e.record));
        QStringList out;
        for (const EventListRow &row : r.rows) {
            // A row's id always comes from the same flush, so the lookup finds its record.
            const HistRecord &rec = byId[row.id];
            // The text column is field 3, and a count above 1 marks a folded run.
            out << u"%1 %2"_s.arg(rec.unit).arg(rec.field(3)) +
                       (row.count > 1 ? u" ×%1"_s.arg(row.count) : u""_s);
        }
        return out;
    }

    QTemporaryDir dir;
    TrendStore store;
    EventLog log;
};

TEST_F(EventQueryTest, RepeatsFoldIntoRunsOfTheSameUnitCodeAndText)
{
    // Oldest first: a unit losing its link over and over, another unit in between.
    add(301, 0, 1, u"Нет связи"_s);
    // Minutes 0 to 2 make one run on unit 1. Unit 2's line at minute 3 breaks that run, so the
    // minute 4 line starts another run.
    add(301, 1, 1, u"Нет связи"_s);
    add(301, 2, 1, u"Нет связи"_s);
    add(301, 3, 2, u"Нет связи"_s);
    add(301, 4, 1, u"Нет связи"_s);
    add(101, 5, 1, u"Связь установл."_s);
    add(5, 6, 1, u"Задание Т 22°"_s);
    add(5, 7, 1, u"Задание Т 23°"_s);
    // Both alarms have the same text but different messages. Folding compares the text field, so
    // they fold to ×2.
    add(1, 8, 1, u"Авария"_s, u"Пожар"_s);
    add(1, 9, 1, u"Авария"_s, u"Фильтр"_s);

    const struct
    {
        const char *name;
        std::function<void(EventQuery &)> set;
        QStringList shown;
    } rows[] = {
        {"unfolded",
         [](EventQuery &) {},
         {u"1 Авария"_s, u"1 Авария"_s, u"1 Задание Т 23°"_s, u"1 Задание Т 22°"_s, u"1 Связь установл."_s,
          u"1 Нет связи"_s, u"2 Нет связи"_s, u"1 Нет связи"_s, u"1 Нет связи"_s, u"1 Нет связи"_s}},
        {"folded",
         [](EventQuery &q) { q.fold = true; },
         {u"1 Авария ×2"_s, u"1 Задание Т 23°"_s, u"1 Задание Т 22°"_s, u"1 Связь установл."_s,
          u"1 Нет связи"_s, u"2 Нет связи"_s, u"1 Нет связи ×3"_s}},
        // Within one unit the other unit's line no longer breaks the run.
        {"folded, one unit",
         [](EventQuery &q) {
             q.unit = 1;
             q.fold = true;
         },
         {u"1 Авария ×2"_s, u"1 Задание Т 23°"_s, u"1 Задание Т 22°"_s, u"1 Связь установл."_s,
          u"1 Нет связи ×4"_s}},
        {"folded, searched",
         [](EventQuery &q) {
             // The search is upper case and still matches the message of only one alarm. That
             // alarm then stands alone even with folding on.
             q.text = u"ФИЛЬТР"_s;
             q.fold = true;
         },
         {u"1 Авария"_s}},
        {"folded, by count",
         [](EventQuery &q) {
             q.fold = true;
             // Runs are ordered by their count, and runs with equal counts keep newest-first
             // order.
             q.sortColumn = EventQuery::kCountColumn;
         },
         {u"1 Нет связи ×3"_s, u"1 Авария ×2"_s, u"1 Задание Т 23°"_s, u"1 Задание Т 22°"_s,
          u"1 Связь установл."_s, u"1 Нет связи"_s, u"2 Нет связи"_s}},
        {"by event text, ascending",
         [](EventQuery &q) {
             q.kind = HistKind::State;
             // Column 3 is the event text, so with ascending order the line ending 22° comes
             // before the one ending 23°.
             q.sortColumn = 3;
             q.ascending = true;
         },
         {u"1 Задание Т 22°"_s, u"1 Задание Т 23°"_s}},
        {"by unit, ties newest first",
         [](EventQuery &q) {
             q.kind = HistKind::Link;
             // Column 2 is the unit, sorted descending, so unit 2's line comes first and the unit
             // 1 lines follow newest first.
             q.sortColumn = 2;
         },
         {u"2 Нет связи"_s, u"1 Связь установл."_s, u"1 Нет связи"_s, u"1 Нет связи"_s, u"1 Нет связи"_s,
          u"1 Нет связи"_s}},
        {"oldest first",
         [](EventQuery &q) {
             q.kind = HistKind::Alarm;
             q.ascending = true;
         },
         {u"1 Авария"_s, u"1 Авария"_s}},
    };
    for (const auto &r : rows) {
        // Each row starts from a default query, so one row's settings do not carry into the next.
        EventQuery q;
        r.set(q);
        EXPECT_EQ(texts(q), r.shown) << r.name;
    }
}

TEST_F(EventQueryTest, OldEventsGoInSmallStepsAfterTheDaysKept)
{
    // There are 200 days of 5 events each, spaced a minute apart and going back from kNow one day
    // per step.
    for (int day = 0; day < 200; ++day)
        for (int k = 0; k < 5; ++k)
            add(3, -day * 24 * 60 + k, 1, u"Включено"_s);
    log.flush();
    ASSERT_EQ(log.count(), 1000);
    // Trends kept 30 days: events still 92.
    const qint64 now = kNow.toMSecsSinceEpoch() + 60 * 60 * 1000;
    // The trends are kept for 30 days, and the log keeps its events for 92. A single tick removes
    // at most kPruneBatch rows.
    log.tick(now, 30);
    EXPECT_EQ(log.count(), 1000 - EventLog::kPruneBatch);
    for (int t = 0; t < 5; ++t)
        log.tick(now + t * 700, 30);
    // Days 0 to 91 remain, which is 92 days of 5 events each. The cutoff is one hour later than
    // kNow less 92 days, so day 92 falls just outside it.
    EXPECT_EQ(log.count(), 92 * 5);
    // A trend retention longer than 92 days is used as given.
    EXPECT_EQ(EventLog::daysKept(400), 400);
}

} // namespace
