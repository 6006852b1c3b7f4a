#include "trend/TrendStore.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <sqlite3.h>
#include <tuple>

using namespace Qt::StringLiterals;

namespace kvu {

namespace {

QAtomicInt connectionCounter;

// SQLite's primary result codes.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteNoMem = 7;
constexpr int kSqliteInterrupt = 9;
constexpr int kSqliteIoErr = 10;
constexpr int kSqliteCorrupt = 11;
// A full disk or a database at its page limit.
constexpr int kSqliteFull = 13;
constexpr int kSqliteNotADb = 26;

constexpr qint64 kHourMs = 60LL * 60 * 1000;

int primaryCode(const QSqlError &error)
{
    return error.nativeErrorCode().toInt() % 256;
}

// A page that cannot be read or does not hold what SQLite wrote there.
bool isDamageCode(int code)
{
    return code == kSqliteCorrupt || code == kSqliteNotADb || code == kSqliteIoErr;
}

// A failure that says nothing about the file: another connection's lock, memory, an interruption.
bool isPassing(int code)
{
    return code == kSqliteBusy || code == kSqliteLocked || code == kSqliteNoMem || code == kSqliteInterrupt;
}

const QString kCreateTable = u"CREATE TABLE IF NOT EXISTS sample ("
                             "time_ms INTEGER NOT NULL, unit INTEGER NOT NULL, "
                             "temper INTEGER NOT NULL, target INTEGER NOT NULL, humidity INTEGER, "
                             "speed INTEGER NOT NULL, is_on INTEGER NOT NULL, alarm INTEGER NOT NULL, "
                             "interval_ms INTEGER)"_s;
const QString kCreateIndex = u"CREATE INDEX IF NOT EXISTS sample_unit_time ON sample (unit, time_ms)"_s;
const QString kCreateTimeIndex = u"CREATE INDEX IF NOT EXISTS sample_time ON sample (time_ms)"_s;
// res: 1 an hour, 2 a local day. Per value (t temperature, g set-point, h humidity, v fan speed) the
// number of samples that have it, their minimum, maximum and sum.
const QString kCreateRollup =
    u"CREATE TABLE IF NOT EXISTS rollup (res INTEGER NOT NULL, unit INTEGER NOT NULL, "
    "start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL, n INTEGER NOT NULL, "
    "t_n INTEGER NOT NULL, t_min INTEGER, t_max INTEGER, t_sum INTEGER, "
    "g_n INTEGER NOT NULL, g_min INTEGER, g_max INTEGER, g_sum INTEGER, "
    "h_n INTEGER NOT NULL, h_min INTEGER, h_max INTEGER, h_sum INTEGER, "
    "v_n INTEGER NOT NULL, v_min INTEGER, v_max INTEGER, v_sum INTEGER, "
    "on_n INTEGER NOT NULL, alarm_n INTEGER NOT NULL, "
    "PRIMARY KEY (res, unit, start_ms)) WITHOUT ROWID"_s;
// Settings of the file's upkeep: rollup_from..rollup_to is the stretch of raw rows from before the
// rollups that still waits to be summarised.
const QString kCreateMeta = u"CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value)"_s;

const char *const kStatPrefix[4] = {"t", "g", "h", "v"};

int resCode(TrendResolution r)
{
    return r == TrendResolution::Day ? 2 : 1;
}

QString rollupUpsert()
{
    QString columns = u"res, unit, start_ms, end_ms, n"_s;
    QString update = u"n = n + excluded.n"_s;
    for (const char *p : kStatPrefix) {
        const QString x = QString::fromLatin1(p);
        columns += u", %1_n, %1_min, %1_max, %1_sum"_s.arg(x);
        // Every expression sees the row as it was, so the counts before this sample decide.
        update += u", %1_n = %1_n + excluded.%1_n"
                  ", %1_min = CASE WHEN %1_n = 0 THEN excluded.%1_min WHEN excluded.%1_n = 0 THEN %1_min "
                  "ELSE min(%1_min, excluded.%1_min) END"
                  ", %1_max = CASE WHEN %1_n = 0 THEN excluded.%1_max WHEN excluded.%1_n = 0 THEN %1_max "
                  "ELSE max(%1_max, excluded.%1_max) END"
                  ", %1_sum = coalesce(%1_sum, 0) + coalesce(excluded.%1_sum, 0)"_s.arg(x);
    }
    columns += u", on_n, alarm_n"_s;
    update += u", on_n = on_n + excluded.on_n, alarm_n = alarm_n + excluded.alarm_n"_s;
    QString marks = u"?"_s;
    for (int i = 1; i < 23; ++i)
        marks += u", ?"_s;
    return u"INSERT INTO rollup (%1) VALUES (%2) ON CONFLICT (res, unit, start_ms) DO UPDATE SET %3"_s.arg(
        columns, marks, update);
}

const QString kRollupColumns = u"start_ms, end_ms, unit, n, t_n, t_min, t_max, t_sum, g_n, g_min, g_max, "
                               "g_sum, h_n, h_min, h_max, h_sum, v_n, v_min, v_max, v_sum, on_n, alarm_n"_s;

const QString kSampleColumns = u"time_ms, unit, temper, target, humidity, speed, is_on, alarm, interval_ms"_s;

TrendSample sampleOf(const QSqlQuery &q)
{
    TrendSample s;
    s.timeMs = q.value(0).toLongLong();
    s.unit = q.value(1).toInt();
    s.temper = q.value(2).toInt();
    s.target = q.value(3).toInt();
    const QVariant h = q.value(4);
    if (!h.isNull())
        s.humidity = h.toInt();
    s.speed = q.value(5).toInt();
    s.on = q.value(6).toInt() != 0;
    s.alarm = q.value(7).toInt() != 0;
    s.intervalMs = q.value(8).toLongLong();
    return s;
}

// The local day around ms; remembers the last one, as samples come in time order.
class DayFinder
{
public:
    std::pair<qint64, qint64> at(qint64 ms)
    {
        if (ms < start_ || ms >= end_) {
            const QDate day = QDateTime::fromMSecsSinceEpoch(ms).date();
            start_ = day.startOfDay().toMSecsSinceEpoch();
            end_ = day.addDays(1).startOfDay().toMSecsSinceEpoch();
            if (end_ <= start_ || ms < start_) { // outside what QDateTime holds: a whole UTC day
                start_ = ms - ((ms % (24 * kHourMs)) + 24 * kHourMs) % (24 * kHourMs);
                end_ = start_ + 24 * kHourMs;
            }
        }
        return {start_, end_};
    }

private:
    qint64 start_ = 0;
    qint64 end_ = 0;
};

qint64 hourStart(qint64 ms)
{
    return ms - ((ms % kHourMs) + kHourMs) % kHourMs;
}

// The SQLite connection under a connection of Qt's driver; null for another driver.
sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

} // namespace

std::pair<qint64, qint64> trendBucket(TrendResolution resolution, qint64 ms)
{
    switch (resolution) {
    case TrendResolution::Raw:
        break;
    case TrendResolution::Hour:
        return {hourStart(ms), hourStart(ms) + kHourMs};
    case TrendResolution::Day:
        return DayFinder().at(ms);
    }
    return {ms, ms + 1};
}

TrendResolution chooseTrendResolution(qint64 spanMs, int pixels)
{
    // Up to about three points a pixel: the curve keeps each pixel's lowest and highest point anyway.
    const qint64 most = 3LL * std::max(pixels, 100);
    constexpr qint64 minuteMs = 60 * 1000;
    if (spanMs / minuteMs <= most)
        return TrendResolution::Raw;
    if (spanMs / kHourMs <= most)
        return TrendResolution::Hour;
    return TrendResolution::Day;
}

// The check of the whole file, run in a worker thread through a read-only connection of its own, so
// that a large file never holds up the thread that uses the store. stop() interrupts it.
class TrendCheck
{
public:
    explicit TrendCheck(QString path) : path_(std::move(path))
    {
        thread_.reset(QThread::create([this] { run(); }));
        thread_->start();
    }
    ~TrendCheck() { stop(); }
    TrendCheck(const TrendCheck &) = delete;
    TrendCheck &operator=(const TrendCheck &) = delete;

