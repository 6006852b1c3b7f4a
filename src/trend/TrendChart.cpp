#include "trend/TrendChart.h"

#include "trend/TrendAxis.h"

#include "history/HistoryReader.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace kvu {

namespace {

constexpr qint64 kHourMs = 60LL * 60 * 1000;

bool byTime(const TrendSample &a, const TrendSample &b)
{
    return a.timeMs < b.timeMs;
}

// The index of the first sample at or after ms.
std::size_t lowerIndex(const std::vector<TrendSample> &s, qint64 ms)
{
    // A binary search, so the samples must be in time order; the result is the size when every
    // sample is earlier than ms.
    return std::size_t(std::lower_bound(s.begin(), s.end(), ms,
                                        [](const TrendSample &a, qint64 t) { return a.timeMs < t; }) -
                       s.begin());
}

// Collects the points of one segment, keeping the lowest and the highest of each bucket in their order.
class Reducer
{
public:
    // Buckets are span.width / buckets ms wide, at least 1 ms, counted from span.from. An x before
    // span.from gives a negative bucket index, which works the same way.
    Reducer(TrendSpan span, int buckets)
        : from_(span.from), width_(std::max<double>(1.0, double(span.width()) / std::max(1, buckets)))
    {}

    void add(double x, double y)
    {
        const qint64 bucket = qint64(std::floor((x - double(from_)) / width_));
        // Points must come in rising x, since a change of bucket closes the previous one for good.
        if (count_ > 0 && bucket != bucket_)
            flush();
        if (count_ == 0) {
            bucket_ = bucket;
            first_ = min_ = max_ = last_ = QPointF(x, y);
        } else {
            if (y < min_.y())
                min_ = QPointF(x, y);
            if (y > max_.y())
                max_ = QPointF(x, y);
            last_ = QPointF(x, y);
        }
        ++count_;
    }

    QList<QPointF> take()
    {
        if (count_ > 0)
            flush();
        // Leaves the reducer empty, ready for the next piece of line after a gap.
        return std::exchange(points_, {});
    }

private:
    void flush()
    {
        // The first and last points keep the line joined to its neighbours; the extremes keep the peaks.
        QPointF keep[4] = {first_, min_, max_, last_};
        // Sorting by x puts the four back in time order: a bucket of (0, 5), (1, 9), (2, 1), (3,
        // 4) keeps all four. A bucket with one point writes it only once, since a point equal to
        // the last one written is skipped.
        std::sort(std::begin(keep), std::end(keep),
                  [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); });
        for (const QPointF &p : keep) {
            if (points_.isEmpty() || points_.back() != p)
                points_.append(p);
        }
        count_ = 0;
    }

    qint64 from_;
    double width_;
    qint64 bucket_ = 0;
    int count_ = 0;
    QPointF first_, min_, max_, last_;
    QList<QPointF> points_;
};

// An absent value gives an empty field.
QString csvNumber(std::optional<double> v)
{
    return v ? QString::number(*v) : QString();
}

// One CSV line of fields, ";" separated and quoted where needed, with CR LF.
QByteArray csvLine(const QStringList &fields)
{
    QString s;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            s += kHistCsvSeparator;
        s += HistCsvField(fields[i]);
    }
    s += u"\r\n"_s;
    return s.toUtf8();
}

} // namespace

std::optional<double> trendValue(const TrendSample &s, TrendMeasure m)
{
    switch (m) {
    case TrendMeasure::Temper:
        return s.temper;
    case TrendMeasure::Target:
        return s.target;
    case TrendMeasure::Humidity:
        // Humidity is converted explicitly, and an absent reading stays nullopt.
        return s.humidity ? std::optional<double>(*s.humidity) : std::nullopt;
    case TrendMeasure::Speed:
        return s.speed;
    }
    return std::nullopt;
}

