/*
 * Keeps the event history in an SQLite table inside the trend store's file and answers queries on
 * it. Lines given to add are parsed and written in one transaction per event-loop pass. tick
 * retries pending lines, starts an import held back by the store's check, and prunes old events
 * one batch at a time. A one-time import of the history folder runs on a worker thread with its
 * own connection and marks its completion in event_meta. QueryEvents reads through a read-only
 * connection of its own. Database errors that mean a damaged file are passed on to the store.
 */
#include "trend/EventLog.h"

#include "trend/TrendStore.h"

#include <QAtomicInt>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace kvu {

namespace {

// Makes each worker connection name unique, since Qt keeps its connections in a process-wide
// registry by name.
QAtomicInt workerCounter;

// SQLite's primary result codes for a damaged file and for a file that is no database.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADb = 26;

// 86,400,000 ms: both the interval between prunes and the unit of the days setting.
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

// time_ms stays NULL for a line without a readable stamp; line keeps the whole history line so
// that it can be parsed again, while text holds only one field of it.
const QString kCreateTable = u"CREATE TABLE IF NOT EXISTS event ("
                             "id INTEGER PRIMARY KEY, time_ms INTEGER, unit INTEGER NOT NULL, "
                             "code INTEGER NOT NULL, kind INTEGER NOT NULL, text TEXT NOT NULL, "
                             "line TEXT NOT NULL)"_s;
// The viewer reads by time, the chart by unit and time; both newest first.
const QString kCreateTimeIndex = u"CREATE INDEX IF NOT EXISTS event_time ON event (time_ms)"_s;
const QString kCreateUnitIndex = u"CREATE INDEX IF NOT EXISTS event_unit_time ON event (unit, time_ms)"_s;
// Holds the 'imported' key once the folder import has completed.
const QString kCreateMeta = u"CREATE TABLE IF NOT EXISTS event_meta (key TEXT PRIMARY KEY, value TEXT)"_s;
const QString kInsert =
    u"INSERT INTO event (time_ms, unit, code, kind, text, line) VALUES (?, ?, ?, ?, ?, ?)"_s;
const QString kImportedKey = u"imported"_s;

bool isDamage(const QSqlError &error)
{
    // Extended SQLite result codes carry the primary code in their low byte, so 267 gives 267 %
    // 256 = 11 and counts as damage.
    const int code = error.nativeErrorCode().toInt() % 256;
    return code == kSqliteCorrupt || code == kSqliteNotADb;
}

QString describe(const QString &what, const QSqlError &error)
{
    const QString detail = error.text().trimmed();
    return detail.isEmpty() ? what : what + u": "_s + detail;
}

QVariant timeValue(const HistRecord &r)
{
    const auto ms = EventTimeMs(r);
    // A record without a valid stamp binds a typed NULL, so the column stays NULL rather than 0.
    return ms ? QVariant(*ms) : QVariant(QMetaType(QMetaType::LongLong));
}

void bindRecord(QSqlQuery &q, const HistRecord &r)
{
    q.bindValue(0, timeValue(r));
    q.bindValue(1, r.unit);
    q.bindValue(2, r.code);
    q.bindValue(3, int(r.kind));
    // Column text gets field 3 of the record, and column line its whole raw text, which records
    // and QueryEvents parse again.
    q.bindValue(4, r.field(3));
    q.bindValue(5, QString::fromUtf8(r.text));
}

// A connection of its own to the file, for a worker thread; removed when the object goes.
class OwnConnection
{
public:
    explicit OwnConnection(const QString &path, bool readOnly)
        : name_(u"kvu-events-%1"_s.arg(workerCounter.fetchAndAddRelaxed(1)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name_);
        db.setDatabaseName(path);
        // A statement waits up to five seconds for a lock held by another connection before it
        // fails as busy.
        db.setConnectOptions(readOnly ? u"QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"_s
                                      : u"QSQLITE_BUSY_TIMEOUT=5000"_s);
        if (!db.open())
            error_ = describe(u"open"_s, db.lastError());
    }
    ~OwnConnection()
    {
        {
            // The handle is scoped so that it is gone before removeDatabase, which expects no copy
            // of the connection to remain.
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    OwnConnection(const OwnConnection &) = delete;
    OwnConnection &operator=(const OwnConnection &) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }
    const QString &error() const { return error_; }

private:
    QString name_;
    QString error_;
};

// Writes the lines of the folder's history files that the table lacks, oldest first, a small
// transaction at a time so that the run's own writes wait a few milliseconds at most.
void importFolder(const QString &path, const QString &folder, const std::atomic<bool> &cancel,
                  ImportOutcome &out)
{
    HistFolderRead request;
    request.folder = folder;
    request.cancel = &cancel;
    // The folder is read first and in full; a cancel during the read ends the import before the
    // file is touched.
    HistLoad load = LoadHistFolder(request);
    if (cancel.load())
        return;
    if (!load.errors.isEmpty())
        out.error = load.errors.join(u"; "_s);

    OwnConnection conn(path, false);
    if (!conn.error().isEmpty()) {
        out.error = conn.error();
        return;
    }
    QSqlDatabase db = conn.db();
    QSqlQuery q(db);
    // Records the message and whether it means damage, then ends any open transaction; each caller
    // returns right after.
    const auto failed = [&](const QString &what, const QSqlError &e) {
        out.error = describe(what, e);
        out.damaged = isDamage(e);
        QSqlQuery(db).exec(u"ROLLBACK"_s);
    };
    // With FULL, SQLite syncs the file at every commit.
    if (!q.exec(u"PRAGMA synchronous=FULL"_s)) {
        failed(u"synchronous"_s, q.lastError());
        return;
    }
    QSqlQuery count(db);
    QSqlQuery insert(db);
    // IS rather than = lets a NULL time match the NULL stored for unstamped lines.
    if (!count.prepare(u"SELECT count(*) FROM event WHERE time_ms IS ? AND line = ?"_s) ||
        !insert.prepare(kInsert)) {
        failed(u"prepare"_s, count.lastError().isValid() ? count.lastError() : insert.lastError());
        return;
    }
    // A line is written when the table holds fewer copies of it than the files up to here: lines the
    // run has written already, or an import broken off earlier, are not doubled, while the same line
    // twice in a file stays twice. Equal lines share their second, and the records come sorted by
    // time, so the copies are counted within one second at a time.
    QHash<QByteArray, int> seen;
    QVariant second;
    const qsizetype n = load.records.size();
    qsizetype k = n;
    while (k > 0 && !cancel.load()) {
        // IMMEDIATE takes the write lock at the start of each batch, waiting out the busy timeout
        // if another connection holds it.
        if (!q.exec(u"BEGIN IMMEDIATE"_s)) {
            failed(u"begin"_s, q.lastError());
            return;
        }
        for (int inBatch = 0; inBatch < EventLog::kImportBatch && k > 0; ++inBatch) {
            const HistRecord &r = load.records[--k];
            const QVariant time = timeValue(r);
            if (time != second) {
                seen.clear();
                second = time;
            }
            // Example: a file holds line L twice in one second and the table holds L once. The
            // first copy gives copies 1 and held 1, so it is skipped. The second gives copies 2
            // and held 1, so it is inserted.
            const int copies = ++seen[r.text];
            count.bindValue(0, time);
            count.bindValue(1, QString::fromUtf8(r.text));
            if (!count.exec() || !count.next()) {
                failed(u"select"_s, count.lastError());
                return;
            }
            const int held = count.value(0).toInt();
            // Resets the count statement so that it can be bound and run again for the next
            // record.
            count.finish();
            if (held >= copies)
                continue;
            bindRecord(insert, r);
            if (!insert.exec()) {
                failed(u"insert"_s, insert.lastError());
                return;
            }
            ++out.imported;
        }
        // A read error from the folder keeps the mark away, so importNeeded still reports the
        // import as due.
        if (k == 0 && out.error.isEmpty()) {
            // Done in the same transaction as the last lines: an import cut off before is run again.
            if (!q.exec(u"INSERT OR REPLACE INTO event_meta (key, value) VALUES ('%1', '%2')"_s.arg(
                    kImportedKey, QString::number(n)))) {
                failed(u"insert"_s, q.lastError());
                return;
            }
        }
        if (!q.exec(u"COMMIT"_s)) {
            failed(u"commit"_s, q.lastError());
            return;
        }
    }
    // An empty folder gets a mark of 0 at once, since the loop above never ran.
    if (n == 0 && out.error.isEmpty() &&
        !q.exec(u"INSERT OR REPLACE INTO event_meta (key, value) VALUES ('%1', '0')"_s.arg(kImportedKey)))
        failed(u"insert"_s, q.lastError());
}

// The text of field k of a record, for sorting by it.
QString sortText(const HistRecord &r, int column, const QStringList &names)
{
    if (column == EventQuery::kNameColumn)
        return r.unit >= 0 && r.unit < names.size() ? names[r.unit] : QString();
    return r.field(column);
}

} // namespace

EventKind EventKindOf(int code, QStringView text)
{
    // Code 3 is split by its exact text into power on and off; any other text or unlisted code
    // gives Other.
    switch (code) {
    case 1:
    case 2:
        return EventKind::AlarmRaised;
    case 3:
        if (text == u"Включено")
            return EventKind::PowerOn;
        if (text == u"Отключено")
            return EventKind::PowerOff;
        return EventKind::Other;
    case 8:
        return EventKind::ModeChange;
    case 501:
    case 502:
        return EventKind::ProgramStart;
    case 503:
        return EventKind::ProgramStop;
    default:
        return EventKind::Other;
    }
}

std::optional<qint64> EventTimeMs(const HistRecord &record)
{
    // A record without a valid time gives no value, and is then stored as NULL.
    if (!record.when.isValid())
        return std::nullopt;
    // The stamp is the workstation's local wall clock.
    return QDateTime(record.when.date(), record.when.time()).toMSecsSinceEpoch();
}

EventLog::EventLog(TrendStore &store, QObject *parent) : QObject(parent), store_(store) {}

EventLog::~EventLog()
{
    // Cancels a running import and blocks until its thread has ended and been deleted.
    waitForImport(true);
}

void EventLog::fail(const QString &what, const QSqlError &error)
{
    // Only damage errors reach the store; any other error is just kept in lastError_.
    lastError_ = describe(what, error);
    if (isDamage(error))
        damage(lastError_);
}

void EventLog::damage(const QString &why)
{
    // The store decides what a damaged file means for the whole of it; here the reason is kept, and
    // the tables are made again in whatever file the store has next.
    lastError_ = why;
    tablesMade_ = false;
    store_.markDamaged(why);
}

bool EventLog::exec(const QString &sql)
{
    QSqlQuery q(QSqlDatabase::database(store_.connectionName(), false));
    if (!q.exec(sql)) {
        // The first two words of the statement name the failure, such as 'CREATE TABLE' or
        // 'BEGIN'.
        fail(sql.section(u' ', 0, 1), q.lastError());
        return false;
    }
    return true;
}

bool EventLog::open()
{
    if (!store_.isOpen()) {
        // A reopened file may be a different one, so the tables are checked again.
        tablesMade_ = false;
        if (!store_.open()) {
            lastError_ = store_.lastError();
            return false;
        }
    }
    if (tablesMade_)
        return true;
    // All tables and indexes are made in one transaction. The && chain stops at the first failure,
    // and the rollback then undoes the partial work.
    tablesMade_ = exec(u"BEGIN"_s) && exec(kCreateTable) && exec(kCreateTimeIndex) &&
                  exec(kCreateUnitIndex) && exec(kCreateMeta) && exec(u"COMMIT"_s);
    if (!tablesMade_)
        exec(u"ROLLBACK"_s);
    return tablesMade_;
}

void EventLog::add(const QString &line)
{
    pending_ << line;
    // While writing keeps failing, the queue stays at kMaxPending lines by dropping the oldest.
    if (pending_.size() > kMaxPending)
        pending_.removeFirst();
    if (flushQueued_)
        return;
    // Only one flush is queued, however many lines arrive before it runs.
    flushQueued_ = true;
    // Every line a tick adds is in before the event loop runs this: one transaction for them all.
    QTimer::singleShot(0, this, [this] {
        flushQueued_ = false;
        flush();
    });
}

bool EventLog::flush()
{
    if (pending_.isEmpty())
        return true;
    // Opening fails while the store cannot be opened; the lines then stay pending.
    bool ok = open();
    if (ok) {
        QSqlDatabase db = QSqlDatabase::database(store_.connectionName(), false);
        ok = db.transaction();
        if (!ok)
            fail(u"begin"_s, db.lastError());
        if (ok) {
            QSqlQuery q(db);
            ok = q.prepare(kInsert);
            for (const QString &line : std::as_const(pending_)) {
                if (!ok)
                    break;
                const auto r = ParseHistLine(line);
                // A line that does not parse is skipped without failing the batch.
                if (!r)
                    continue;
                bindRecord(q, *r);
                ok = q.exec();
            }
            if (!ok)
                fail(u"insert"_s, q.lastError());
            if (ok && !db.commit()) {
                fail(u"commit"_s, db.lastError());
                ok = false;
            }
            // On any failure the whole batch is rolled back and every pending line is kept for the
            // next attempt.
            if (!ok)
                db.rollback();
        }
    }
    if (!ok) {
        // failing_ makes the failure notice appear once per run of failures, with a recovery
        // notice after the first success.
        if (!failing_) {
            failing_ = true;
            Q_EMIT notice(u"Журнал событий не записан в файл графиков (%1): %2. Строки остаются в файле "
                          u"истории; запись повторится."_s.arg(store_.path(), lastError_));
        }
        return false;
    }
    pending_.clear();
    if (failing_) {
        failing_ = false;
        Q_EMIT notice(u"Запись журнала событий в файл графиков возобновлена."_s);
    }
    Q_EMIT added();
    return true;
}

int EventLog::daysKept(int daysSetting)
{
    // Keeps the days setting between kMinDaysKept and kMaxDaysKept.
    return std::clamp(daysSetting, kMinDaysKept, kMaxDaysKept);
}

void EventLog::tick(qint64 nowMs, int daysSetting)
{
    // The recorder's tick, before this one, has taken in the check's outcome and set a damaged file
    // aside.
    if (waitingImport_ && !store_.checking() && !store_.damaged())
        startWaitingImport();
    // Retries lines left by a failed flush; a flush that is already queued will run by itself.
    if (!pending_.isEmpty() && !flushQueued_)
        flush();
    // A prune in progress continues with one batch per tick before any new prune is considered.
    if (pruning_) {
        pruneStep();
        return;
    }
    // A new prune starts at the first tick, once a day has passed, or when the clock has gone back
    // before the last prune.
    if (lastPruneMs_ != 0 && nowMs - lastPruneMs_ < kDayMs && nowMs >= lastPruneMs_)
        return;
    if (!store_.isOpen() || !tablesMade_)
        return;
    lastPruneMs_ = nowMs;
    // With a setting the clamp leaves at 30 and now at T, events stamped before T - 2,592,000,000
    // ms go; NULL stamps never match time_ms < ?.
    pruneBeforeMs_ = nowMs - qint64(daysKept(daysSetting)) * kDayMs;
    pruning_ = true;
    pruneStep();
}

// Old events go a small batch per tick, so that a large table never holds up the poll cycle.
void EventLog::pruneStep()
{
    if (!store_.isOpen()) {
        pruning_ = false;
        return;
    }
    QSqlQuery q(QSqlDatabase::database(store_.connectionName(), false));
    q.prepare(u"DELETE FROM event WHERE id IN (SELECT id FROM event WHERE time_ms < ? LIMIT ?)"_s);
    q.bindValue(0, pruneBeforeMs_);
    q.bindValue(1, kPruneBatch);
    if (!q.exec()) {
        fail(u"delete"_s, q.lastError());
        pruning_ = false;
        return;
    }
    // A full batch means more rows may match, so the next tick deletes again; a short batch ends
    // the prune.
    pruning_ = q.numRowsAffected() == kPruneBatch;
}

bool EventLog::importNeeded()
{
    if (!open())
        return false;
    QSqlQuery q(QSqlDatabase::database(store_.connectionName(), false));
    q.prepare(u"SELECT value FROM event_meta WHERE key = ?"_s);
    q.bindValue(0, kImportedKey);
    if (!q.exec()) {
        fail(u"select"_s, q.lastError());
        return false;
    }
    // The import is due while no 'imported' row exists; a failed open or query reports it as not
    // due.
    return !q.next();
}

void EventLog::startImport(const QString &folder)
{
    if (importThread_)
        return;
    // While the store checks its file or holds it as damaged, the folder is remembered; tick or
    // waitForImport starts the import later.
    if (store_.checking() || store_.damaged()) {
        waitingImport_ = folder;
        return;
    }
    waitingImport_.reset();
    if (!open())
        return;
    auto result = std::make_shared<ImportOutcome>();
    importCancel_ = std::make_shared<std::atomic<bool>>(false);
    // The worker lambda captures copies and shared pointers only, never this.
    importThread_ = QThread::create([path = store_.path(), folder, result, cancel = importCancel_] {
        importFolder(path, folder, *cancel, *result);
    });
    // QThread::finished is emitted from the worker thread, so this handler runs queued on this
    // object's thread.
    connect(importThread_, &QThread::finished, this, [this, t = importThread_, result] {
        // Already taken in by waitForImport.
        if (importThread_ != t)
            return;
        finishImport(*result);
    });
    importResult_ = result;
    importThread_->start(QThread::LowPriority);
}

void EventLog::finishImport(const ImportOutcome &result)
{
    // From the finished handler the wait returns promptly; from waitForImport it blocks until the
    // worker returns.
    importThread_->wait();
    delete importThread_;
    importThread_ = nullptr;
    importResult_.reset();
    // A damaged file reported by the worker is handed to the store like one met on the main
    // connection.
    if (result.damaged)
        damage(result.error);
    if (result.imported > 0)
        Q_EMIT added();
    Q_EMIT importFinished(result.imported, result.error);
}

void EventLog::startWaitingImport()
{
    // Copied before the reset, since reset destroys the stored string.
    const QString folder = *waitingImport_;
    waitingImport_.reset();
    // The check may have set the file aside, so whether an import is due is asked again.
    if (importNeeded())
        startImport(folder);
}

void EventLog::waitForImport(bool cancel)
{
    // Cancelling drops an import not yet started. Otherwise, an import held back is started after
    // waiting for the store's check, and is then waited for below.
    if (waitingImport_ && cancel)
        waitingImport_.reset();
    if (waitingImport_ && store_.waitForCheck(-1) && !store_.damaged())
        startWaitingImport();
    if (!importThread_)
        return;
    // Without cancel, the call blocks until the whole folder has been imported.
    if (cancel)
        importCancel_->store(true);
    finishImport(*importResult_);
}

bool ReadEventMarks(const QString &connection, int unit, qint64 fromMs, qint64 toMs,
                    std::vector<EventMark> &out, QSqlError *error)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.setForwardOnly(true);
    const QString columns = u"SELECT time_ms, unit, code, text FROM event "_s;
    // Unit 0 reads every unit; ordering by id keeps events of one millisecond in insertion order.
    if (unit == 0) {
        q.prepare(columns + u"WHERE time_ms BETWEEN ? AND ? ORDER BY time_ms, id"_s);
        q.bindValue(0, fromMs);
        q.bindValue(1, toMs);
    } else {
        // A unit's chart also shows when the program started and stopped.
        q.prepare(columns + u"WHERE unit IN (?, 0) AND time_ms BETWEEN ? AND ? ORDER BY time_ms, id"_s);
        q.bindValue(0, unit);
        q.bindValue(1, fromMs);
        q.bindValue(2, toMs);
    }
    // Rows are appended to out rather than replacing it, so on failure some may already be there.
    if (!q.exec()) {
        if (error)
            *error = q.lastError();
        return false;
    }
    while (q.next()) {
        EventMark m;
        m.timeMs = q.value(0).toLongLong();
        m.unit = q.value(1).toInt();
        m.text = q.value(3).toString();
        m.kind = EventKindOf(q.value(2).toInt(), m.text);
        out.push_back(std::move(m));
    }
    // An error met while stepping through the rows is reported as well, not only one from exec.
    if (q.lastError().isValid()) {
        if (error)
            *error = q.lastError();
        return false;
    }
    return true;
}