    bool finished() const { return thread_->isFinished(); }
    bool wait(int timeoutMs) { return thread_->wait(QDeadlineTimer(timeoutMs)); }
    // Interrupts the check and waits for its thread. The statement may only just be starting when
    // the interruption comes (and then ignores it), so it is repeated until the thread ends.
    void stop()
    {
        cancel_.store(true);
        for (;;) {
            {
                const std::lock_guard lock(mutex_);
                if (handle_)
                    sqlite3_interrupt(handle_);
            }
            if (thread_->wait(QDeadlineTimer(5)))
                return;
        }
    }
    bool running() const { return running_.load(); }
    // Once the thread has ended: what damage the check found; empty when none.
    const QString &damage() const { return damage_; }

private:
    void run()
    {
        const QString name = u"kvu-trend-check-%1"_s.arg(connectionCounter.fetchAndAddRelaxed(1));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
            db.setDatabaseName(path_);
            db.setConnectOptions(u"QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"_s);
            if (db.open()) {
                {
                    const std::lock_guard lock(mutex_);
                    handle_ = handleOf(db);
                }
                if (!cancel_.load()) {
                    running_.store(true);
                    damage_ = quickCheck(db);
                    running_.store(false);
                }
                const std::lock_guard lock(mutex_);
                handle_ = nullptr;
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    // The damage quick_check reports; empty for a sound file, and for a check that was interrupted or
    // could not start for a reason that says nothing about the file.
    static QString quickCheck(const QSqlDatabase &db)
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (q.exec(u"PRAGMA quick_check(1)"_s) && q.next()) {
            const QString result = q.value(0).toString();
            return result.compare(u"ok"_s, Qt::CaseInsensitive) == 0 ? QString()
                                                                     : u"проверка файла: "_s + result;
        }
        const QSqlError error = q.lastError();
        if (isPassing(primaryCode(error)))
            return QString();
        const QString detail = error.text().trimmed();
        return detail.isEmpty() ? u"quick_check"_s : u"quick_check: "_s + detail;
    }

    const QString path_;
    std::unique_ptr<QThread> thread_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> running_{false};
    std::mutex mutex_;
    sqlite3 *handle_ = nullptr; // the check's connection while it is open
    QString damage_;            // written by the thread, read once it has ended
};

TrendStore::TrendStore(QString path)
    : path_(std::move(path)), connection_(u"kvu-trend-%1"_s.arg(connectionCounter.fetchAndAddRelaxed(1)))
{}

TrendStore::~TrendStore()
{
    close();
}

bool TrendStore::isOpen() const
{
    return QSqlDatabase::contains(connection_) && QSqlDatabase::database(connection_, false).isOpen();
}

void TrendStore::close()
{
    stopCheck();
    if (!QSqlDatabase::contains(connection_))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        // What a damaged file's journal holds stays in the journal: copying it into the file would
        // write over pages of a file that is no longer sound.
        if (sqlite3 *h = damaged_ && db.isOpen() ? handleOf(db) : nullptr)
            sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

void TrendStore::fail(const QString &what, const QSqlError &error)
{
    lastErrorFull_ = primaryCode(error) == kSqliteFull;
    const QString detail = error.text().trimmed();
    lastError_ = detail.isEmpty() ? what : what + u": "_s + detail;
    if (isDamageCode(primaryCode(error)))
        markDamaged(lastError_);
}

void TrendStore::failRead(const QString &what, const QSqlQuery &q, bool midway)
{
    fail(what, q.lastError());
    // A query that stops after some of its rows did not reach the end of the data: part of the file
    // could not be read.
    if (midway && !isPassing(primaryCode(q.lastError())))
        markDamaged(lastError_);
}

void TrendStore::markDamaged(const QString &why)
{
    if (!damaged_)
        lastError_ = why;
    damaged_ = true;
    lastErrorFull_ = false;
}

void TrendStore::clearDamage()
{
    close();
    damaged_ = false;
    lastError_.clear();
    lastErrorFull_ = false;
}

void TrendStore::startCheck()
{
    stopCheck();
    check_ = std::make_unique<TrendCheck>(path_);
}

void TrendStore::stopCheck()
{
    check_.reset();
}

bool TrendStore::checking() const
{
    return check_ != nullptr;
}

bool TrendStore::checkRunning() const
{
    return check_ && check_->running();
}

void TrendStore::pollCheck()
{
    if (!check_ || !check_->finished())
        return;
    check_->wait(-1);
    const QString damage = check_->damage();
    check_.reset();
    if (!damage.isEmpty())
        markDamaged(damage);
}

bool TrendStore::waitForCheck(int timeoutMs)
{
    if (check_ && !check_->wait(timeoutMs))
        return false;
    pollCheck();
    return true;
}

bool TrendStore::exec(const QString &sql)
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec(sql)) {
        fail(sql.section(u' ', 0, 1), q.lastError());
        return false;
    }
    return true;
}

bool TrendStore::open(Check check)
{
    if (isOpen())
        return true;
    close();
    if (damaged_)
        return false; // the owner sets the file aside first
    if (!QSqlDatabase::isDriverAvailable(u"QSQLITE"_s)) {
        lastError_ = u"нет драйвера SQLite"_s;
        lastErrorFull_ = false;
        return false;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection_);
        db.setDatabaseName(path_);
        // Wait briefly rather than fail when a reader (the chart window) holds a lock.
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=2000"_s);
        if (!db.open()) {
            fail(u"open"_s, db.lastError());
            db = QSqlDatabase();
            close();
            return false;
        }
    }
    // A file that is not a database, not this program's, or of another version, is refused before
    // anything is written.
    const Ownership owner = ownership();
    bool ok = owner != Ownership::Refused && owner != Ownership::Damaged;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (ok) {
        ok = q.exec(u"PRAGMA journal_mode=WAL"_s) && q.next() &&
             q.value(0).toString().compare(u"wal"_s, Qt::CaseInsensitive) == 0;
        if (!ok) {
            fail(u"journal_mode"_s, q.lastError());
            if (lastError_ == u"journal_mode"_s)
                lastError_ = u"журнал WAL недоступен"_s;
        }
    }
    q = QSqlQuery();
    ok = ok && exec(u"PRAGMA synchronous=FULL"_s);
    if (ok && owner == Ownership::New) {
        ok = exec(u"BEGIN"_s) && exec(kCreateTable) && exec(kCreateIndex) && exec(kCreateTimeIndex) &&
             exec(kCreateRollup) && exec(kCreateMeta) &&
             exec(u"PRAGMA user_version=%1"_s.arg(kSchemaVersion)) &&
             exec(u"PRAGMA application_id=%1"_s.arg(kApplicationId)) && exec(u"COMMIT"_s);
        if (!ok)
            exec(u"ROLLBACK"_s);
    } else if (ok && (owner == Ownership::Earlier || owner == Ownership::Version1)) {
        ok = migrate(owner == Ownership::Earlier);
    }
    if (!ok)
        close();
    else if (owner != Ownership::New && check == Check::Quick)
        startCheck();
    return ok;
}