qint64 trendRangeMs(TrendRange range)
{
    switch (range) {
    case TrendRange::Hour:
        return kHourMs;
    case TrendRange::Day:
        return 24 * kHourMs;
    case TrendRange::Week:
        return 7 * 24 * kHourMs;
    case TrendRange::All:
        // All has no fixed length, and 0 stands for it.
        return 0;
    }
    return 0;
}

TrendSpan zoomSpan(TrendSpan view, TrendSpan limits, double factor, qint64 centre)
{
    // The width may shrink to kTrendMinViewMs and grow to the width of the limits, or only to the
    // minimum when the limits are narrower.
    const qint64 limitWidth = std::max<qint64>(limits.width(), kTrendMinViewMs);
    const qint64 width =
        std::clamp<qint64>(qint64(std::llround(double(view.width()) * factor)), kTrendMinViewMs, limitWidth);
    centre = std::clamp(centre, view.from, view.to);
    // The time under the centre stays where it is on the screen.
    const double at = view.width() > 0 ? double(centre - view.from) / double(view.width()) : 0.5;
    TrendSpan out{centre - qint64(std::llround(at * double(width))), 0};
    out.to = out.from + width;
    // A pan of zero only moves the zoomed view back inside the limits.
    return panSpan(out, limits, 0.0);
}

TrendSpan panSpan(TrendSpan view, TrendSpan limits, double fraction)
{
    const qint64 width = view.width();
    // fraction is in view widths, so 0.5 moves the view half a screen toward later times.
    qint64 from = view.from + qint64(std::llround(fraction * double(width)));
    if (width >= limits.width())
        // Wider than everything there is: the data sits at the right edge, where new samples arrive.
        from = limits.to - width;
    else
        from = std::clamp(from, limits.from, limits.to - width);
    return {from, from + width};
}

bool trendGap(const TrendSample &a, const TrendSample &b)
{
    // A gap is a silence longer than one and a half of the larger interval, taking at least 1 s.
    // With 10 s intervals, samples 16 s apart are a gap and 15 s apart are not.
    const qint64 interval = std::max({a.intervalMs, b.intervalMs, qint64(1000)});
    return b.timeMs - a.timeMs > interval * 3 / 2;
}

namespace {

// The sample that stands for a rollup in the chart.
TrendSample sampleOf(const TrendRollup &r)
{
    TrendSample s;
    s.timeMs = r.startMs + (r.endMs - r.startMs) / 2;
    s.unit = r.unit;
    s.temper = int(std::lround(r.stats[0].mean()));
    s.target = int(std::lround(r.stats[1].mean()));
    // Humidity is set only when a row of the rollup had it, so a rollup without humidity shows
    // none.
    if (r.stats[2].count > 0)
        s.humidity = int(std::lround(r.stats[2].mean()));
    s.speed = int(std::lround(r.stats[3].mean()));
    s.on = r.onCount > 0;
    s.alarm = r.alarmCount > 0;
    s.intervalMs = r.endMs - r.startMs;
    return s;
}

} // namespace

void TrendChartData::sortAndMeasure(TrendUnitSeries &series)
{
    std::vector<TrendSample> &s = series.samples;
    // Sorts only when needed; the sort is stable, so samples with equal times keep their order.
    if (!std::is_sorted(s.begin(), s.end(), byTime))
        std::stable_sort(s.begin(), s.end(), byTime);
    // Rows recorded before the interval was kept with each sample: their typical step tells the
    // interval they were taken at, as the setting may have changed since.
    std::vector<qint64> steps;
    bool legacy = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i].intervalMs > 0)
            continue;
        legacy = true;
        // Only forward steps between two consecutive samples that both lack an interval are
        // counted.
        if (i > 0 && s[i - 1].intervalMs <= 0 && s[i].timeMs > s[i - 1].timeMs)
            steps.push_back(s[i].timeMs - s[i - 1].timeMs);
    }
    if (legacy) {
        qint64 step = intervalMs_;
        // The median of at least three steps, so one long pause does not set the interval: steps
        // of 10, 10, 60 and 10 s give 10 s. With fewer steps the interval setting is used.
        if (steps.size() >= 3) {
            std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
            step = steps[steps.size() / 2];
        }
        for (TrendSample &x : s) {
            if (x.intervalMs <= 0)
                x.intervalMs = std::max<qint64>(step, 1000);
        }
    }
    // gapMs follows the newest sample's interval, or the setting when the series is empty.
    series.gapMs = s.empty() ? intervalMs_ * 3 / 2 : s.back().intervalMs * 3 / 2;
}

