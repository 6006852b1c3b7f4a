/*
 * Tests TrendStore, which keeps per-unit trend samples in an SQLite file, through its public
 * calls. The tests cover opening new, earlier and unusable files; appending and reading rows by
 * unit and time range; pruning in batches; counting local days; a full file; a writer killed
 * mid-write; hour and day rollups; choosing a resolution; and damage detection. The helpers open
 * their own named QSqlDatabase connections so they can build or inspect a file apart from the
 * store. Each test works in its own QTemporaryDir, so no file carries over from one test to the
 * next.
 */
#include "trend/TrendStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <map>

using namespace Qt::StringLiterals;
using namespace kvu;

namespace {

// Builds a sample whose values follow from the unit alone, so expected rows can be rebuilt for
// comparison. The fields are given in the order the struct declares them. For example, row(1000,
// 2) has temper 22, target 22, humidity 40, speed 3, on true and alarm true, because only unit 2
// sets alarm.
TrendSample row(qint64 t, int unit, std::optional<int> humidity = 40)
{
    return TrendSample{t, unit, 20 + unit, 22, humidity, 3, true, unit == 2};
}

// Runs statements on a database file through a connection of its own.
void sqlOn(const QString &path, const QStringList &statements)
{
    {
        // The inner scope destroys the database handle and the query before removeDatabase runs.
        // Qt warns, and keeps the connection, if a named connection is removed while a handle to
        // it still exists.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"kvu-trend-make"_s);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const QString &sql : statements)
            ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    }
    QSqlDatabase::removeDatabase(u"kvu-trend-make"_s);
}

qint64 pragmaOf(const QString &path, const QString &name)
{
    qint64 value = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"kvu-trend-pragma"_s);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(u"PRAGMA "_s + name) && q.next())
                value = q.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase(u"kvu-trend-pragma"_s);
    return value;
}

// A new file must get the store's application_id. A version-1 file that has the table but no mark
// must still open, keep its rows and be given the mark.
TEST(TrendStore, NewFileIsMarkedAndAFileFromBeforeTheMarkIsAdopted)
{
    QTemporaryDir dir;
    const QString fresh = dir.filePath(u"fresh.sqlite"_s);
    {
        TrendStore db(fresh);
        ASSERT_TRUE(db.open()) << db.lastError().toStdString();
    }
    EXPECT_EQ(pragmaOf(fresh, u"application_id"_s), TrendStore::kApplicationId);

    // A file as earlier versions of the program made it: our table, version 1, no mark.
    const QString earlier = dir.filePath(u"earlier.sqlite"_s);
    sqlOn(earlier,
          {u"CREATE TABLE sample (time_ms INTEGER NOT NULL, unit INTEGER NOT NULL, "
           "temper INTEGER NOT NULL, target INTEGER NOT NULL, humidity INTEGER, "
           "speed INTEGER NOT NULL, is_on INTEGER NOT NULL, alarm INTEGER NOT NULL)"_s,
           u"CREATE INDEX sample_unit_time ON sample (unit, time_ms)"_s,
           u"INSERT INTO sample VALUES (1000, 1, 21, 22, 40, 3, 1, 0)"_s, u"PRAGMA user_version=1"_s});
    {
        TrendStore db(earlier);
        ASSERT_TRUE(db.open()) << db.lastError().toStdString();
        // The inserted row (1000, 1, 21, 22, 40, 3, 1, 0) equals row(1000, 1): temper 20+1, target
        // 22, humidity 40, speed 3, on, and no alarm because the unit is not 2.
        EXPECT_EQ(db.samples(TrendStore::kAllUnits, 0, 5000), (std::vector{row(1000, 1)}));
    }
    EXPECT_EQ(pragmaOf(earlier, u"application_id"_s), TrendStore::kApplicationId);
}

