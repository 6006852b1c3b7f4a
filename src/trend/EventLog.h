#pragma once

#include "history/HistoryReader.h"
#include "trend/EventKind.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QSqlError;
class QThread;

namespace kvu {

class TrendStore;

// The chart's view of a history line; the code and the event text choose the kind.
EventKind EventKindOf(int code, QStringView text);

struct EventMark
{
    qint64 timeMs = 0; // UTC, milliseconds since the epoch
    int unit = 0;      // 0 for the program's own events
    EventKind kind = EventKind::Other;
    QString text;

    bool operator==(const EventMark &) const = default;
};

// A history line as the table keeps it.
struct EventRecord
{
    qint64 id = 0;
    HistRecord record;
};

// A stamp of a history line ("dd.MM.yy HH:mm:ss", the workstation's wall clock) as UTC milliseconds;
// nullopt when the line has no readable stamp.
std::optional<qint64> EventTimeMs(const HistRecord &record);

// What the viewer asks for: the filters of the history viewer, folding of repeats, and an order.
struct EventQuery
{
    int unit = 0;                 // 0: every unit and the program
    std::optional<HistKind> kind; // nullopt: every kind
    QDate from;                   // invalid: no lower bound
    QDate to;                     // invalid: no upper bound; inclusive
    QString text;                 // searched in every field, as the history filter does
    // Runs of the same event (same unit, code and text, one after the other in time) become one row.
    bool fold = false;
    // A column of the viewer: 0..11 the history line's fields, kNameColumn the unit's name,
    // kCountColumn the repeats; ties newest first.
    int sortColumn = 1;
    bool ascending = false;
    // The units' names by number, for sorting by name.
    QStringList unitNames;

    static constexpr int kNameColumn = kHistFields;
    static constexpr int kCountColumn = kHistFields + 1;
};

// One row of the viewer: a record's id and, when runs are folded, the length of its run (the newest
// line of the run stands for it).
struct EventListRow
{
    qint64 id = 0;
    qint32 count = 1;

    bool operator==(const EventListRow &) const = default;
};

struct EventQueryResult
{
    QList<EventListRow> rows;
    qint64 total = 0;  // lines in the table
    qint64 lastId = 0; // the newest id when the query ran
    QDate first;       // the dates of the oldest and the newest line in the table
    QDate last;
    QString error;
};

// What an import of history files did.
struct ImportOutcome
{
    int imported = 0;
    QString error;
    bool damaged = false;
};

// Runs a query on its own connection to the file at path: meant for a worker thread. The rows are
// ids and counts only (16 bytes a row), so months of events cost a few megabytes.
EventQueryResult QueryEvents(const QString &path, const EventQuery &query);

// Events with fromMs <= time <= toMs as EventLog::events() reads them, through the open connection
// named connection (a reader's own, in a worker thread). False, with the error, when the read fails.
bool ReadEventMarks(const QString &connection, int unit, qint64 fromMs, qint64 toMs,
                    std::vector<EventMark> &out, QSqlError *error);

// Every history line of the run, kept in a table of the trend database beside the samples: the
// history viewer reads months of events from it, the chart draws markers from it. Lines are written
// in one transaction per batch (all lines added by one tick go together, right after it), in the
// file's WAL journal with synchronous=FULL. The history files present at first start are imported
// once, in a worker with its own connection. Lives on the thread of the store.
class EventLog : public QObject
{
    Q_OBJECT
public:
    // Events are kept at least this long, however short the trends are kept.
    static constexpr int kMinDaysKept = 92;
    static constexpr int kMaxDaysKept = 3660;
    // Rows deleted per step while old events go.
    static constexpr int kPruneBatch = 500;
    // Lines waiting for a file that refuses them; beyond this the oldest waiting are given up.
    static constexpr int kMaxPending = 20000;
    // Lines written per transaction by the import.
    static constexpr int kImportBatch = 200;

    explicit EventLog(TrendStore &store, QObject *parent = nullptr);
    ~EventLog() override;

    TrendStore &store() const { return store_; }

    // Opens the store if it is not open and makes the event tables. False when it cannot.
    bool open();

    // Takes one history line; written with the others of its batch as soon as the event loop runs.
    void add(const QString &line);
    // Writes what waits now; true when nothing is left waiting.
    bool flush();
    int pending() const { return int(pending_.size()); }

    // Once per poll tick: retries waiting lines, and removes events older than the days kept a small
    // batch at a time.
    void tick(qint64 nowMs, int daysSetting);
    static int daysKept(int daysSetting);

    // The import of the history files present at first start: false once it has run to its end.
    bool importNeeded();
    // Imports every "history*.txt" of folder in a worker; lines the table holds already are not
    // written again. Marks the import as done at its end. importFinished follows on this thread.
    // While the store's check of a file it just opened runs, or the file is damaged, the import waits:
    // a tick starts it once the file is found sound, or else into the new file the recorder starts.
    void startImport(const QString &folder);
    bool importing() const { return importThread_ != nullptr || waitingImport_.has_value(); }
    // Waits for a running import (and for a waiting one, after the check); cancel stops it at its next
    // batch (shutdown), and the next start runs it again.
    void waitForImport(bool cancel = false);

    // Events with fromMs <= time <= toMs of one unit (with the program's own) or of every unit
    // (unit 0), oldest first.
    std::vector<EventMark> events(int unit, qint64 fromMs, qint64 toMs);
    // The records with these ids, in no particular order.
    QList<EventRecord> records(const QList<qint64> &ids);
    qint64 count();

    const QString &lastError() const { return lastError_; }

Q_SIGNALS:
    // Lines were written (by the run or by the import).
    void added();
    void importFinished(int imported, const QString &error);
    // A failure worth telling the operator: the first of a run of failures, and the recovery.
    void notice(const QString &text);

private:
    bool exec(const QString &sql);
    void fail(const QString &what, const QSqlError &error);
    // A read or write error that means the file is damaged.
    void damage(const QString &why);
    void pruneStep();
    void finishImport(const ImportOutcome &result);
    void startWaitingImport();

    TrendStore &store_;
    bool tablesMade_ = false;
    QStringList pending_;
    bool flushQueued_ = false;
    bool failing_ = false;
    QString lastError_;
    qint64 lastPruneMs_ = 0;
    bool pruning_ = false;
    qint64 pruneBeforeMs_ = 0;
    QThread *importThread_ = nullptr;
    std::shared_ptr<std::atomic<bool>> importCancel_;
    std::shared_ptr<ImportOutcome> importResult_;
    std::optional<QString> waitingImport_; // the folder of an import waiting for the check
};

} // namespace kvu