void TrendChartData::set(const std::vector<TrendSample> &rows, qint64 intervalMs)
{
    // At least 1 s, so defaults and gap checks never use a zero interval.
    intervalMs_ = std::max<qint64>(intervalMs, 1000);
    resolution_ = TrendResolution::Raw;
    // std::map iterates in unit order, which leaves units_ sorted as series() needs.
    std::map<int, std::vector<TrendSample>> byUnit;
    for (const TrendSample &s : rows)
        byUnit[s.unit].push_back(s);
    units_.clear();
    for (auto &[n, samples] : byUnit) {
        TrendUnitSeries series;
        series.unit = n;
        series.samples = std::move(samples);
        sortAndMeasure(series);
        units_.push_back(std::move(series));
    }
}

void TrendChartData::setRollups(const std::vector<TrendRollup> &rollups, TrendResolution resolution)
{
    resolution_ = resolution;
    std::map<int, std::vector<TrendRollup>> byUnit;
    for (const TrendRollup &r : rollups)
        byUnit[r.unit].push_back(r);
    units_.clear();
    for (auto &[n, list] : byUnit) {
        std::stable_sort(list.begin(), list.end(),
                         [](const TrendRollup &a, const TrendRollup &b) { return a.startMs < b.startMs; });
        TrendUnitSeries series;
        series.unit = n;
        for (const TrendRollup &r : list)
            series.samples.push_back(sampleOf(r));
        series.rollups = std::move(list);
        // The list is never empty, since each map entry got at least one rollup.
        series.gapMs = series.samples.back().intervalMs * 3 / 2;
        units_.push_back(std::move(series));
    }
}

TrendUnitSeries &TrendChartData::series(int n)
{
    // A binary search over units_, which stays sorted by unit. A missing unit is inserted at its
    // place, with a gap from the interval setting.
    auto it = std::lower_bound(units_.begin(), units_.end(), n,
                               [](const TrendUnitSeries &u, int k) { return u.unit < k; });
    if (it == units_.end() || it->unit != n) {
        TrendUnitSeries series;
        series.unit = n;
        series.gapMs = intervalMs_ * 3 / 2;
        it = units_.insert(it, std::move(series));
    }
    return *it;
}

void TrendChartData::append(const std::vector<TrendSample> &rows)
{
    for (const TrendSample &s : rows) {
        TrendUnitSeries &u = series(s.unit);
        if (resolution_ == TrendResolution::Raw) {
            // Raw rows no newer than the last sample are dropped, so a late or repeated row cannot
            // break the time order.
            if (u.samples.empty() || s.timeMs > u.samples.back().timeMs) {
                u.samples.push_back(s);
                if (u.samples.back().intervalMs <= 0)
                    u.samples.back().intervalMs = intervalMs_;
                u.gapMs = u.samples.back().intervalMs * 3 / 2;
            }
            continue;
        }
        // In rollup mode a row is added to the bucket trendBucket gives for its time; a row whose
        // bucket starts before the newest rollup is dropped.
        const auto [from, to] = trendBucket(resolution_, s.timeMs);
        if (!u.rollups.empty() && from < u.rollups.back().startMs)
            continue;
        if (u.rollups.empty() || from != u.rollups.back().startMs) {
            TrendRollup r;
            r.startMs = from;
            r.endMs = to;
            r.unit = s.unit;
            u.rollups.push_back(r);
            // A placeholder sample goes with each new rollup so the two vectors keep the same
            // length, which marks the series as summarised; it is overwritten below.
            u.samples.emplace_back();
        }
        TrendRollup &r = u.rollups.back();
        ++r.count;
        r.stats[0].add(s.temper);
        r.stats[1].add(s.target);
        if (s.humidity)
            r.stats[2].add(*s.humidity);
        r.stats[3].add(s.speed);
        r.onCount += s.on ? 1 : 0;
        r.alarmCount += s.alarm ? 1 : 0;
        u.samples.back() = sampleOf(r);
        u.gapMs = u.samples.back().intervalMs * 3 / 2;
    }
}