// Appending rows for units 0, 6 and -3 does not fail the batch, but only the rows of units 1 and 5
// can be read back, so the others are not kept.
TEST(TrendStore, RowsOfNoUnitAndOldRowsInBatches)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"trends.sqlite"_s);
    TrendStore db(path);
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.append({row(1000, 0), row(1000, 1), row(1000, 6), row(1000, -3), row(1000, 5)}));
    EXPECT_EQ(db.samples(TrendStore::kAllUnits, 0, 5000), (std::vector{row(1000, 1), row(1000, 5)}));
    EXPECT_TRUE(db.samples(6, 0, 5000).empty());

    // Twenty-five rows at times 2000 to 2024, with units cycling 1, 2, 3, 4, 5.
    std::vector<TrendSample> many;
    for (int i = 0; i < 25; ++i)
        many.push_back(row(2000 + i, 1 + i % 5));
    ASSERT_TRUE(db.append(many));
    // Rows before 2020: the five of time 1000 and twenty of the later ones.
    EXPECT_EQ(db.pruneBefore(2020, 10), 10);
    // The second argument caps how many rows one call deletes. The 25 older rows go 10, 10, 5, and
    // then 0 once none are left. The five rows at 2020 to 2024 stay, because the limit itself is
    // not older.
    EXPECT_EQ(db.pruneBefore(2020, 10), 10);
    EXPECT_EQ(db.pruneBefore(2020, 10), 5);
    EXPECT_EQ(db.pruneBefore(2020, 10), 0);
    EXPECT_EQ(db.samples(TrendStore::kAllUnits, 0, 5000).size(), 5u);
}

// daysBefore gives -1 before open and 0 for an empty store. Otherwise it counts distinct local
// dates that hold a row strictly older than its argument.
TEST(TrendStore, DaysBeforeCountsLocalCalendarDaysWithRowsOlderThanTheLimit)
{
    QTemporaryDir dir;
    TrendStore db(dir.filePath(u"trends.sqlite"_s));
    EXPECT_EQ(db.daysBefore(0), -1); // not open
    ASSERT_TRUE(db.open());
    // Times are built in local time, so the day boundaries the test relies on are local midnights.
    const auto at = [](int day, int hour, int minute = 0) {
        return QDateTime(QDate(2026, 3, day), QTime(hour, minute)).toMSecsSinceEpoch();
    };
    EXPECT_EQ(db.daysBefore(at(31, 0)), 0); // empty
    // The 2nd just before and the 3rd just after local midnight, many rows on the 5th, none on the 4th,
    // and the 7th.
    std::vector<TrendSample> rows{row(at(2, 23, 59), 1), row(at(3, 0, 0), 1), row(at(7, 8), 1)};
    // The 600 rows, two minutes apart from midnight of the 5th, end 19 h 58 min later, so all of
    // them fall on the 5th and count as one day.
    for (int m = 0; m < 600; ++m)
        rows.push_back(row(at(5, 0) + m * 120'000, 1 + m % 5));
    ASSERT_TRUE(db.append(rows));
    struct Case
    {
        qint64 before;
        int days;
    };
    // Tracing at(5, 10): the rows on the 2nd, the 3rd and the early part of the 5th are older,
    // which gives 3. At at(7, 8) the row on the 7th sits exactly at the limit and is not counted,
    // so the answer stays 3. At at(31, 0) it is counted, which gives 4.
    const Case cases[] = {
        {at(2, 23, 59), 0},                     // the limit itself is not older
        {at(2, 23, 59) + 1, 1}, {at(3, 12), 2}, // the 2nd and the 3rd
        {at(5, 10), 3},                         // part of the 5th is enough
        {at(7, 8), 3},          {at(31, 0), 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QDateTime::fromMSecsSinceEpoch(c.before).toString(Qt::ISODate).toStdString());
        EXPECT_EQ(db.daysBefore(c.before), c.days);
    }
}

// The rows are written by one store object and read by a second one opened on the same path, so
// they must come from the file rather than from memory.
TEST(TrendStore, KeepsRowsAcrossReopenAndReadsThemByUnitAndRange)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"trends.sqlite"_s);
    {
        TrendStore db(path);
        ASSERT_TRUE(db.open()) << db.lastError().toStdString();
        ASSERT_TRUE(db.append({row(1000, 1), row(1000, 2, std::nullopt), row(1000, 3)}));
        ASSERT_TRUE(db.append({row(2000, 1), row(2000, 2, std::nullopt)}));
        ASSERT_TRUE(db.append({row(3000, 1)}));
    }
    TrendStore db(path);
    ASSERT_TRUE(db.open());
    // A null humidity must read back as std::nullopt, not as 0.
    EXPECT_EQ(db.samples(2, 0, 5000), (std::vector{row(1000, 2, std::nullopt), row(2000, 2, std::nullopt)}));
    // Both ends of the range are inclusive: 2000 to 3000 returns the rows at both times.
    EXPECT_EQ(db.samples(1, 2000, 3000), (std::vector{row(2000, 1), row(3000, 1)}));
    // Rows with the same time come back in unit order, as the vector comparison requires.
    EXPECT_EQ(db.samples(TrendStore::kAllUnits, 0, 1500),
              (std::vector{row(1000, 1), row(1000, 2, std::nullopt), row(1000, 3)}));

    // The three rows at time 1000 are older than 2000 and are deleted. The rows at 2000 (two of
    // them) and 3000 remain.
    EXPECT_EQ(db.pruneBefore(2000), 3);
    EXPECT_EQ(db.samples(TrendStore::kAllUnits, 0, 5000).size(), 3u);

    {
        QSqlDatabase check = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"kvu-trend-check"_s);
        check.setDatabaseName(path);
        ASSERT_TRUE(check.open());
        QSqlQuery pragma(check);
        ASSERT_TRUE(pragma.exec(u"PRAGMA journal_mode"_s) && pragma.next());
        EXPECT_EQ(pragma.value(0).toString(), u"wal"_s);
        ASSERT_TRUE(pragma.exec(u"PRAGMA user_version"_s) && pragma.next());
        EXPECT_EQ(pragma.value(0).toInt(), TrendStore::kSchemaVersion);
    }
    QSqlDatabase::removeDatabase(u"kvu-trend-check"_s);
}