// A file of the first version gains the interval column (empty in its rows: the chart judges their gaps
// by their typical step, as before) and the rollups, built from its rows in small steps afterwards. A
// file of this program from before it was marked is marked now.
bool TrendStore::migrate(bool adopt)
{
    bool ok =
        exec(u"BEGIN"_s) && exec(u"ALTER TABLE sample ADD COLUMN interval_ms INTEGER"_s) &&
        exec(kCreateTimeIndex) && exec(kCreateRollup) && exec(kCreateMeta) &&
        exec(u"INSERT OR REPLACE INTO meta (key, value) SELECT 'rollup_from', MIN(time_ms) FROM sample"_s) &&
        exec(
            u"INSERT OR REPLACE INTO meta (key, value) SELECT 'rollup_to', MAX(time_ms) + 1 FROM sample"_s) &&
        exec(u"PRAGMA user_version=%1"_s.arg(kSchemaVersion));
    if (ok && adopt)
        ok = exec(u"PRAGMA application_id=%1"_s.arg(kApplicationId));
    ok = ok && exec(u"COMMIT"_s);
    if (!ok)
        exec(u"ROLLBACK"_s);
    return ok;
}

TrendStore::Ownership TrendStore::ownership()
{
    const QFileInfo info(path_);
    if (!info.exists() || (info.isFile() && info.size() == 0))
        return Ownership::New;
    // Looked at through a read-only connection, so that not even a journal is rolled back into a
    // file that turns out not to be ours.
    const QString checker = connection_ + u"-check"_s;
    Ownership result = Ownership::Refused;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, checker);
        db.setDatabaseName(path_);
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"_s);
        if (!db.open()) {
            fail(u"open"_s, db.lastError());
        } else {
            QSqlQuery q(db);
            const auto pragma = [&](const QString &name) -> std::optional<qint64> {
                if (q.exec(u"PRAGMA "_s + name) && q.next())
                    return q.value(0).toLongLong();
                fail(name, q.lastError());
                return std::nullopt;
            };
            const auto appId = pragma(u"application_id"_s);
            const auto version = appId ? pragma(u"user_version"_s) : std::nullopt;
            QStringList tables;
            bool listed = version && q.exec(u"SELECT name FROM sqlite_master WHERE type = 'table'"_s);
            while (listed && q.next())
                tables << q.value(0).toString();
            if (version && !listed)
                fail(u"sqlite_master"_s, q.lastError());
            lastErrorFull_ = false;
            if (damaged_) {
                result = Ownership::Damaged;
            } else if (!listed) {
                // the reason is set above
            } else if (*appId == kApplicationId && *version == kSchemaVersion) {
                result = Ownership::Ours;
            } else if (*appId == kApplicationId && *version == 1) {
                result = Ownership::Version1;
            } else if (*appId == kApplicationId) {
                lastError_ = u"файл другой версии (%1)"_s.arg(*version);
            } else if (*appId == 0 && *version == 0 && tables.isEmpty()) {
                result = Ownership::New;
            } else if (*appId == 0 && *version == 1 && tables == QStringList{u"sample"_s}) {
                result = Ownership::Earlier;
            } else {
                lastError_ = u"файл не является файлом графиков программы, он оставлен без изменений"_s;
            }
            q = QSqlQuery();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(checker);
    return result;
}