void TrendChartData::dropBefore(qint64 ms)
{
    for (TrendUnitSeries &u : units_) {
        // The same cut applies to rollups because they run alongside the samples; raw series have
        // no rollups to cut.
        const auto cut = std::ptrdiff_t(lowerIndex(u.samples, ms));
        u.samples.erase(u.samples.begin(), u.samples.begin() + cut);
        if (!u.rollups.empty())
            u.rollups.erase(u.rollups.begin(), u.rollups.begin() + cut);
    }
    // Units left with no samples are removed, and units_ stays sorted.
    std::erase_if(units_, [](const TrendUnitSeries &u) { return u.samples.empty(); });
}

const TrendUnitSeries *TrendChartData::unit(int n) const
{
    for (const TrendUnitSeries &u : units_) {
        if (u.unit == n)
            return &u;
    }
    return nullptr;
}

bool TrendChartData::empty() const
{
    return size() == 0;
}

std::size_t TrendChartData::size() const
{
    std::size_t n = 0;
    for (const TrendUnitSeries &u : units_)
        n += u.samples.size();
    return n;
}

TrendSpan TrendChartData::extent() const
{
    std::optional<TrendSpan> out;
    for (const TrendUnitSeries &u : units_) {
        if (u.samples.empty())
            continue;
        const TrendSpan e{u.samples.front().timeMs, u.samples.back().timeMs};
        // The union of each unit's first and last times; with no samples the result is a default
        // TrendSpan.
        out = out ? TrendSpan{std::min(out->from, e.from), std::max(out->to, e.to)} : e;
    }
    return out.value_or(TrendSpan{});
}

QList<QList<QPointF>> TrendChartData::curve(int n, TrendMeasure m, TrendSpan span, int buckets) const
{
    QList<QList<QPointF>> out;
    const TrendUnitSeries *u = unit(n);
    if (!u || u->samples.empty())
        return out;
    const std::vector<TrendSample> &s = u->samples;
    // Raw series have no rollups, so equal length in a series that is not empty means rollup mode.
    const bool summarised = u->rollups.size() == s.size();
    std::size_t begin = lowerIndex(s, span.from);
    // One sample before and one after the span are included, so the line runs to the screen edges
    // instead of stopping at the last point inside.
    if (begin > 0)
        --begin;
    std::size_t end = lowerIndex(s, span.to + 1);
    if (end < s.size())
        ++end;

    // A gap narrower than two buckets would not show on the screen; bridging it keeps the number of
    // line pieces within what the screen can show, however often a unit fell silent.
    const qint64 bridgedMs = 2 * span.width() / std::max(1, buckets);
    Reducer reducer(span, buckets);
    // From rollups, one point per two buckets at most: the mean of the hours or days there, weighted by
    // their samples. (Keeping each bucket's extremes, as for raw samples, or a point per pixel, draws a
    // jagged line whose stroking with a dashed pen takes seconds over ten years.)
    const double bucketMs = std::max(1.0, double(span.width()) / std::max(1, buckets / 2));
    qint64 pendingBucket = 0;
    double pendingSum = 0;
    qint64 pendingCount = 0;
    double pendingX = 0;
    const auto flushPending = [&] {
        if (pendingCount > 0)
            reducer.add(pendingX, pendingSum / double(pendingCount));
        pendingCount = 0;
        pendingSum = 0;
    };
    const TrendSample *last = nullptr;
    for (std::size_t i = begin; i < end; ++i) {
        const std::optional<double> v = trendValue(s[i], m);
        if (!v)
            continue; // the next value tells whether the stretch without it is a gap
        // A piece ends only at a gap that is also wider than two buckets, and the pending average
        // is flushed first so it stays with the piece before the gap.
        if (last && trendGap(*last, s[i]) && s[i].timeMs - last->timeMs > bridgedMs) {
            flushPending();
            out.append(reducer.take());
        }
        if (summarised) {
            // The measure's value indexes the rollup's stats, in the order append fills them.
            const TrendStat &st = u->rollups[i].stats[std::size_t(m)];
            const qint64 bucket = qint64(std::floor(double(s[i].timeMs - span.from) / bucketMs));
            if (pendingCount > 0 && bucket != pendingBucket)
                flushPending();
            if (pendingCount == 0) {
                pendingBucket = bucket;
                // The averaged point sits at the time of the first rollup in its bucket.
                pendingX = double(s[i].timeMs);
            }
            // Sums and counts rather than means, so an hour of 60 rows weighs six times one of 10.
            pendingSum += double(st.sum);
            pendingCount += st.count;
        } else {
            reducer.add(double(s[i].timeMs), *v);
        }
        last = &s[i];
    }
    flushPending();
    // last stays null when no sample in range had a value, and then no empty piece is added.
    if (last)
        out.append(reducer.take());
    return out;
}