// Returns an empty array when the path is missing or is a directory, so cases without a regular
// file still give a before/after pair to compare.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return QFileInfo(path).isFile() && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Files that must be refused with a reason, never silently replaced or written into.
TEST(TrendStore, RefusesWhatItCannotUse)
{
    // Each case names a file situation, the path it lives at, and a function that prepares that
    // path before the store tries to open it.
    struct Case
    {
        const char *name;
        QString relPath;
        std::function<void(const QString &)> make;
    };
    const std::vector<Case> cases = {
        {"a folder in its place", u"trends.sqlite"_s,
         [](const QString &p) {
             // A directory stands where the file should be.
             QDir().mkpath(p);
         }},
        {"not a database", u"trends.sqlite"_s,
         [](const QString &p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // 8192 bytes of text with no SQLite header.
             f.write(QByteArray(8192, 'x'));
         }},
        {"a later schema", u"trends.sqlite"_s,
         [](const QString &p) {
             {
                 QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"kvu-trend-later"_s);
                 db.setDatabaseName(p);
                 ASSERT_TRUE(db.open());
                 // An otherwise empty database whose user_version is above any version the store
                 // accepts; the result of exec is not checked.
                 QSqlQuery(db).exec(u"PRAGMA user_version=99"_s);
             }
             QSqlDatabase::removeDatabase(u"kvu-trend-later"_s);
         }},
        {"another program's database", u"trends.sqlite"_s,
         [](const QString &p) {
             // A database with a foreign table and no application_id.
             sqlOn(p, {u"CREATE TABLE contacts (name TEXT)"_s, u"INSERT INTO contacts VALUES ('a')"_s});
         }},
        {"another program's table named like ours", u"trends.sqlite"_s,
         [](const QString &p) {
             // A table named sample but a different application_id, so a matching table name alone
             // is not enough.
             sqlOn(p, {u"CREATE TABLE sample (x INTEGER)"_s, u"PRAGMA application_id=1234"_s,
                       u"PRAGMA user_version=1"_s});
         }},
        {"a later version of ours", u"trends.sqlite"_s,
         [](const QString &p) {
             // The store's own application_id with a schema version one past kSchemaVersion.
             sqlOn(p, {u"CREATE TABLE sample (x INTEGER)"_s,
                       u"PRAGMA application_id=%1"_s.arg(TrendStore::kApplicationId),
                       u"PRAGMA user_version=%1"_s.arg(TrendStore::kSchemaVersion + 1)});
         }},
        {"a folder that does not exist", u"missing/deeper/trends.sqlite"_s,
         [](const QString &) {
         }},
    };
    // For every case, open must fail with a reason, the store must stay closed, and append must be
    // refused. The file bytes must be unchanged, and for the missing-folder case they must stay
    // empty.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(c.relPath);
        // Each case gets a fresh temporary directory, so the file left by one case never becomes
        // the input of the next.
        c.make(path);
        const QByteArray before = fileBytes(path);
        TrendStore db(path);
        EXPECT_FALSE(db.open());
        EXPECT_FALSE(db.isOpen());
        EXPECT_FALSE(db.lastError().isEmpty());
        EXPECT_FALSE(db.append({row(1000, 1)}));
        EXPECT_EQ(fileBytes(path), before);
    }
}

