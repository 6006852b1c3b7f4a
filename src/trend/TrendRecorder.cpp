#include "trend/TrendRecorder.h"

#include "core/ProgramState.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace kvu {

TrendRecorder::TrendRecorder(ProgramState &state) : p_(state) {}

TrendRecorder::~TrendRecorder() = default;

QString TrendRecorder::filePath() const
{
    return p_.ProgramDir + fileName();
}

TrendStore &TrendRecorder::store()
{
    // One object for the whole run: the event log keeps a reference to it.
    if (!store_)
        store_ = std::make_unique<TrendStore>(filePath());
    return *store_;
}

int TrendRecorder::intervalMinutes(int setting)
{
    if (setting <= 0)
        return setting == 0 ? kDefaultIntervalMin : 1;
    return std::min(setting, kMaxIntervalMin);
}

int TrendRecorder::daysKept(int setting)
{
    if (setting <= 0)
        return setting == 0 ? kDefaultDaysKept : 1;
    return std::min(setting, kMaxDaysKept);
}

int TrendRecorder::rollupDaysKept(int setting)
{
    return std::max(daysKept(setting) * kRollupKeepFactor, kMinRollupDays);
}

bool TrendRecorder::answering(int n) const
{
    const UnitTable &u = p_.u;
    return n >= 1 && n <= std::min(u.nAHU, MaxnAHU) && !u.IsServiceMode && u.IsShowAHU[n] &&
           u.IsCorrectIP[n] && u.StateTCPConn[n] == 1 && u.CntNoRecive[n] <= kStaleTicks &&
           !u.IsArchDataProc[n];
}

void TrendRecorder::close()
{
    if (store_)
        store_->close();
}

void TrendRecorder::tick()
{
    // A file found damaged, by its check or by a read, is set aside also while recording is off (it
    // may hold the events).
    if (store_)
        store_->pollCheck();
    if (store_ && store_->damaged())
        setAside();
    if (!p_.s.IsSaveGraph) {
        // Switched off: nothing is written; switched on again, the next tick takes a sample. The file
        // stays open if it is, for whoever reads it.
        lastSlot_ = -1;
        paused_ = false;
        return;
    }
    const qint64 nowMs = p_.clock().now().toMSecsSinceEpoch();
    upkeep();
    // Samples fall on whole multiples of the interval, so every unit shares the same times.
    const qint64 slot = nowMs / (qint64(intervalMinutes(p_.s.IntervalRecGraph)) * 60 * 1000);
    if (slot == lastSlot_)
        return;
    lastSlot_ = slot;

    if (!store().isOpen() && !store().open()) {
        // A damaged file is set aside and a new one started at once.
        if (store().damaged())
            setAside();
        if (!store().isOpen() && !store().open()) {
            pause();
            return;
        }
    }
    TrendStore &db = store();
    if (!checkedRollups_) {
        // A file from before the rollups has its old rows summarised, a step per tick.
        checkedRollups_ = true;
        building_ = db.rollupsPending();
    }
    if (!pruned_ || nowMs - lastPruneMs_ >= kPruneEveryMs || nowMs < lastPruneMs_)
        prune(nowMs);
    if (record(nowMs)) {
        resume();
    } else if (store_->damaged()) {
        // The sample goes into the new file rather than being lost with the old one.
        setAside();
        if (store().open() && record(nowMs))
            resume();
    }
}

void TrendRecorder::reportDamage(const QString &why)
{
    store().markDamaged(why);
}

bool TrendRecorder::record(qint64 nowMs)
{
    const UnitTable &u = p_.u;
    const qint64 intervalMs = qint64(intervalMinutes(p_.s.IntervalRecGraph)) * 60 * 1000;
    std::vector<TrendSample> rows;
    for (int n = 1; n <= std::min(u.nAHU, MaxnAHU); ++n) {
        if (!answering(n))
            continue;
        TrendSample s;
        s.timeMs = nowMs;
        s.unit = n;
        s.temper = u.TemperAHU[n];
        s.target = u.TemperTargetAHU[n];
        if (u.IsShowHum[n] && u.HumidAHU[n] > 0 && u.HumidAHU[n] < 100)
            s.humidity = u.HumidAHU[n];
        s.speed = u.SpeedAHU[n];
        s.on = u.PwrAHU[n] != 0;
        s.alarm = u.IsErrorAHU[n] || u.IsFatalErrorAHU[n];
        s.intervalMs = intervalMs;
        rows.push_back(s);
    }
    // Nothing to write proves nothing about the file: a paused recording stays paused.
    if (rows.empty())
        return false;
    if (store_->append(rows)) {
        if (ProgramView *v = p_.view())
            v->trendsRecorded(rows);
        return true;
    }
    if (!store_->damaged())
        pause();
    return false;
}

