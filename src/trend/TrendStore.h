#pragma once

#include <QString>
#include <optional>

class QSqlError;
#include <vector>

namespace kvu {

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

    bool operator==(const TrendSample &) const = default;
};

// The trend database: a SQLite file with one row per unit per sample. WAL journal with
// synchronous=FULL, so a sample is on the disk once append() returns and a killed process or a
// power cut never leaves a damaged file. Not thread-safe: use it from the thread that opened it.
class TrendStore
{
public:
    static constexpr int kSchemaVersion = 1;
    // Marks the file as this program's ("KVUT"); any other SQLite file at the name is left alone.
    static constexpr qint64 kApplicationId = 0x4B565554;
    static constexpr int kAllUnits = 0;
    static constexpr int kMaxUnit = 5;

    explicit TrendStore(QString path);
    ~TrendStore();
    TrendStore(const TrendStore &) = delete;
    TrendStore &operator=(const TrendStore &) = delete;

    const QString &path() const { return path_; }
    // The name of the store's database connection, for code that shares the file on this thread.
    QString connectionName() const { return connection_; }

    // Opens (and on first use creates) the file. A file that is not this program's trend file is
    // refused without a byte changed; a file of this program made before the mark is adopted.
    // False with lastError() set on failure.
    bool open();
    bool isOpen() const;
    void close();

    // Stores all rows of one sample in one transaction: either every row is kept or none.
    bool append(const std::vector<TrendSample> &rows);
    // Rows of one unit (or kAllUnits) with fromMs <= time <= toMs, by unit and then by time; rows of a
    // unit number outside 1..kMaxUnit are skipped.
    std::vector<TrendSample> samples(int unit, qint64 fromMs, qint64 toMs);
    // Deletes rows older than beforeMs, at most limit of them when limit > 0; gives the number
    // deleted, or -1 on failure.
    int pruneBefore(qint64 beforeMs, int limit = 0);
    // The number of calendar days (local time) that have rows older than beforeMs; -1 on failure.
    // Costs one index seek per such day, however many rows each day holds.
    int daysBefore(qint64 beforeMs);

    // The last failure, in words; and whether it was the disk (or the size limit) running full.
    const QString &lastError() const { return lastError_; }
    bool lastErrorWasFull() const { return lastErrorFull_; }

    // Caps the file at this many pages (of 4 KiB); beyond it writes fail as on a full disk.
    bool setMaxPages(int pages);

private:
    enum class Ownership { New, Ours, Earlier, Refused };
    Ownership ownership();
    bool exec(const QString &sql);
    void fail(const QString &what, const QSqlError &error);

    QString path_;
    QString connection_;
    QString lastError_;
    bool lastErrorFull_ = false;
};

} // namespace kvu