// setMaxPages(4) caps the file so that 2000 rows cannot fit, while the two rows written before the
// cap stay readable.
TEST(TrendStore, FullFileKeepsEarlierSamplesWholeAndWritesAgainOnceThereIsRoom)
{
    QTemporaryDir dir;
    TrendStore db(dir.filePath(u"trends.sqlite"_s));
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.append({row(1000, 1), row(1000, 2)}));
    ASSERT_TRUE(db.setMaxPages(4));
    std::vector<TrendSample> big;
    for (int i = 0; i < 2000; ++i)
        big.push_back(row(2000 + i, 1 + i % 5));
    // The whole batch is refused: the count stays at 2, not 2 plus some part of the batch.
    EXPECT_FALSE(db.append(big));
    EXPECT_TRUE(db.lastErrorWasFull()) << db.lastError().toStdString();
    // Nothing of the refused sample is kept.
    EXPECT_EQ(db.samples(TrendStore::kAllUnits, 0, 1'000'000).size(), 2u);
    // Once the cap is raised, the same batch goes in whole: 2 + 2000 = 2002 rows.
    ASSERT_TRUE(db.setMaxPages(1'000'000));
    EXPECT_TRUE(db.append(big));
    EXPECT_EQ(db.samples(TrendStore::kAllUnits, 0, 1'000'000).size(), 2002u);
}

// A writer killed with SIGKILL in the middle of its work leaves a file that opens and holds every
// sample it had reported committed, each one whole.
TEST(TrendStore, KilledWriterLeavesEverySampleUpToTheLast)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"trends.sqlite"_s);
    QProcess writer;
    writer.start(QStringLiteral(KVU_TREND_FILL),
                 {u"--db"_s, path, u"--live"_s, u"0"_s, u"--end"_s, u"2026-03-01T00:00"_s});
    ASSERT_TRUE(writer.waitForStarted(10000));
    qint64 committed = 0;
    qint64 lastTime = 0;
    QByteArray pending;
    // The test reads progress until 40 commits are reported, then kills the writer while it is
    // still writing.
    while (committed < 40) {
        ASSERT_TRUE(writer.waitForReadyRead(10000)) << "no progress from the writer";
        pending += writer.readAllStandardOutput();
        qsizetype nl;
        // Output arrives in chunks that can split a line, so pending keeps any unfinished tail
        // until its newline arrives.
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> f = pending.left(nl).split(' ');
            pending.remove(0, nl + 1);
            // Any line that is not a commit report fails the test and prints the line.
            ASSERT_EQ(f.value(0), "committed") << f.join(' ').toStdString();
            committed = f.value(1).toLongLong();
            lastTime = f.value(2).toLongLong();
        }
    }
    ::kill(pid_t(writer.processId()), SIGKILL);
    // A process ended by SIGKILL must be reported by QProcess as a crash, not as a normal exit.
    ASSERT_TRUE(writer.waitForFinished(10000));
    EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);

    TrendStore db(path);
    ASSERT_TRUE(db.open()) << db.lastError().toStdString();
    const std::vector<TrendSample> rows =
        db.samples(TrendStore::kAllUnits, 0, std::numeric_limits<qint64>::max());
    std::map<qint64, int> perTime;
    for (const TrendSample &s : rows)
        ++perTime[s.timeMs];
    // Every reported commit must have left its own time value in the file, so there are at least
    // as many distinct times as commits.
    ASSERT_GE(qint64(perTime.size()), committed);
    EXPECT_TRUE(perTime.contains(lastTime));
    for (const auto &[t, n] : perTime) {
        SCOPED_TRACE(t);
        // Unit 2's simulated link may be down; every other unit is in every sample.
        EXPECT_GE(n, 4);
    }
}

} // namespace

