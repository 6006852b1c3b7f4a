#pragma once

#include "trend/EventKind.h"
#include "trend/TrendChart.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QTimeZone>
#include <optional>
#include <vector>

namespace kvu {

// One mark of the time axis: a round local time, its time of day (or date, for steps of a day and
// more) and, at midnight and on the first mark, the date it falls on.
struct TrendTick
{
    qint64 ms = 0;
    QString label;
    QString date; // empty when the mark needs no date
    bool operator==(const TrendTick &) const = default;
};

// The marks of the time axis over view: the smallest round step (1, 2, 5, 10, 15, 30 minutes; 1, 2, 3,
// 6, 12 hours; 1, 2, 7 days; 1, 3 months; 1 year) that gives at most maxTicks marks, placed on round
// local times of zone. A repeated hour at the end of summer time gets its marks twice; an hour skipped at
// its start gets none.
std::vector<TrendTick> trendTimeTicks(TrendSpan view, int maxTicks,
                                      const QTimeZone &zone = QTimeZone::systemTimeZone());

// A value axis over values from low to high: a margin on both sides, ends on a round step, about
// `ticks` marks.
struct TrendValueRange
{
    double min = 0;
    double max = 0;
    double step = 1;
    int tickCount() const;
    bool operator==(const TrendValueRange &) const = default;
};
TrendValueRange trendFitValues(double low, double high, int ticks = 6);

// What the legend tells of one curve over a span.
struct TrendStats
{
    double min = 0;
    double max = 0;
    double mean = 0;
    double last = 0;
    int count = 0;
};
// The statistics of one measure of samples (in time order) within span; empty when it has no value there.
std::optional<TrendStats> trendStats(const std::vector<TrendSample> &samples, TrendMeasure m, TrendSpan span);

// A value that changes in jumps (set-point, fan speed): each point's value holds until the next point.
QList<QPointF> trendStepPoints(const QList<QPointF> &points);
// Set-point and fan speed are drawn as steps, measured values as lines.
bool trendMeasureIsStep(TrendMeasure m);

// Something that happened at a moment, drawn as a marker on the time axis (never of kind Other).
struct ChartEvent
{
    qint64 ms = 0;
    int unit = 0; // 0: the program's own (start, stop), shown with every unit
    EventKind kind = EventKind::ModeChange;
    QString text;
    bool operator==(const ChartEvent &) const = default;
};
// The events shown with the given units (all when empty) within span.
std::vector<ChartEvent> chartEventsIn(const std::vector<ChartEvent> &events, TrendSpan span,
                                      const QList<int> &units = {});
// The events of list within toleranceMs of ms, the nearest first.
std::vector<ChartEvent> chartEventsNear(const std::vector<ChartEvent> &events, qint64 ms, qint64 toleranceMs);

// A time as ISO 8601 with the offset from UTC in force then ("2026-10-25T02:30:00+01:00").
QString trendIsoTime(qint64 ms, const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace kvu