TrendSpanStats TrendChartData::stats(int n, TrendMeasure m, TrendSpan span) const
{
    TrendSpanStats out;
    const TrendUnitSeries *u = unit(n);
    if (!u)
        return out;
    const std::vector<TrendSample> &s = u->samples;
    const bool summarised = u->rollups.size() == s.size();
    double sum = 0;
    qint64 weight = 0;
    // out.count counts samples or rollups with a value, while the mean weighs each rollup by its
    // rows: sums of 200 over 10 rows and 66 over 3 give 266 / 13 ≈ 20.46.
    for (std::size_t i = lowerIndex(s, span.from); i < s.size() && s[i].timeMs <= span.to; ++i) {
        double low = 0, high = 0, total = 0;
        qint64 count = 0;
        if (summarised) {
            const TrendStat &st = u->rollups[i].stats[std::size_t(m)];
            if (st.count == 0)
                continue;
            low = double(st.min);
            high = double(st.max);
            total = double(st.sum);
            count = st.count;
        } else {
            const std::optional<double> v = trendValue(s[i], m);
            if (!v)
                continue;
            low = high = total = *v;
            count = 1;
        }
        out.min = out.count == 0 ? low : std::min(out.min, low);
        out.max = out.count == 0 ? high : std::max(out.max, high);
        // last is the mean of the latest rollup, or the latest raw value.
        out.last = summarised ? total / double(count) : total;
        sum += total;
        weight += count;
        ++out.count;
    }
    if (weight > 0)
        out.mean = sum / double(weight);
    return out;
}

std::vector<TrendSpan> TrendChartData::alarmPeriods(int n) const
{
    std::vector<TrendSpan> out;
    const TrendUnitSeries *u = unit(n);
    if (!u)
        return out;
    const std::vector<TrendSample> &s = u->samples;
    if (u->rollups.size() == s.size() && !s.empty()) {
        // Hours or days with an alarm, joined where they follow each other.
        for (const TrendRollup &r : u->rollups) {
            if (r.alarmCount == 0)
                continue;
            // A rollup starting at or before the current period's end extends it; a missing hour
            // in between starts a new period.
            if (!out.empty() && out.back().to >= r.startMs)
                out.back().to = r.endMs;
            else
                out.push_back({r.startMs, r.endMs});
        }
        return out;
    }
    bool inAlarm = false;
    qint64 start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // inAlarm is false at the first sample, so s[i - 1] is read only when i is at least 1.
        if (inAlarm && trendGap(s[i - 1], s[i])) {
            // The unit fell silent during the alarm: the period ends with what is known.
            out.push_back({start, s[i - 1].timeMs + s[i - 1].intervalMs / 2});
            inAlarm = false;
        }
        if (s[i].alarm && !inAlarm) {
            start = s[i].timeMs;
            inAlarm = true;
        } else if (!s[i].alarm && inAlarm) {
            // The period ends at the time of the first sample without the alarm.
            out.push_back({start, s[i].timeMs});
            inAlarm = false;
        }
    }
    if (inAlarm)
        out.push_back({start, s.back().timeMs + s.back().intervalMs / 2});
    return out;
}

