#pragma once

#include "trend/TrendStore.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QString>
#include <QTimeZone>
#include <map>
#include <optional>
#include <vector>

namespace kvu {

// The four measured values a chart draws.
enum class TrendMeasure { Temper, Target, Humidity, Speed };
constexpr int kTrendMeasures = 4;

// The value of one measure in a sample; empty when the sample has none (humidity without a sensor).
std::optional<double> trendValue(const TrendSample &s, TrendMeasure m);

// The time ranges the chart window offers; All is everything the file keeps.
enum class TrendRange { Hour, Day, Week, All };
// The range's length in milliseconds; 0 for All.
qint64 trendRangeMs(TrendRange range);

// A span of time in milliseconds since the epoch, from <= to.
struct TrendSpan
{
    qint64 from = 0;
    qint64 to = 0;
    qint64 width() const { return to - from; }
    bool operator==(const TrendSpan &) const = default;
};

// The narrowest view the chart zooms into.
constexpr qint64 kTrendMinViewMs = 5 * 60 * 1000;

// The view scaled by factor (below 1 zooms in) around centre, kept inside limits and no narrower
// than kTrendMinViewMs (nor wider than limits).
TrendSpan zoomSpan(TrendSpan view, TrendSpan limits, double factor, qint64 centre);
// The view moved by fraction of its width (negative is back in time), kept inside limits.
TrendSpan panSpan(TrendSpan view, TrendSpan limits, double fraction);

// One unit's samples, in time order.
struct TrendUnitSeries
{
    int unit = 0;
    // Read at an hourly or daily resolution, one sample per rollup stands for it: at the middle of its
    // hour or day, with the rounded means, on and alarm when any sample was, and the hour's or day's
    // length as its interval.
    std::vector<TrendSample> samples;
    // At an hourly or daily resolution, the rollups behind the samples, one for one.
    std::vector<TrendRollup> rollups;
    // The gap after the newest sample: one and a half of its recording interval.
    qint64 gapMs = 0;
};

// Whether the step from a to b (in time order) is a gap: longer than one and a half of the longer of
// the two recording intervals, so that a change of the interval is no gap and a missed sample is.
bool trendGap(const TrendSample &a, const TrendSample &b);

// The minimum, maximum and mean of a value over a span, and the last value in it.
struct TrendSpanStats
{
    int count = 0;
    double min = 0;
    double max = 0;
    double mean = 0;
    double last = 0;
};

// The samples one chart shows, per unit, with what the chart needs from them: curves split at gaps and
// reduced to what the screen can show, alarm periods, the sample under the cursor and CSV.
class TrendChartData
{
public:
    // rows in any order; intervalMs is the recording interval for rows recorded before the interval
    // was kept with each sample, used when too few of them tell it by their typical step.
    void set(const std::vector<TrendSample> &rows, qint64 intervalMs);
    // Rollups (hourly or daily) in any order in place of raw samples.
    void setRollups(const std::vector<TrendRollup> &rollups, TrendResolution resolution);
    TrendResolution resolution() const { return resolution_; }
    // Adds live samples; a sample not newer than its unit's last one is ignored. At an hourly or daily
    // resolution each joins its hour's or day's rollup.
    void append(const std::vector<TrendSample> &rows);
    // Forgets samples older than ms.
    void dropBefore(qint64 ms);

    const std::vector<TrendUnitSeries> &units() const { return units_; }
    const TrendUnitSeries *unit(int n) const;
    bool empty() const;
    std::size_t size() const;
    // The first and the last sample time of all units; {0, 0} when empty.
    TrendSpan extent() const;

    // The curve of one measure of unit n within span (with the sample on each side, so lines reach the
    // edges), split where the unit did not answer (see trendGap) or the value is missing, when that gap
    // is wider than two buckets (a narrower one would not show). A sample with no neighbour is a segment
    // of one point. A segment with more points than the buckets keeps the lowest and highest point of
    // each bucket, so peaks survive. From rollups, each hour or day gives its mean, and where several
    // fall within two buckets their weighted mean is one point (a jagged line of a point per pixel costs
    // seconds to stroke with a dashed pen); their extremes are in stats().
    QList<QList<QPointF>> curve(int n, TrendMeasure m, TrendSpan span, int buckets) const;
    // The value's minimum, maximum, mean and last value of unit n over span (from the rollups' own
    // minimum, maximum and sums when read at an hourly or daily resolution).
    TrendSpanStats stats(int n, TrendMeasure m, TrendSpan span) const;
    // Times when unit n reported an alarm: from the first alarm sample to the next sample without one
    // (or, at a gap or the end, half an interval past the last alarm sample).
    std::vector<TrendSpan> alarmPeriods(int n) const;
    // Times when an alarm of unit n was over: the first sample without it after alarm samples; from
    // hourly rollups, the end of a run of hours with alarms that the next hour without one follows at
    // once; none from daily rollups. An alarm still on at the end of the samples, or when the unit fell
    // silent, is not taken as cleared.
    std::vector<qint64> alarmClearings(int n) const;
    // The sample of unit n closest to ms, if one lies within its gap distance.
    const TrendSample *nearest(int n, qint64 ms) const;
    // The sample after (step > 0) or before (step < 0) the one at ms among all units; empty when none.
    std::optional<qint64> stepTime(qint64 ms, int step) const;

    // The samples of the given units (all when empty) within span, as CSV: UTF-8 with a byte order mark,
    // ";" separated, a heading row, by time and then by unit. Times are ISO 8601 local times of zone with
    // their offset from UTC, so the hour repeated when summer time ends stays in order; each unit by its
    // number and its name from names (empty when not given).
    QByteArray csv(TrendSpan span, const QList<int> &units = {}, const std::map<int, QString> &names = {},
                   const QTimeZone &zone = QTimeZone::systemTimeZone()) const;

private:
    void sortAndMeasure(TrendUnitSeries &series);

    TrendUnitSeries &series(int n);

    std::vector<TrendUnitSeries> units_;
    qint64 intervalMs_ = 0;
    TrendResolution resolution_ = TrendResolution::Raw;
};

// Rollups (hourly or daily) of the given units (all when empty) as CSV, in the form of csv() above: one
// row per unit and hour or day with its start and end, the number of samples it summarises, each
// value's minimum, mean and maximum, and how many samples had the unit on and in alarm.
QByteArray trendRollupCsv(const std::vector<TrendRollup> &rollups, TrendResolution resolution,
                          const QList<int> &units = {}, const std::map<int, QString> &names = {},
                          const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace kvu
