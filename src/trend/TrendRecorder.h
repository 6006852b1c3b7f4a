#pragma once

#include "trend/TrendStore.h"

#include <QString>
#include <memory>

namespace kvu {

class ProgramState;

// Stores each answering unit's values in the trend database every "IntervalRecGraph" minutes while
// "IsSaveGraph" is on; driven by the poll tick. A file that cannot be opened or written is told to the
// operator once and recording pauses; the next due sample tries again, and a success resumes it.
class TrendRecorder
{
public:
    static constexpr int kDefaultIntervalMin = 2;
    static constexpr int kMaxIntervalMin = 24 * 60;
    static constexpr int kDefaultDaysKept = 30;
    static constexpr int kMaxDaysKept = 3660;
    // A status older than this many unanswered ticks is stale: the unit records nothing.
    static constexpr int kStaleTicks = 5;
    static constexpr qint64 kPruneEveryMs = 24LL * 60 * 60 * 1000;
    // Rows deleted per step while old rows go: a few milliseconds of work.
    static constexpr int kPruneBatch = 500;
    // Raw rows summarised per step while the rollups of a file from before them are built.
    static constexpr int kRollupBatch = 500;
    // The upkeep (pruning, building rollups) of one tick stops taking further steps after this long.
    static constexpr qint64 kUpkeepBudgetMs = 4;
    // Rollups outlive the raw rows this many times, and a year at least.
    static constexpr int kRollupKeepFactor = 10;
    static constexpr int kMinRollupDays = 366;

    explicit TrendRecorder(ProgramState &state);
    ~TrendRecorder();

    static QString fileName() { return QStringLiteral("trends.sqlite"); }
    QString filePath() const;

    // Called once per poll tick; cheap unless a sample is due.
    void tick();
    // Closes the file at shutdown.
    void close();

    // The settings clamped to sensible values.
    static int intervalMinutes(int setting);
    static int daysKept(int setting);
    // The days rollups are kept for a setting of the days raw samples are kept.
    static int rollupDaysKept(int setting);

    bool paused() const { return paused_; }
    bool pruning() const { return pruning_; }
    bool buildingRollups() const { return building_; }
    // The largest number of rows the last tick's upkeep touched; for the tests of its bound.
    int lastUpkeepRows() const { return lastUpkeepRows_; }
    // A reader of the file (the chart window) found it damaged: the next tick sets it aside.
    void reportDamage(const QString &why);
    // The store, opened on first use; for the chart window and the tests.
    TrendStore &store();

    // Whether unit n answers now with a fresh status.
    bool answering(int n) const;

private:
    // Stores the answering units' values; true when rows were written.
    bool record(qint64 nowMs);
    void prune(qint64 nowMs);
    // One small step of pruning or rollup building; false when there is nothing left to do.
    bool upkeepStep();
    void upkeep();
    // Moves a damaged file aside (with its journal), under a name with the date and time, and starts a
    // new one; tells the operator once.
    void setAside();
    void pause();
    void resume();

    ProgramState &p_;
    std::unique_ptr<TrendStore> store_;
    qint64 lastSlot_ = -1;
    qint64 lastPruneMs_ = 0;
    bool pruned_ = false;
    bool pruning_ = false;
    qint64 pruneBeforeMs_ = 0;
    qint64 pruneRollupsBeforeMs_ = 0;
    bool building_ = false;
    bool checkedRollups_ = false;
    int lastUpkeepRows_ = 0;
    bool paused_ = false;
    bool damageTold_ = false;
};

} // namespace kvu