std::vector<qint64> TrendChartData::alarmClearings(int n) const
{
    std::vector<qint64> out;
    const TrendUnitSeries *u = unit(n);
    if (!u)
        return out;
    const std::vector<TrendSample> &s = u->samples;
    if (u->rollups.size() == s.size() && !s.empty()) {
        // A day's end would put the mark up to a day after the alarm ended; the days with alarms are
        // shaded instead.
        if (resolution_ == TrendResolution::Day)
            return out;
        const std::vector<TrendRollup> &r = u->rollups;
        for (std::size_t i = 0; i < r.size(); ++i) {
            if (r[i].alarmCount == 0)
                continue;
            const bool next = i + 1 < r.size();
            if (next && r[i + 1].alarmCount > 0 && r[i + 1].startMs <= r[i].endMs)
                continue; // the alarm goes on into the next hour or day
            // Cleared by the start of the next hour or day, which has samples and no alarm. Which of
            // an hour's samples had the alarm is not kept, so the end of the hour is the time told.
            if (next && r[i + 1].startMs == r[i].endMs)
                out.push_back(r[i].endMs);
        }
        return out;
    }
    for (std::size_t i = 1; i < s.size(); ++i) {
        // For raw samples the clearing is the time of the first sample without the alarm, and only
        // when no gap lies between it and the alarm.
        if (s[i - 1].alarm && !s[i].alarm && !trendGap(s[i - 1], s[i]))
            out.push_back(s[i].timeMs);
    }
    return out;
}

const TrendSample *TrendChartData::nearest(int n, qint64 ms) const
{
    const TrendUnitSeries *u = unit(n);
    if (!u || u->samples.empty())
        return nullptr;
    const std::vector<TrendSample> &s = u->samples;
    const std::size_t i = lowerIndex(s, ms);
    const TrendSample *best = nullptr;
    if (i < s.size())
        best = &s[i];
    // On a tie the earlier sample wins.
    if (i > 0 && (!best || ms - s[i - 1].timeMs <= best->timeMs - ms))
        best = &s[i - 1];
    // Within three quarters of its interval: half-way to where the next sample was due, and a little more.
    if (std::llabs(best->timeMs - ms) > best->intervalMs * 3 / 4)
        return nullptr;
    return best;
}

std::optional<qint64> TrendChartData::stepTime(qint64 ms, int step) const
{
    std::optional<qint64> out;
    for (const TrendUnitSeries &u : units_) {
        const std::vector<TrendSample> &s = u.samples;
        if (step > 0) {
            // ms + 1 makes the search strict. A positive step gives the earliest sample after ms
            // across all units, otherwise the latest before it; nullopt when no unit has one in
            // that direction.
            const std::size_t i = lowerIndex(s, ms + 1);
            if (i < s.size() && (!out || s[i].timeMs < *out))
                out = s[i].timeMs;
        } else {
            const std::size_t i = lowerIndex(s, ms);
            if (i > 0 && (!out || s[i - 1].timeMs > *out))
                out = s[i - 1].timeMs;
        }
    }
    return out;
}