bool TrendStore::setMaxPages(int pages)
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    return q.exec(u"PRAGMA max_page_count=%1"_s.arg(pages));
}

bool TrendStore::append(const std::vector<TrendSample> &rows)
{
    if (!isOpen() || damaged_) {
        lastError_ = damaged_ ? lastError_ : u"файл не открыт"_s;
        lastErrorFull_ = false;
        return false;
    }
    if (rows.empty())
        return true;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction()) {
        fail(u"begin"_s, db.lastError());
        return false;
    }
    bool ok = true;
    {
        QSqlQuery q(db);
        ok = q.prepare(u"INSERT INTO sample (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"_s.arg(kSampleColumns));
        for (const TrendSample &r : rows) {
            if (!ok)
                break;
            q.bindValue(0, r.timeMs);
            q.bindValue(1, r.unit);
            q.bindValue(2, r.temper);
            q.bindValue(3, r.target);
            q.bindValue(4, r.humidity ? QVariant(*r.humidity) : QVariant(QMetaType(QMetaType::Int)));
            q.bindValue(5, r.speed);
            q.bindValue(6, r.on ? 1 : 0);
            q.bindValue(7, r.alarm ? 1 : 0);
            q.bindValue(8,
                        r.intervalMs > 0 ? QVariant(r.intervalMs) : QVariant(QMetaType(QMetaType::LongLong)));
            ok = q.exec();
        }
        if (!ok)
            fail(u"insert"_s, q.lastError());
    }
    ok = ok && addRollups(rows);
    if (ok && !db.commit()) {
        fail(u"commit"_s, db.lastError());
        ok = false;
    }
    if (!ok)
        db.rollback();
    return ok;
}

