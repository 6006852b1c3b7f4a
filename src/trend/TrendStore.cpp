#include "trend/TrendStore.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <limits>

using namespace Qt::StringLiterals;

namespace kvu {

namespace {

QAtomicInt connectionCounter;

// SQLite's primary result code for a full disk or a database at its page limit.
constexpr int kSqliteFull = 13;

const QString kCreateTable = u"CREATE TABLE IF NOT EXISTS sample ("
                             "time_ms INTEGER NOT NULL, unit INTEGER NOT NULL, "
                             "temper INTEGER NOT NULL, target INTEGER NOT NULL, humidity INTEGER, "
                             "speed INTEGER NOT NULL, is_on INTEGER NOT NULL, alarm INTEGER NOT NULL)"_s;
const QString kCreateIndex = u"CREATE INDEX IF NOT EXISTS sample_unit_time ON sample (unit, time_ms)"_s;
const QString kCreateTimeIndex = u"CREATE INDEX IF NOT EXISTS sample_time ON sample (time_ms)"_s;

} // namespace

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
    if (!QSqlDatabase::contains(connection_))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

void TrendStore::fail(const QString &what, const QSqlError &error)
{
    lastErrorFull_ = error.nativeErrorCode().toInt() % 256 == kSqliteFull;
    const QString detail = error.text().trimmed();
    lastError_ = detail.isEmpty() ? what : what + u": "_s + detail;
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

bool TrendStore::open()
{
    if (isOpen())
        return true;
    close();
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
    const int version = owner == Ownership::New ? 0 : kSchemaVersion;
    bool ok = owner != Ownership::Refused;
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
    if (ok && version == 0) {
        ok = exec(u"BEGIN"_s) && exec(kCreateTable) && exec(kCreateIndex) && exec(kCreateTimeIndex) &&
             exec(u"PRAGMA user_version=%1"_s.arg(kSchemaVersion)) &&
             exec(u"PRAGMA application_id=%1"_s.arg(kApplicationId)) && exec(u"COMMIT"_s);
        if (!ok)
            exec(u"ROLLBACK"_s);
    } else if (ok && owner == Ownership::Earlier) {
        // A file of this program from before it was marked: marked now, and given the index that
        // lets old rows go in small batches.
        ok = exec(u"BEGIN"_s) && exec(kCreateTimeIndex) &&
             exec(u"PRAGMA application_id=%1"_s.arg(kApplicationId)) && exec(u"COMMIT"_s);
        if (!ok)
            exec(u"ROLLBACK"_s);
    }
    if (!ok)
        close();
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
            if (!listed) {
                // the reason is set above
            } else if (*appId == kApplicationId && *version == kSchemaVersion) {
                result = Ownership::Ours;
            } else if (*appId == kApplicationId) {
                lastError_ = u"файл другой версии (%1)"_s.arg(*version);
            } else if (*appId == 0 && *version == 0 && tables.isEmpty()) {
                result = Ownership::New;
            } else if (*appId == 0 && *version == kSchemaVersion && tables == QStringList{u"sample"_s}) {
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
    if (!isOpen()) {
        lastError_ = u"файл не открыт"_s;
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
        ok = q.prepare(u"INSERT INTO sample (time_ms, unit, temper, target, humidity, speed, is_on, alarm) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s);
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
            ok = q.exec();
        }
        if (!ok)
            fail(u"insert"_s, q.lastError());
    }
    if (ok && !db.commit()) {
        fail(u"commit"_s, db.lastError());
        ok = false;
    }
    if (!ok)
        db.rollback();
    return ok;
}

std::vector<TrendSample> TrendStore::samples(int unit, qint64 fromMs, qint64 toMs)
{
    std::vector<TrendSample> out;
    if (!isOpen())
        return out;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    const QString columns =
        u"SELECT time_ms, unit, temper, target, humidity, speed, is_on, alarm FROM sample "_s;
    if (unit == kAllUnits) {
        q.prepare(columns + u"WHERE time_ms BETWEEN ? AND ? ORDER BY unit, time_ms"_s);
        q.bindValue(0, fromMs);
        q.bindValue(1, toMs);
    } else {
        q.prepare(columns + u"WHERE unit = ? AND time_ms BETWEEN ? AND ? ORDER BY time_ms"_s);
        q.bindValue(0, unit);
        q.bindValue(1, fromMs);
        q.bindValue(2, toMs);
    }
    if (!q.exec()) {
        fail(u"select"_s, q.lastError());
        return out;
    }
    while (q.next()) {
        TrendSample s;
        s.timeMs = q.value(0).toLongLong();
        s.unit = q.value(1).toInt();
        // Callers index units by number: a row of no unit the program has is left out.
        if (s.unit < 1 || s.unit > kMaxUnit)
            continue;
        s.temper = q.value(2).toInt();
        s.target = q.value(3).toInt();
        const QVariant h = q.value(4);
        if (!h.isNull())
            s.humidity = h.toInt();
        s.speed = q.value(5).toInt();
        s.on = q.value(6).toInt() != 0;
        s.alarm = q.value(7).toInt() != 0;
        out.push_back(s);
    }
    return out;
}

int TrendStore::pruneBefore(qint64 beforeMs, int limit)
{
    if (!isOpen())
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