std::vector<EventMark> EventLog::events(int unit, qint64 fromMs, qint64 toMs)
{
    std::vector<EventMark> out;
    if (!open())
        return out;
    QSqlError error;
    if (!ReadEventMarks(store_.connectionName(), unit, fromMs, toMs, out, &error))
        fail(u"select"_s, error);
    return out;
}

QList<EventRecord> EventLog::records(const QList<qint64> &ids)
{
    QList<EventRecord> out;
    if (ids.isEmpty() || !open())
        return out;
    QStringList list;
    list.reserve(ids.size());
    // The ids are numbers formatted by QString::number, so they go straight into the SQL text.
    for (qint64 id : ids)
        list << QString::number(id);
    QSqlQuery q(QSqlDatabase::database(store_.connectionName(), false));
    q.setForwardOnly(true);
    if (!q.exec(u"SELECT id, line FROM event WHERE id IN (%1)"_s.arg(list.join(u',')))) {
        fail(u"select"_s, q.lastError());
        return out;
    }
    out.reserve(ids.size());
    // Rows come in the database's order, not in that of ids; missing ids and unparsable lines are
    // left out.
    while (q.next()) {
        auto r = ParseHistLine(q.value(1).toString());
        if (!r)
            continue;
        out.append({q.value(0).toLongLong(), std::move(*r)});
    }
    return out;
}