bool TrendStore::appendRollupsOnly(const std::vector<TrendSample> &rows)
{
    if (!isOpen() || damaged_)
        return false;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction()) {
        fail(u"begin"_s, db.lastError());
        return false;
    }
    bool ok = addRollups(rows);
    if (ok && !db.commit()) {
        fail(u"commit"_s, db.lastError());
        ok = false;
    }
    if (!ok)
        db.rollback();
    return ok;
}

// Adds the rows to their hours and days, within the caller's transaction.
bool TrendStore::addRollups(const std::vector<TrendSample> &rows)
{
    std::map<std::tuple<int, int, qint64>, TrendRollup> sums;
    DayFinder days;
    for (const TrendSample &r : rows) {
        const auto [dayFrom, dayTo] = days.at(r.timeMs);
        const qint64 hour = hourStart(r.timeMs);
        for (const auto &[res, from, to] :
             {std::tuple{1, hour, hour + kHourMs}, std::tuple{2, dayFrom, dayTo}}) {
            TrendRollup &u = sums[{res, r.unit, from}];
            u.startMs = from;
            u.endMs = to;
            u.unit = r.unit;
            ++u.count;
            u.stats[0].add(r.temper);
            u.stats[1].add(r.target);
            if (r.humidity)
                u.stats[2].add(*r.humidity);
            u.stats[3].add(r.speed);
            u.onCount += r.on ? 1 : 0;
            u.alarmCount += r.alarm ? 1 : 0;
        }
    }
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    static const QString upsert = rollupUpsert();
    if (!q.prepare(upsert)) {
        fail(u"rollup"_s, q.lastError());
        return false;
    }
    for (const auto &[key, u] : sums) {
        int i = 0;
        q.bindValue(i++, std::get<0>(key));
        q.bindValue(i++, u.unit);
        q.bindValue(i++, u.startMs);
        q.bindValue(i++, u.endMs);
        q.bindValue(i++, u.count);
        for (const TrendStat &st : u.stats) {
            const QVariant none{QMetaType(QMetaType::LongLong)};
            q.bindValue(i++, st.count);
            q.bindValue(i++, st.count > 0 ? QVariant(st.min) : none);
            q.bindValue(i++, st.count > 0 ? QVariant(st.max) : none);
            q.bindValue(i++, st.count > 0 ? QVariant(st.sum) : none);
        }
        q.bindValue(i++, u.onCount);
        q.bindValue(i++, u.alarmCount);
        if (!q.exec()) {
            fail(u"rollup"_s, q.lastError());
            return false;
        }
    }
    return true;
}