namespace {

// The same version-1 table layout as the earlier-file case, reused to build an old file holding
// many rows.
const QString kVersion1Table = u"CREATE TABLE sample (time_ms INTEGER NOT NULL, unit INTEGER NOT NULL, "
                               "temper INTEGER NOT NULL, target INTEGER NOT NULL, humidity INTEGER, "
                               "speed INTEGER NOT NULL, is_on INTEGER NOT NULL, alarm INTEGER NOT NULL)"_s;

// Runs the body with the local time of Berlin, where 29.03.2026 has 23 hours.
class BerlinTime
{
public:
    // Saves TZ and whether it was set at all, then switches the process to Berlin time. tzset
    // makes the C library re-read TZ, which local-time conversions depend on.
    BerlinTime() : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
    // Puts TZ back as it was, or removes it if it was unset before, and calls tzset again so later
    // tests see the original zone.
    ~BerlinTime()
    {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    // The earlier TZ value; it is only meaningful when had_ is true.
    QByteArray old_;
    bool had_;
};

// The rollups of rows summed up here, the plain way: by UTC hour or local day, unit by unit.
std::vector<TrendRollup> expectedRollups(const std::vector<TrendSample> &rows, TrendResolution res,
                                         qint64 from, qint64 to)
{
    // Keyed by unit, then bucket start, so the map's order yields rollups sorted by unit first and
    // by start within a unit, the order the store is expected to return.
    std::map<std::pair<int, qint64>, TrendRollup> sums;
    for (const TrendSample &s : rows) {
        qint64 start = 0, end = 0;
        if (res == TrendResolution::Hour) {
            // Integer division floors to the UTC hour. For example, 7,500,000 ms becomes start
            // 7,200,000 and end 10,800,000.
            start = s.timeMs / 3600000 * 3600000;
            end = start + 3600000;
        } else {
            // Day buckets run from one local midnight to the next, so their length follows the
            // zone: 29.03.2026 in Berlin lasts 23 h.
            const QDate d = QDateTime::fromMSecsSinceEpoch(s.timeMs).date();
            start = d.startOfDay().toMSecsSinceEpoch();
            end = d.addDays(1).startOfDay().toMSecsSinceEpoch();
        }
        // A bucket belongs to the range when its start lies within from..to inclusive, whatever
        // its end.
        if (start < from || start > to)
            continue;
        TrendRollup &r = sums[{s.unit, start}];
        r.startMs = start;
        r.endMs = end;
        r.unit = s.unit;
        ++r.count;
        // The stats are kept in the order temper, target, humidity, speed. A missing humidity
        // still adds to the rollup count but not to stats[2].
        const std::optional<int> values[4] = {s.temper, s.target, s.humidity, s.speed};
        for (int k = 0; k < 4; ++k) {
            if (!values[k])
                continue;
            TrendStat &st = r.stats[std::size_t(k)];
            // The first value seeds min and max, so the initial values of an empty stat never
            // affect the result.
            st.min = st.count == 0 ? *values[k] : std::min<qint64>(st.min, *values[k]);
            st.max = st.count == 0 ? *values[k] : std::max<qint64>(st.max, *values[k]);
            st.sum += *values[k];
            ++st.count;
        }
        r.onCount += s.on;
        r.alarmCount += s.alarm;
    }
    std::vector<TrendRollup> out;
    for (const auto &[key, r] : sums)
        out.push_back(r);
    return out;
}

} // namespace

// The same rows are fed to two stores, one appended batch by batch and one converted from a
// version-1 file. Both must yield exactly the rollups computed by expectedRollups.
TEST(TrendStore, RollupsEqualTheRawRowsTheySummariseWhetherWrittenAsTheyCameOrBuiltLater)
{
    BerlinTime berlin;
    // Three units every minute from 27.03 to 31.03.2026 (the clocks go forward on the 29th). Unit 2 has
    // no humidity sensor; unit 3 loses it for a while; values wander so that minima and maxima differ.
    const qint64 first = QDateTime(QDate(2026, 3, 27), QTime(22, 17)).toMSecsSinceEpoch();
    const qint64 last = QDateTime(QDate(2026, 3, 31), QTime(1, 43)).toMSecsSinceEpoch();
    std::vector<TrendSample> rows;
    // i counts minutes from the first sample. The values cycle at different periods: temper over
    // 9, humidity over 13, speed over 4, and target every 300 minutes. On holds for 40 of every 50
    // minutes and alarm for 5 of every 97, so sums, minima and maxima differ between buckets.
    for (qint64 t = first, i = 0; t <= last; t += 60000, ++i) {
        for (int unit = 1; unit <= 3; ++unit) {
            TrendSample s{t,
                          unit,
                          int(18 + (i * 7 + unit) % 9),
                          22 + int(i / 300 % 2),
                          40 + int(i % 13),
                          int(i % 4),
                          i % 50 < 40,
                          i % 97 < 5};
            // Unit 2 never has humidity; unit 3 lacks it for 200 of every 1000 minutes.
            if (unit == 2 || (unit == 3 && i % 1000 < 200))
                s.humidity.reset();
            s.intervalMs = 60000;
            rows.push_back(s);
        }
    }
    QTemporaryDir dir;
    // As recorded, a batch at a time (of 50 minutes, so that batches and hours do not line up).
    TrendStore live(dir.filePath(u"live.sqlite"_s));
    ASSERT_TRUE(live.open());
    // 150 rows are 50 minutes of three units. The last batch is cut short by std::min, so
    // rows.size() need not be a multiple of 150.
    for (std::size_t i = 0; i < rows.size(); i += 150)
        ASSERT_TRUE(live.append({rows.begin() + std::ptrdiff_t(i),
                                 rows.begin() + std::ptrdiff_t(std::min(i + 150, rows.size()))}));
    // A file of the first version with the same rows, brought up to date and summarised step by step.
    const QString oldPath = dir.filePath(u"old.sqlite"_s);
    // The version-1 file is written with the store's application_id and user_version 1, and all
    // inserts go in one transaction.
    QStringList make = {kVersion1Table, u"CREATE INDEX sample_unit_time ON sample (unit, time_ms)"_s,
                        u"PRAGMA application_id=%1"_s.arg(TrendStore::kApplicationId),
                        u"PRAGMA user_version=1"_s, u"BEGIN"_s};
    for (const TrendSample &s : rows)
        make << u"INSERT INTO sample VALUES (%1, %2, %3, %4, %5, %6, %7, %8)"_s.arg(s.timeMs)
                    .arg(s.unit)
                    .arg(s.temper)
                    .arg(s.target)
                    .arg(s.humidity ? QString::number(*s.humidity) : u"NULL"_s)
                    .arg(s.speed)
                    .arg(int(s.on))
                    .arg(int(s.alarm));
    make << u"COMMIT"_s;
    sqlOn(oldPath, make);
    TrendStore old(oldPath);
    ASSERT_TRUE(old.open()) << old.lastError().toStdString();
    // Opening the file raises user_version to kSchemaVersion and leaves the rollups to be built
    // afterwards, step by step.
    EXPECT_EQ(pragmaOf(oldPath, u"user_version"_s), TrendStore::kSchemaVersion);
    EXPECT_TRUE(old.rollupsPending());
    int steps = 0;
    // Each step reports how much it did, never more than the 100 asked for. The step count must be
    // at least the number of rows divided by 100, so each step covers at most 100 raw rows.
    for (int done = 0; (done = old.buildRollupsStep(100)) > 0; ++steps)
        ASSERT_LE(done, 100);
    EXPECT_GE(steps, int(rows.size() / 100));
    EXPECT_FALSE(old.rollupsPending());
    EXPECT_EQ(old.buildRollupsStep(100), 0);
    // Old rows keep no interval; the chart judges them by their step.
    EXPECT_EQ(old.samples(1, first, first).at(0).intervalMs, 0);

    struct Span
    {
        const char *name;
        TrendResolution res;
        QDateTime from, to;
    };
    // The spans include a first hour that starts before the first sample (22:00 against 22:17),
    // hours across the spring clock change, the 23-hour day, and ranges reaching beyond the data
    // on both sides.
    const std::vector<Span> spans = {
        {"the partial first hour", TrendResolution::Hour, QDateTime(QDate(2026, 3, 27), QTime(22, 0)),
         QDateTime(QDate(2026, 3, 27), QTime(22, 0))},
        {"hours across the clock change", TrendResolution::Hour, QDateTime(QDate(2026, 3, 29), QTime(0, 0)),
         QDateTime(QDate(2026, 3, 29), QTime(5, 0))},
        {"the day of 23 hours", TrendResolution::Day, QDateTime(QDate(2026, 3, 29), QTime(0, 0)),
         QDateTime(QDate(2026, 3, 29), QTime(0, 0))},
        {"every day, the partial first and last too", TrendResolution::Day,
         QDateTime(QDate(2026, 3, 20), QTime(0, 0)), QDateTime(QDate(2026, 4, 2), QTime(0, 0))},
        {"every hour", TrendResolution::Hour, QDateTime(QDate(2026, 3, 20), QTime(0, 0)),
         QDateTime(QDate(2026, 4, 2), QTime(0, 0))},
    };
    for (const Span &sp : spans) {
        SCOPED_TRACE(sp.name);
        const qint64 from = sp.from.toMSecsSinceEpoch();
        const qint64 to = sp.to.toMSecsSinceEpoch();
        const std::vector<TrendRollup> expected = expectedRollups(rows, sp.res, from, to);
        ASSERT_FALSE(expected.empty());
        // Both stores must match the plain sums in every field and in order.
        EXPECT_EQ(live.rollups(sp.res, TrendStore::kAllUnits, from, to), expected);
        EXPECT_EQ(old.rollups(sp.res, TrendStore::kAllUnits, from, to), expected);
    }
    // The first day's rollup starts at its midnight, before the first sample.
    EXPECT_EQ(live.firstTime(), QDateTime(QDate(2026, 3, 27), QTime(0, 0)).toMSecsSinceEpoch());
    // Unit 2 on the 29th: one sample a minute over 23 hours gives 23 × 60 = 1380 samples, and no
    // humidity values at all.
    const std::vector<TrendRollup> day29 =
        live.rollups(TrendResolution::Day, 2, QDateTime(QDate(2026, 3, 29), QTime(0, 0)).toMSecsSinceEpoch(),
                     QDateTime(QDate(2026, 3, 29), QTime(0, 0)).toMSecsSinceEpoch());
    ASSERT_EQ(day29.size(), 1u);
    EXPECT_EQ(day29[0].endMs - day29[0].startMs, 23 * 3600000LL);
    EXPECT_EQ(day29[0].count, 23 * 60);
    EXPECT_EQ(day29[0].stats[2].count, 0); // no humidity sensor

    // Rollups go by their own limit, a batch at a time.
    const qint64 cut = QDateTime(QDate(2026, 3, 29), QTime(0, 0)).toMSecsSinceEpoch();
    // before counts the hour and day rollups that start before cut, across all units.
    const std::size_t before = live.rollups(TrendResolution::Hour, TrendStore::kAllUnits, 0, cut - 1).size() +
                               live.rollups(TrendResolution::Day, TrendStore::kAllUnits, 0, cut - 1).size();
    // A first call limited to 10 removes exactly 10; a call with the default limit removes all the
    // rest.
    EXPECT_EQ(live.pruneRollupsBefore(cut, 10), 10);
    EXPECT_EQ(live.pruneRollupsBefore(cut), int(before) - 10);
    EXPECT_TRUE(live.rollups(TrendResolution::Hour, TrendStore::kAllUnits, 0, cut - 1).empty());
    EXPECT_EQ(live.firstTime(), first); // the raw rows are still there
    EXPECT_GT(live.pruneBefore(cut), 0);
    // After the raw rows before cut are pruned, the earliest remaining data starts at cut, since
    // the day rollup of the 29th begins at that midnight.
    EXPECT_EQ(live.firstTime(), cut);
}

// The table fixes the choice at these points for a given span and chart width. For example, 1 day
// over 1000 px is 86.4 s a pixel and stays Raw, while 7 days over 1000 px is 604.8 s a pixel and
// becomes Hour.
TEST(TrendStore, ResolutionGivesAboutAPointAPixel)
{
    constexpr qint64 hour = 3600000;
    const struct
    {
        qint64 span;
        int pixels;
        TrendResolution res;
    } cases[] = {
        {hour, 1000, TrendResolution::Raw},
        {24 * hour, 1000, TrendResolution::Raw},
        {2 * 24 * hour, 1000, TrendResolution::Raw},
        {7 * 24 * hour, 1000, TrendResolution::Hour},
        {31 * 24 * hour, 1000, TrendResolution::Hour},
        {92 * 24 * hour, 1000, TrendResolution::Hour},
        {365 * 24 * hour, 1000, TrendResolution::Day},
        {3650 * 24 * hour, 1000, TrendResolution::Day},
        // A narrow chart takes the coarser resolution sooner; a wide one later.
        {2 * 24 * hour, 300, TrendResolution::Hour},
        {5 * 24 * hour, 3000, TrendResolution::Raw},
    };
    for (const auto &c : cases)
        EXPECT_EQ(chooseTrendResolution(c.span, c.pixels), c.res)
            << c.span / hour << " h, " << c.pixels << " px";
}

namespace {

// A trend file of some pages, closed, whose pages from..to (counted from 1) are then overwritten.
QString damagedFile(const QString &path, int fromPage, int toPage)
{
    {
        // 3000 rows at 0 to 2,999,000 ms over three units fill more pages than toPage, which the
        // size check below confirms before any page is overwritten.
        TrendStore db(path);
        EXPECT_TRUE(db.open());
        std::vector<TrendSample> rows;
        for (int i = 0; i < 3000; ++i)
            rows.push_back(row(1000LL * i, 1 + i % 3));
        EXPECT_TRUE(db.append(rows));
    }
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadWrite));
    EXPECT_GT(f.size(), toPage * 4096);
    // Pages are counted from 1, so page n begins at byte (n - 1) × 4096. Pages 3 to 5 cover bytes
    // 8192 to 20479, which are overwritten with a single repeated byte.
    f.seek((fromPage - 1) * 4096LL);
    f.write(QByteArray((toPage - fromPage + 1) * 4096, '\x5a'));
    return path;
}

} // namespace

