#pragma once

#include <QString>
#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <memory>
#include <vector>

class QSqlError;
class QSqlQuery;

namespace kvu {

class TrendCheck;

// One unit's values at one sample time.
struct TrendSample
{
    qint64 timeMs = 0; // UTC, milliseconds since the epoch
    int unit = 0;
    int temper = 0;
    int target = 0;
    std::optional<int> humidity; // empty when the unit has no humidity sensor
    int speed = 0;
    bool on = false;
    bool alarm = false;
    // The recording interval in force when the sample was taken; 0 in rows recorded before the
    // interval was kept with each sample.
    qint64 intervalMs = 0;

    bool operator==(const TrendSample &) const = default;
};

// How finely a span is read: the raw samples, or one summary per hour or per (local) day.
enum class TrendResolution { Raw, Hour, Day };

// The resolution that gives about one point per pixel (at most a few) for a span drawn pixels wide,
// counting raw samples at the shortest recording interval (a minute): raw for hours and days, hourly for
// weeks and months, daily for years.
TrendResolution chooseTrendResolution(qint64 spanMs, int pixels);

// The hour (UTC) or local day that holds ms, as first millisecond and first millisecond after; for Raw,
// the millisecond itself.
std::pair<qint64, qint64> trendBucket(TrendResolution resolution, qint64 ms);

// The minimum, maximum, sum and count of one value over a rollup's samples that have it.
struct TrendStat
{
    int count = 0;
    qint64 min = 0;
    qint64 max = 0;
    qint64 sum = 0;
    double mean() const { return count > 0 ? double(sum) / count : 0.0; }
    void add(qint64 v)
    {
        min = count == 0 ? v : std::min(min, v);
        max = count == 0 ? v : std::max(max, v);
        sum += v;
        ++count;
    }
    bool operator==(const TrendStat &) const = default;
};

// One unit's samples over an hour or a local day, summarised.
struct TrendRollup
{
    qint64 startMs = 0; // the first millisecond of the hour or day
    qint64 endMs = 0;   // the first millisecond after it
    int unit = 0;
    int count = 0; // samples
    // Temperature, set-point, humidity and fan speed, in the order of TrendMeasure.
    std::array<TrendStat, 4> stats;
    int onCount = 0;    // samples with the unit on
    int alarmCount = 0; // samples with an alarm
    bool operator==(const TrendRollup &) const = default;
};

// The trend database: a SQLite file with one row per unit per sample, and next to the samples their
// summaries per hour and per day (written in the same transaction). WAL journal with synchronous=FULL,
// so a sample is on the disk once append() returns and a killed process or a power cut never leaves a
// damaged file. Not thread-safe: use it from the thread that opened it (its check of the whole file
// runs in a thread of its own, with a connection of its own).
class TrendStore
{
public:
    // 2: each sample keeps its recording interval; hourly and daily rollups.
    static constexpr int kSchemaVersion = 2;
    // Marks the file as this program's ("KVUT"); any other SQLite file at the name is left alone.
    static constexpr qint64 kApplicationId = 0x4B565554;
    static constexpr int kAllUnits = 0;
    static constexpr int kMaxUnit = 5;

    // Whether open() has the whole file read through to find damage (the writer does; a reader that only
    // looks at a span relies on its queries reporting damage). The check runs in a worker thread: the
    // file is in use at once, and damage found is taken in by pollCheck().
    enum class Check { Quick, None };

    explicit TrendStore(QString path);
    ~TrendStore();
    TrendStore(const TrendStore &) = delete;
    TrendStore &operator=(const TrendStore &) = delete;

    const QString &path() const { return path_; }
    // The name of the store's database connection, for code that shares the file on this thread.
    QString connectionName() const { return connection_; }