std::vector<TrendSample> TrendStore::samples(int unit, qint64 fromMs, qint64 toMs)
{
    std::vector<TrendSample> out;
    if (!isOpen() || (unit != kAllUnits && (unit < 1 || unit > kMaxUnit)))
        return out;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    // One unit at a time, each an index range: rows of a unit number the program does not have are
    // never read.
    if (!q.prepare(u"SELECT %1 FROM sample WHERE unit = ? AND time_ms BETWEEN ? AND ? ORDER BY time_ms"_s.arg(
            kSampleColumns))) {
        failRead(u"select"_s, q, false);
        return out;
    }
    const int first = unit == kAllUnits ? 1 : unit;
    const int last = unit == kAllUnits ? kMaxUnit : unit;
    for (int n = first; n <= last; ++n) {
        q.bindValue(0, n);
        q.bindValue(1, fromMs);
        q.bindValue(2, toMs);
        if (!q.exec()) {
            failRead(u"select"_s, q, false);
            return out;
        }
        while (q.next())
            out.push_back(sampleOf(q));
        if (q.lastError().isValid()) {
            failRead(u"select"_s, q, true);
            return out;
        }
    }
    return out;
}

std::vector<TrendRollup> TrendStore::rollups(TrendResolution resolution, int unit, qint64 fromMs, qint64 toMs)
{
    std::vector<TrendRollup> out;
    if (!isOpen() || resolution == TrendResolution::Raw ||
        (unit != kAllUnits && (unit < 1 || unit > kMaxUnit)))
        return out;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    if (!q.prepare(u"SELECT %1 FROM rollup WHERE res = ? AND unit = ? AND start_ms BETWEEN ? AND ? "
                   "ORDER BY start_ms"_s.arg(kRollupColumns))) {
        failRead(u"select"_s, q, false);
        return out;
    }
    const int first = unit == kAllUnits ? 1 : unit;
    const int last = unit == kAllUnits ? kMaxUnit : unit;
    for (int n = first; n <= last; ++n) {
        q.bindValue(0, resCode(resolution));
        q.bindValue(1, n);
        q.bindValue(2, fromMs);
        q.bindValue(3, toMs);
        if (!q.exec()) {
            failRead(u"select"_s, q, false);
            return out;
        }
        while (q.next()) {
            TrendRollup r;
            r.startMs = q.value(0).toLongLong();
            r.endMs = q.value(1).toLongLong();
            r.unit = q.value(2).toInt();
            r.count = q.value(3).toInt();
            for (int k = 0; k < 4; ++k) {
                TrendStat &st = r.stats[std::size_t(k)];
                st.count = q.value(4 + 4 * k).toInt();
                if (st.count > 0) {
                    st.min = q.value(5 + 4 * k).toLongLong();
                    st.max = q.value(6 + 4 * k).toLongLong();
                    st.sum = q.value(7 + 4 * k).toLongLong();
                }
            }
            r.onCount = q.value(20).toInt();
            r.alarmCount = q.value(21).toInt();
            out.push_back(r);
        }
        if (q.lastError().isValid()) {
            failRead(u"select"_s, q, true);
            return out;
        }
    }
    return out;
}