// The default open returns at once and checks the file beside normal use. A store opened with
// Check::None only notices the damage when a query runs into the broken pages.
TEST(TrendStore, DamagedFileIsFoundAtOpenAndByAQueryThatFailsHalfWay)
{
    QTemporaryDir dir;
    const QString path = damagedFile(dir.filePath(u"trends.sqlite"_s), 3, 5);
    const QByteArray bytes = fileBytes(path);
    {
        // The file is in use at once; its check, beside, finds the damage.
        TrendStore db(path);
        ASSERT_TRUE(db.open()) << db.lastError().toStdString();
        EXPECT_TRUE(db.checking());
        // waitForCheck blocks for up to 30 s until the background check ends. After that,
        // checking() is false and the result shows in damaged() and lastError().
        ASSERT_TRUE(db.waitForCheck(30'000));
        EXPECT_FALSE(db.checking());
        EXPECT_TRUE(db.damaged());
        EXPECT_FALSE(db.lastError().isEmpty());
        // A store marked damaged refuses new rows.
        EXPECT_FALSE(db.append({row(5'000'000, 1)}));
    }
    {
        // A reader that skips the check learns it from its query, not as an early end of the data.
        TrendStore db(path);
        ASSERT_TRUE(db.open(TrendStore::Check::None)) << db.lastError().toStdString();
        EXPECT_FALSE(db.damaged());
        // A read over the whole time range must reach the broken pages. It must mark the store
        // damaged rather than return what it read as if the data simply ended.
        db.samples(TrendStore::kAllUnits, 0, 1LL << 50);
        EXPECT_TRUE(db.damaged());
        EXPECT_FALSE(db.append({row(5'000'000, 1)}));
    }
    // Neither store wrote anything into the damaged file.
    EXPECT_EQ(fileBytes(path), bytes);

    // Whoever else reads the file (the event table) can mark it too.
    TrendStore fine(dir.filePath(u"fine.sqlite"_s));
    ASSERT_TRUE(fine.open());
    // markDamaged takes the caller's message as lastError word for word, and blocks appends even
    // on a file that is intact.
    fine.markDamaged(u"чтение событий: database disk image is malformed"_s);
    EXPECT_TRUE(fine.damaged());
    EXPECT_EQ(fine.lastError(), u"чтение событий: database disk image is malformed"_s);
    EXPECT_FALSE(fine.append({row(1000, 1)}));
}