void TrendRecorder::prune(qint64 nowMs)
{
    constexpr qint64 dayMs = 24LL * 60 * 60 * 1000;
    pruneBeforeMs_ = nowMs - qint64(daysKept(p_.s.MaxNDayGraph)) * dayMs;
    pruneRollupsBeforeMs_ = nowMs - qint64(rollupDaysKept(p_.s.MaxNDayGraph)) * dayMs;
    pruning_ = true;
    pruned_ = true;
    lastPruneMs_ = nowMs;
    upkeep();
}

// Old rows go, and the rollups of old rows are built, in small steps within a few milliseconds of each
// tick, so that a large file never holds up the poll cycle.
void TrendRecorder::upkeep()
{
    lastUpkeepRows_ = 0;
    if (!pruning_ && !building_)
        return;
    QElapsedTimer t;
    t.start();
    while (upkeepStep() && t.elapsed() < kUpkeepBudgetMs) {
    }
}

bool TrendRecorder::upkeepStep()
{
    if (!store_ || !store_->isOpen() || store_->damaged()) {
        pruning_ = building_ = false;
        return false;
    }
    int done = 0;
    if (building_) {
        // Raw rows go only once they are summarised.
        done = store_->buildRollupsStep(kRollupBatch);
        building_ = done > 0;
    } else {
        done = store_->pruneBefore(pruneBeforeMs_, kPruneBatch);
        if (done >= 0 && done < kPruneBatch) {
            const int rollups = store_->pruneRollupsBefore(pruneRollupsBeforeMs_, kPruneBatch - done);
            done = rollups < 0 ? -1 : done + rollups;
        }
        pruning_ = done == kPruneBatch;
    }
    if (done < 0) {
        pruning_ = building_ = false;
        if (!store_->damaged())
            pause();
        return false;
    }
    lastUpkeepRows_ = std::max(lastUpkeepRows_, done);
    return pruning_ || building_;
}

void TrendRecorder::setAside()
{
    const QString path = filePath();
    const QString why = store_->lastError();
    store_->close();
    const QFileInfo info(path);
    const QString stamp = p_.clock().now().toString(u"yyyyMMdd-HHmmss"_s);
    QString aside =
        info.dir().filePath(u"%1-damaged-%2.%3"_s.arg(info.completeBaseName(), stamp, info.suffix()));
    for (int k = 2; QFileInfo::exists(aside); ++k)
        aside = info.dir().filePath(
            u"%1-damaged-%2-%3.%4"_s.arg(info.completeBaseName(), stamp).arg(k).arg(info.suffix()));
    // The journal goes with the file it belongs to: what it holds stays readable there.
    bool moved = QFile::rename(path, aside);
    for (const QString &end : {u"-wal"_s, u"-shm"_s}) {
        if (moved && QFileInfo::exists(path + end))
            moved = QFile::rename(path + end, aside + end);
    }
    if (!moved) {
        if (!damageTold_)
            p_.ShowErrorMsg(
                u"Файл графиков повреждён (%1): %2. Его не удалось переименовать, запись графиков "
                "остановлена."_s.arg(QDir::toNativeSeparators(path), why));
        damageTold_ = true;
        paused_ = true;
        return;
    }
    store_->clearDamage();
    pruning_ = building_ = false;
    checkedRollups_ = false;
    pruned_ = false;
    damageTold_ = false;
    p_.ShowErrorMsg(
        u"Файл графиков повреждён (%1): %2. Он сохранён как %3, запись продолжается в новый файл."_s.arg(
            QDir::toNativeSeparators(path), why, QDir::toNativeSeparators(aside)));
}

// The file stays open after a failed write: the next due sample simply tries again.
void TrendRecorder::pause()
{
    if (paused_)
        return;
    paused_ = true;
    const TrendStore &db = *store_;
    const QString reason = db.lastErrorWasFull() ? u"диск заполнен"_s : db.lastError();
    p_.ShowErrorMsg(
        u"Запись графиков приостановлена (%1): %2. Попытка повторится через %3 мин."_s.arg(db.path(), reason)
            .arg(intervalMinutes(p_.s.IntervalRecGraph)));
}

void TrendRecorder::resume()
{
    if (!paused_)
        return;
    paused_ = false;
    p_.ShowErrorMsg(u"Запись графиков возобновлена."_s);
}

} // namespace kvu