std::optional<qint64> TrendStore::firstTime()
{
    std::optional<qint64> out;
    if (!isOpen())
        return out;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    const auto take = [&] {
        if (!q.exec()) {
            failRead(u"select"_s, q, false);
            return;
        }
        if (q.next() && !q.value(0).isNull())
            out = std::min(out.value_or(std::numeric_limits<qint64>::max()), q.value(0).toLongLong());
        else if (q.lastError().isValid())
            failRead(u"select"_s, q, true);
        q.finish();
    };
    q.prepare(u"SELECT MIN(time_ms) FROM sample"_s);
    take();
    // A day's summary starts no later than any hour's of the same samples.
    for (int n = 1; n <= kMaxUnit; ++n) {
        q.prepare(u"SELECT MIN(start_ms) FROM rollup WHERE res = 2 AND unit = ?"_s);
        q.bindValue(0, n);
        take();
    }
    return out;
}

int TrendStore::pruneBefore(qint64 beforeMs, int limit)
{
    if (!isOpen() || damaged_)
        return -1;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (limit > 0) {
        q.prepare(
            u"DELETE FROM sample WHERE rowid IN (SELECT rowid FROM sample WHERE time_ms < ? LIMIT ?)"_s);
        q.bindValue(1, limit);
    } else {
        q.prepare(u"DELETE FROM sample WHERE time_ms < ?"_s);
    }
    q.bindValue(0, beforeMs);
    if (!q.exec()) {
        fail(u"delete"_s, q.lastError());
        return -1;
    }
    return q.numRowsAffected();
}

int TrendStore::pruneRollupsBefore(qint64 beforeMs, int limit)
{
    if (!isOpen() || damaged_)
        return -1;
    // Per resolution and unit, each a range of the primary key.
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.prepare(u"DELETE FROM rollup WHERE res = ? AND unit = ? AND start_ms IN "
                   "(SELECT start_ms FROM rollup WHERE res = ? AND unit = ? AND start_ms < ? LIMIT ?)"_s)) {
        fail(u"delete"_s, q.lastError());
        return -1;
    }
    int deleted = 0;
    for (int res = 1; res <= 2; ++res) {
        for (int n = 1; n <= kMaxUnit; ++n) {
            const int left = limit > 0 ? limit - deleted : -1;
            if (left == 0)
                return deleted;
            q.bindValue(0, res);
            q.bindValue(1, n);
            q.bindValue(2, res);
            q.bindValue(3, n);
            q.bindValue(4, beforeMs);
            q.bindValue(5, left);
            if (!q.exec()) {
                fail(u"delete"_s, q.lastError());
                return -1;
            }
            deleted += q.numRowsAffected();
        }
    }
    return deleted;
}

bool TrendStore::rollupsPending()
{
    if (!isOpen())
        return false;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    return q.exec(u"SELECT 1 FROM meta f, meta t WHERE f.key = 'rollup_from' AND t.key = 'rollup_to' "
                  "AND f.value < t.value"_s) &&
           q.next();
}