qint64 EventLog::count()
{
    if (!open())
        return 0;
    QSqlQuery q(QSqlDatabase::database(store_.connectionName(), false));
    // Returns 0 both for an empty table and for a failure; lastError_ tells them apart.
    if (!q.exec(u"SELECT count(*) FROM event"_s) || !q.next()) {
        fail(u"select"_s, q.lastError());
        return 0;
    }
    return q.value(0).toLongLong();
}

EventQueryResult QueryEvents(const QString &path, const EventQuery &query)
{
    EventQueryResult out;
    // Opened read-only, and separate from the store's connection.
    OwnConnection conn(path, true);
    if (!conn.error().isEmpty()) {
        out.error = conn.error();
        return out;
    }
    QSqlQuery q(conn.db());
    q.setForwardOnly(true);
    // One snapshot gives the totals, the newest id and the date range. That id then bounds the
    // main query, so rows written meanwhile do not slip into the list.
    if (q.exec(u"SELECT count(*), max(id), min(time_ms), max(time_ms) FROM event"_s) && q.next()) {
        out.total = q.value(0).toLongLong();
        out.lastId = q.value(1).toLongLong();
        if (!q.value(2).isNull()) {
            // min(time_ms) is NULL only when no row has a stamp; the dates are in local time.
            out.first = QDateTime::fromMSecsSinceEpoch(q.value(2).toLongLong()).date();
            out.last = QDateTime::fromMSecsSinceEpoch(q.value(3).toLongLong()).date();
        }
    } else {
        out.error = describe(u"select"_s, q.lastError());
        return out;
    }
    q.finish();

    QStringList where{u"id <= ?"_s};
    QVariantList values{out.lastId};
    if (query.unit > 0) {
        where << u"unit = ? AND kind != ?"_s;
        values << query.unit << int(HistKind::Program);
    }
    if (query.kind) {
        where << u"kind = ?"_s;
        values << int(*query.kind);
    }
    if (query.from.isValid()) {
        where << u"time_ms >= ?"_s;
        values << query.from.startOfDay().toMSecsSinceEpoch();
    }
    if (query.to.isValid()) {
        where << u"time_ms < ?"_s;
        // The to date is inclusive: a to of the 5th compares against the midnight that starts the
        // 6th.
        values << query.to.addDays(1).startOfDay().toMSecsSinceEpoch();
    }
    HistFilter textFilter;
    textFilter.text = query.text.trimmed();
    // Column 1 and any negative column sort by time, 0 by code, 2 by unit, kCountColumn by the
    // folded count, and every other column by its text.
    const bool byTime = query.sortColumn == 1 || query.sortColumn < 0;
    const bool byNumber = query.sortColumn == 0 || query.sortColumn == 2;
    const bool byText = !byTime && !byNumber && query.sortColumn != EventQuery::kCountColumn;
    // The whole line is read only when the search or the order needs it.
    const bool needLine = !textFilter.text.isEmpty() || byText;
    // Newest first along the time index; lines without a readable stamp (NULL) come last.
    q.prepare(u"SELECT id, unit, code, text, %1 FROM event WHERE %2 ORDER BY time_ms DESC, id DESC"_s.arg(
        needLine ? u"line"_s : u"NULL"_s, where.join(u" AND "_s)));
    for (int k = 0; k < values.size(); ++k)
        q.bindValue(k, values[k]);
    if (!q.exec()) {
        out.error = describe(u"select"_s, q.lastError());
        return out;
    }

    QList<QString> keys;
    QList<int> numbers;
    int lastUnit = -1, lastCode = -1;
    QString lastText;
    while (q.next()) {
        std::optional<HistRecord> record;
        if (needLine) {
            const QString line = q.value(4).toString();
            if (!textFilter.text.isEmpty()) {
                // The search looks at the text alone: the line is not split for it.
                HistRecord text;
                text.text = line.toUtf8();
                // Rows that fail the search are dropped before folding, so a fold counts only
                // matching rows.
                if (!textFilter.matches(text))
                    continue;
            }
            if (byText) {
                record = ParseHistLine(line);
                // A line that cannot be parsed has no sort key and is dropped.
                if (!record)
                    continue;
            }
        }
        const qint64 id = q.value(0).toLongLong();
        const int unit = q.value(1).toInt();
        const int code = q.value(2).toInt();
        const QString text = q.value(3).toString();
        // Folding merges adjacent rows in newest-first order: three consecutive rows with the same
        // unit, code and text become one row with the newest id and count 3.
        if (query.fold && !out.rows.isEmpty() && unit == lastUnit && code == lastCode && text == lastText) {
            ++out.rows.back().count;
            continue;
        }
        lastUnit = unit;
        lastCode = code;
        lastText = text;
        out.rows.append({id, 1});
        if (byNumber)
            numbers << (query.sortColumn == 0 ? code : unit);
        else if (byText)
            keys << sortText(*record, query.sortColumn, query.unitNames);
    }
    if (q.lastError().isValid()) {
        out.error = describe(u"select"_s, q.lastError());
        return out;
    }
    if (byTime) {
        if (query.ascending)
            std::reverse(out.rows.begin(), out.rows.end());
        return out;
    }
    // The rows are newest first now: a stable sort keeps that order among equal keys.
    QList<int> order(out.rows.size());
    for (int k = 0; k < order.size(); ++k)
        order[k] = k;
    // Gives -1, 0 or 1; the descending sort uses it with the sign reversed, so equal keys still
    // keep their newest-first order.
    const auto compare = [&](int a, int b) -> int {
        if (byNumber)
            return numbers[a] < numbers[b] ? -1 : numbers[a] > numbers[b];
        if (byText)
            return QString::localeAwareCompare(keys[a], keys[b]);
        return out.rows[a].count < out.rows[b].count ? -1 : out.rows[a].count > out.rows[b].count;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = compare(a, b);
        return query.ascending ? c < 0 : c > 0;
    });
    QList<EventListRow> sorted;
    sorted.reserve(order.size());
    for (int k : order)
        sorted << out.rows[k];
    out.rows = std::move(sorted);
    return out;
}

} // namespace kvu