QByteArray TrendChartData::csv(TrendSpan span, const QList<int> &units, const std::map<int, QString> &names,
                               const QTimeZone &zone) const
{
    std::vector<const TrendSample *> rows;
    for (const TrendUnitSeries &u : units_) {
        if (!units.isEmpty() && !units.contains(u.unit))
            continue;
        for (std::size_t i = lowerIndex(u.samples, span.from); i < u.samples.size(); ++i) {
            if (u.samples[i].timeMs > span.to)
                break;
            rows.push_back(&u.samples[i]);
        }
    }
    // Rows of all units merge in time order, with units ascending at equal times.
    std::stable_sort(rows.begin(), rows.end(), [](const TrendSample *a, const TrendSample *b) {
        return a->timeMs != b->timeMs ? a->timeMs < b->timeMs : a->unit < b->unit;
    });

    const QStringList heading = {u"Время"_s,           u"Вентустановка"_s, u"Название"_s,
                                 u"Температура, °C"_s, u"Уставка, °C"_s,   u"Влажность, %"_s,
                                 u"Скорость"_s,        u"Работа"_s,        u"Авария"_s};
    const auto line = csvLine;
    QByteArray out("\xEF\xBB\xBF");
    out += line(heading);
    for (const TrendSample *s : rows) {
        const auto name = names.find(s->unit);
        // A unit missing from names gets an empty name, and an absent value an empty field.
        out += line({trendIsoTime(s->timeMs, zone), QString::number(s->unit),
                     name == names.end() ? QString() : name->second,
                     csvNumber(trendValue(*s, TrendMeasure::Temper)),
                     csvNumber(trendValue(*s, TrendMeasure::Target)),
                     csvNumber(trendValue(*s, TrendMeasure::Humidity)),
                     csvNumber(trendValue(*s, TrendMeasure::Speed)), s->on ? u"вкл"_s : u"выкл"_s,
                     s->alarm ? u"да"_s : u"нет"_s});
    }
    return out;
}

QByteArray trendRollupCsv(const std::vector<TrendRollup> &rollups, TrendResolution resolution,
                          const QList<int> &units, const std::map<int, QString> &names, const QTimeZone &zone)
{
    std::vector<const TrendRollup *> rows;
    for (const TrendRollup &r : rollups) {
        if (units.isEmpty() || units.contains(r.unit))
            rows.push_back(&r);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const TrendRollup *a, const TrendRollup *b) {
        return a->startMs != b->startMs ? a->startMs < b->startMs : a->unit < b->unit;
    });
    const bool day = resolution == TrendResolution::Day;
    QStringList heading = {day ? u"Начало суток"_s : u"Начало часа"_s,
                           day ? u"Конец суток"_s : u"Конец часа"_s, u"Вентустановка"_s, u"Название"_s,
                           u"Отсчётов"_s};
    for (const QString &m : {u"Температура"_s, u"Уставка"_s, u"Влажность"_s, u"Скорость"_s}) {
        // Humidity gets a per cent suffix, speed none, and the others degrees.
        const QString unit = m == u"Влажность"_s ? u", %"_s : m == u"Скорость"_s ? QString() : u", °C"_s;
        heading << m + u" мин"_s + unit << m + u" средн."_s + unit << m + u" макс"_s + unit;
    }
    heading << u"Отсчётов в работе"_s << u"Отсчётов с аварией"_s;
    QByteArray out("\xEF\xBB\xBF");
    out += csvLine(heading);
    for (const TrendRollup *r : rows) {
        const auto name = names.find(r->unit);
        QStringList fields = {trendIsoTime(r->startMs, zone), trendIsoTime(r->endMs, zone),
                              QString::number(r->unit), name == names.end() ? QString() : name->second,
                              QString::number(r->count)};
        // One triple of min, mean and max per stat, in the order of the headings; a stat with no
        // rows gives three empty fields.
        for (const TrendStat &st : r->stats) {
            if (st.count == 0) {
                fields << QString() << QString() << QString();
                continue;
            }
            // The mean is rounded to two decimals: 21.456 gives round(2145.6) / 100 = 21.46.
            fields << QString::number(st.min) << QString::number(std::round(st.mean() * 100) / 100)
                   << QString::number(st.max);
        }
        fields << QString::number(r->onCount) << QString::number(r->alarmCount);
        out += csvLine(fields);
    }
    return out;
}

} // namespace kvu