int TrendStore::buildRollupsStep(int limit)
{
    if (!isOpen() || damaged_)
        return -1;
    // At least a few samples of all units, so that the rows of one time always fit in one step.
    limit = std::max(limit, 4 * kMaxUnit);
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    qint64 from = 0;
    qint64 to = 0;
    {
        QSqlQuery q(db);
        if (!q.exec(u"SELECT (SELECT value FROM meta WHERE key = 'rollup_from'), "
                    "(SELECT value FROM meta WHERE key = 'rollup_to')"_s) ||
            !q.next()) {
            failRead(u"meta"_s, q, false);
            return -1;
        }
        if (q.value(0).isNull() || q.value(1).isNull())
            return 0;
        from = q.value(0).toLongLong();
        to = q.value(1).toLongLong();
    }
    std::vector<TrendSample> rows;
    {
        // Rows recorded since keep their interval and were summarised as they came.
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(u"SELECT %1 FROM sample WHERE time_ms >= ? AND time_ms < ? AND interval_ms IS NULL "
                  "ORDER BY time_ms LIMIT ?"_s.arg(kSampleColumns));
        q.bindValue(0, from);
        q.bindValue(1, to);
        q.bindValue(2, limit);
        if (!q.exec()) {
            failRead(u"select"_s, q, false);
            return -1;
        }
        while (q.next())
            rows.push_back(sampleOf(q));
        if (q.lastError().isValid()) {
            failRead(u"select"_s, q, true);
            return -1;
        }
    }
    const bool last = int(rows.size()) < limit;
    if (!last) {
        // The step ends before the last time it read, unless that is all it read: the next one starts
        // with that time's rows.
        const qint64 edge = rows.back().timeMs;
        std::size_t keep = rows.size();
        while (keep > 0 && rows[keep - 1].timeMs == edge)
            --keep;
        if (keep > 0)
            rows.resize(keep);
    }
    const qint64 next = last ? to : rows.back().timeMs + 1;
    // A step lost to a power cut is simply done again (its rollups and its cursor go together), so
    // it need not wait for the disk as a sample does.
    exec(u"PRAGMA synchronous=NORMAL"_s);
    struct Restore
    {
        TrendStore *store;
        ~Restore() { store->exec(u"PRAGMA synchronous=FULL"_s); }
    } restore{this};
    if (!db.transaction()) {
        fail(u"begin"_s, db.lastError());
        return -1;
    }
    bool ok = addRollups(rows);
    QSqlQuery q(db);
    if (ok && last)
        ok = q.exec(u"DELETE FROM meta WHERE key IN ('rollup_from', 'rollup_to')"_s);
    else if (ok) {
        q.prepare(u"UPDATE meta SET value = ? WHERE key = 'rollup_from'"_s);
        q.bindValue(0, next);
        ok = q.exec();
    }
    if (!ok && q.lastError().isValid())
        fail(u"meta"_s, q.lastError());
    if (ok && !db.commit()) {
        fail(u"commit"_s, db.lastError());
        ok = false;
    }
    if (!ok) {
        db.rollback();
        return -1;
    }
    return int(rows.size());
}

int TrendStore::daysBefore(qint64 beforeMs)
{
    if (!isOpen())
        return -1;
    // One index seek per day found, from each local midnight to the first row at or after it, rather
    // than a pass over every old row: a year of five units is well over a million rows.
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    if (!q.prepare(
            u"SELECT time_ms FROM sample WHERE time_ms >= ? AND time_ms < ? ORDER BY time_ms LIMIT 1"_s)) {
        fail(u"select"_s, q.lastError());
        return -1;
    }
    int days = 0;
    qint64 from = std::numeric_limits<qint64>::min();
    while (from < beforeMs) {
        q.bindValue(0, from);
        q.bindValue(1, beforeMs);
        if (!q.exec()) {
            fail(u"select"_s, q.lastError());
            return -1;
        }
        if (!q.next())
            break;
        const qint64 found = q.value(0).toLongLong();
        q.finish();
        ++days;
        const QDate day = QDateTime::fromMSecsSinceEpoch(found).date();
        const qint64 next = day.addDays(1).startOfDay().toMSecsSinceEpoch();
        // A date outside what QDateTime holds ends the count rather than looping on it.
        if (next <= found)
            break;
        from = next;
    }
    return days;
}

} // namespace kvu