    // Opens (and on first use creates) the file. A file that is not this program's trend file is
    // refused without a byte changed; a file of this program made before the mark is adopted, and one
    // of the first version is brought to this one. A file that cannot be read whole is refused and
    // marked damaged. False with lastError() set on failure.
    bool open(Check check = Check::Quick);
    bool isOpen() const;
    // Closes the file; a check still running is interrupted and waited for (a few milliseconds).
    void close();

    // Whether the check of the file opened last still runs (or its outcome was not taken in yet).
    bool checking() const;
    // Whether the check is reading the file at this moment.
    bool checkRunning() const;
    // Takes in the outcome of a finished check, on the store's thread: damage found marks the file
    // damaged. Cheap; does nothing while the check runs.
    void pollCheck();
    // Waits at most timeoutMs for the check to end, then takes in its outcome; false on time-out.
    bool waitForCheck(int timeoutMs);

    // Whether a read found the file damaged: a corrupt page, a file that is no database any more, or a
    // query that failed half-way. Once damaged, nothing more is written; the owner sets the file aside.
    bool damaged() const { return damaged_; }
    void markDamaged(const QString &why);
    // After the owner set a damaged file aside: the same object opens a new file at the same path.
    void clearDamage();

    // Stores all rows of one sample, and their share of the rollups, in one transaction: either every
    // row is kept or none.
    bool append(const std::vector<TrendSample> &rows);
    // Stores only the rows' share of the rollups, as if the rows had been recorded and since pruned
    // (for the tool that makes long simulated histories).
    bool appendRollupsOnly(const std::vector<TrendSample> &rows);
    // Rows of one unit (or kAllUnits) with fromMs <= time <= toMs, by unit and then by time; rows of a
    // unit number outside 1..kMaxUnit are skipped. A read error marks the file damaged.
    std::vector<TrendSample> samples(int unit, qint64 fromMs, qint64 toMs);
    // The rollups (Hour or Day) of one unit (or kAllUnits) that start within fromMs..toMs, by unit and
    // then by time.
    std::vector<TrendRollup> rollups(TrendResolution resolution, int unit, qint64 fromMs, qint64 toMs);
    // The earliest time the file holds anything for, raw or summarised; empty when it holds nothing.
    std::optional<qint64> firstTime();

    // Deletes rows older than beforeMs, at most limit of them when limit > 0; gives the number
    // deleted, or -1 on failure.
    int pruneBefore(qint64 beforeMs, int limit = 0);
    // Deletes rollups that start before beforeMs, at most limit of them when limit > 0; the number
    // deleted, or -1.
    int pruneRollupsBefore(qint64 beforeMs, int limit = 0);
    // The number of calendar days (local time) that have rows older than beforeMs; -1 on failure.
    // Costs one index seek per such day, however many rows each day holds.
    int daysBefore(qint64 beforeMs);

    // Whether raw rows from before the rollups were kept still wait to be summarised.
    bool rollupsPending();
    // Summarises at most limit such rows in one transaction; the number done (0 once none are left),
    // or -1 on failure.
    int buildRollupsStep(int limit);

    // The last failure, in words; and whether it was the disk (or the size limit) running full.
    const QString &lastError() const { return lastError_; }
    bool lastErrorWasFull() const { return lastErrorFull_; }

    // Caps the file at this many pages (of 4 KiB); beyond it writes fail as on a full disk.
    bool setMaxPages(int pages);

private:
    enum class Ownership { New, Ours, Version1, Earlier, Refused, Damaged };
    Ownership ownership();
    bool exec(const QString &sql);
    void fail(const QString &what, const QSqlError &error);
    // Records a failed query; a read error in it marks the file damaged. midway: rows were read before.
    void failRead(const QString &what, const QSqlQuery &q, bool midway);
    bool addRollups(const std::vector<TrendSample> &rows);
    bool migrate(bool adopt);
    void startCheck();
    void stopCheck();

    QString path_;
    QString connection_;
    QString lastError_;
    bool lastErrorFull_ = false;
    bool damaged_ = false;
    std::unique_ptr<TrendCheck> check_;
};

} // namespace kvu
