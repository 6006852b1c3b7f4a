/*
 * Computes the time and value axes, the legend figures and the event lists of the trend chart.
 * trendTimeTicks takes the first entry of kSteps whose length fits the view into maxTicks marks.
 * It hands steps measured on the clock to clockTicks and steps of days, months or years to
 * calendarTicks, and both append to one output vector in time order. trendFitValues widens a value
 * range and rounds it outward to a step of 1, 2, 2.5 or 5 times a power of ten, and
 * TrendValueRange::tickCount counts the marks that step gives. The other functions filter samples
 * and events by span or format a time, and keep no state between calls.
 */
#include "trend/TrendAxis.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <numeric>

using namespace Qt::Literals::StringLiterals;

namespace kvu {

namespace {

constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDayMs = 24 * kHour;
// Every time-zone offset in use is a whole number of quarter hours.
constexpr qint64 kOffsetGrain = 15 * kMinute;

// A step of the time axis: a length of the day's clock, or a number of calendar days, months or years.
struct TickStep
{
    qint64 ms = 0; // its length, for choosing it
    int days = 0;
    int months = 0;
};

// The steps rise in length and trendTimeTicks takes the first that fits, so this order decides the
// choice. Only ms is compared; days and months tell calendarTicks where the marks go.
constexpr TickStep kSteps[] = {{kMinute},
                               {2 * kMinute},
                               {5 * kMinute},
                               {10 * kMinute},
                               {15 * kMinute},
                               {30 * kMinute},
                               {kHour},
                               {2 * kHour},
                               {3 * kHour},
                               {6 * kHour},
                               {12 * kHour},
                               {kDayMs, 1},
                               {2 * kDayMs, 2},
                               {7 * kDayMs, 7},
                               {31 * kDayMs, 0, 1},
                               {92 * kDayMs, 0, 3},
                               {366 * kDayMs, 0, 12}};

// Floor division that also rounds negative times down, where plain integer division would round
// toward zero: floorTo(-1, 10) gives -10, floorTo(25, 10) gives 20.
qint64 floorTo(qint64 v, qint64 step)
{
    return v >= 0 ? v / step * step : -((-v + step - 1) / step) * step;
}

// Marks on round times of the local clock, walking UTC on a grain fine enough to meet every one of them.
void clockTicks(TrendSpan view, qint64 step, const QTimeZone &zone, std::vector<TrendTick> &out)
{
    // The UTC grid must land on every round local time, and offsets are whole quarter hours, so a
    // grain dividing both the step and 15 minutes does. A 10-minute step walks in gcd(10, 15) = 5
    // minutes; steps above 15 minutes are multiples of it and walk in quarter hours.
    const qint64 grain = step <= kOffsetGrain ? std::gcd(step, kOffsetGrain) : kOffsetGrain;
    qint64 t = floorTo(view.from, grain);
    if (t < view.from)
        t += grain;
    for (; t <= view.to; t += grain) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(t, zone);
        // wall is the local clock reading in milliseconds, so ofDay is the time since local
        // midnight, and a mark is kept only where that is a multiple of the step.
        const qint64 wall = t + qint64(at.offsetFromUtc()) * 1000;
        const qint64 ofDay = wall - floorTo(wall, kDayMs);
        if (ofDay % step != 0)
            continue;
        TrendTick tick{t, at.toString(u"HH:mm"_s), {}};
        if (out.empty() || ofDay == 0)
            tick.date = at.toString(u"dd.MM.yyyy"_s);
        out.push_back(std::move(tick));
    }
}

// Marks at the local midnight of whole days, months or years.
void calendarTicks(TrendSpan view, const TickStep &step, int years, const QTimeZone &zone,
                   std::vector<TrendTick> &out)
{
    const QDate first = QDateTime::fromMSecsSinceEpoch(view.from, zone).date();
    const QDate last = QDateTime::fromMSecsSinceEpoch(view.to, zone).date();
    // 0 matches no real year, so the first mark always gets one.
    int year = 0;
    // The year is told on the first mark and where a new one begins.
    auto add = [&](QDate d, const QString &label) {
        const qint64 ms = d.startOfDay(zone).toMSecsSinceEpoch();
        if (ms < view.from || ms > view.to)
            return;
        out.push_back({ms, label, d.year() != year ? d.toString(u"yyyy"_s) : QString()});
        year = d.year();
    };
    // Year marks sit on 1 January of years divisible by the count, so with a count of 2 only even
    // years are marked. They carry the year as label and no date.
    if (years > 0) {
        for (int y = first.year(); y <= last.year(); ++y) {
            if (y % years == 0)
                out.push_back({QDate(y, 1, 1).startOfDay(zone).toMSecsSinceEpoch(), QString::number(y), {}});
        }
        // The loop covers whole years touched by the view, so 1 January of the first year usually
        // lies before view.from and is removed here.
        std::erase_if(out, [&](const TrendTick &t) { return t.ms < view.from || t.ms > view.to; });
        return;
    }
    if (step.months > 0) {
        // Starts at the first of the view's first month, which add drops when it lies before
        // view.from. With a 3-month step the marks fall in January, April, July and October.
        for (QDate d(first.year(), first.month(), 1); d <= last; d = d.addMonths(1)) {
            if ((d.month() - 1) % step.months == 0)
                add(d, d.toString(u"MM.yyyy"_s));
        }
        for (TrendTick &t : out)
            t.date.clear(); // the label carries the year
        return;
    }
    for (QDate d = first; d <= last; d = d.addDays(1)) {
        // Weekly marks fall on Mondays. Other day steps count from the Julian day, so a 2-day step
        // marks the same dates however the view is panned.
        const bool due = step.days == 7 ? d.dayOfWeek() == 1 : d.toJulianDay() % step.days == 0;
        if (due)
            add(d, d.toString(u"dd.MM"_s));
    }
}

} // namespace

std::vector<TrendTick> trendTimeTicks(TrendSpan view, int maxTicks, const QTimeZone &zone)
{
    std::vector<TrendTick> out;
    // An empty or reversed view gives no marks.
    if (view.width() <= 0)
        return out;
    maxTicks = std::max(2, maxTicks);
    const TickStep *step = nullptr;
    for (const TickStep &s : kSteps) {
        if (view.width() / s.ms <= maxTicks) {
            step = &s;
            break;
        }
    }
    if (!step) {
        // Wider than maxTicks years, the year count grows with the view. About 30 years (10957
        // days) at 10 marks gives 10957 / 3660 = 2, plus 1, so every third year is marked.
        const qint64 years = view.width() / (366 * kDayMs * maxTicks) + 1;
        calendarTicks(view, kSteps[std::size(kSteps) - 1], int(years), zone, out);
    } else if (step->days == 0 && step->months == 0) {
        clockTicks(view, step->ms, zone, out);
    } else {
        // The 12-month step also goes through the year branch, with a count of 1; shorter calendar
        // steps pass 0.
        calendarTicks(view, *step, step->months == 12 ? 1 : 0, zone, out);
    }
    return out;
}

int TrendValueRange::tickCount() const
{
    // Counts the marks from min to max inclusive, rounding away floating error; a step of zero or
    // less gives just the two ends.
    return step > 0 ? int(std::lround((max - min) / step)) + 1 : 2;
}

TrendValueRange trendFitValues(double low, double high, int ticks)
{
    if (low > high)
        std::swap(low, high);
    // A margin keeps the extremes off the frame; a flat curve gets a band around it.
    const double margin = std::max((high - low) * 0.05, 0.5);
    low -= margin;
    high += margin;
    // A ticks value below 2 divides by 1.
    const double raw = (high - low) / std::max(1, ticks - 1);
    const double scale = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10 * scale;
    for (double f : {1.0, 2.0, 2.5, 5.0}) {
        // The first factor at or above raw wins, and the tolerance stops rounding error from
        // pushing a raw of exactly 2 × scale up to 2.5. Example: 18 to 24 with 6 ticks gets a
        // margin of 0.5, giving 17.5 to 24.5, raw 1.4, scale 1 and step 2, so the range is 16 to
        // 26 with 6 marks.
        if (f * scale >= raw - 1e-9 * scale) {
            step = f * scale;
            break;
        }
    }
    return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

std::optional<TrendStats> trendStats(const std::vector<TrendSample> &samples, TrendMeasure m, TrendSpan span)
{
    // The binary search needs samples in time order and skips everything before span.from.
    auto it = std::lower_bound(samples.begin(), samples.end(), span.from,
                               [](const TrendSample &s, qint64 t) { return s.timeMs < t; });
    TrendStats st;
    double sum = 0;
    for (; it != samples.end() && it->timeMs <= span.to; ++it) {
        const std::optional<double> v = trendValue(*it, m);
        if (!v)
            continue;
        if (st.count == 0 || *v < st.min)
            st.min = *v;
        if (st.count == 0 || *v > st.max)
            st.max = *v;
        sum += *v;
        // last is the latest value present in the span, not the value of its last sample.
        st.last = *v;
        ++st.count;
    }
    if (st.count == 0)
        return std::nullopt;
    st.mean = sum / st.count;
    return st;
}

QList<QPointF> trendStepPoints(const QList<QPointF> &points)
{
    QList<QPointF> out;
    out.reserve(points.size() * 2);
    for (const QPointF &p : points) {
        // A point at the new x with the old y makes the jump vertical: (0, 1), (10, 3) becomes (0,
        // 1), (10, 1), (10, 3). Neighbours of equal y get no extra point.
        if (!out.isEmpty() && out.back().y() != p.y())
            out.append(QPointF(p.x(), out.back().y()));
        out.append(p);
    }
    return out;
}

bool trendMeasureIsStep(TrendMeasure m)
{
    return m == TrendMeasure::Target || m == TrendMeasure::Speed;
}

std::vector<ChartEvent> chartEventsIn(const std::vector<ChartEvent> &events, TrendSpan span,
                                      const QList<int> &units)
{
    std::vector<ChartEvent> out;
    for (const ChartEvent &e : events) {
        if (e.ms >= span.from && e.ms <= span.to &&
            (units.isEmpty() || e.unit == 0 || units.contains(e.unit)))
            out.push_back(e);
    }
    return out;
}

std::vector<ChartEvent> chartEventsNear(const std::vector<ChartEvent> &events, qint64 ms, qint64 toleranceMs)
{
    std::vector<ChartEvent> out;
    for (const ChartEvent &e : events) {
        if (std::llabs(e.ms - ms) <= toleranceMs)
            out.push_back(e);
    }
    // Stable, so events equally far from ms keep their input order.
    std::stable_sort(out.begin(), out.end(), [ms](const ChartEvent &a, const ChartEvent &b) {
        return std::llabs(a.ms - ms) < std::llabs(b.ms - ms);
    });
    return out;
}

QString trendIsoTime(qint64 ms, const QTimeZone &zone)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, zone);
    const int offset = at.offsetFromUtc();
    // The sign is printed apart from the magnitude, so an offset of -12600 s gives -03:30 rather
    // than a sign on each part.
    const int minutes = std::abs(offset) / 60;
    return at.toString(u"yyyy-MM-ddTHH:mm:ss"_s) + (offset < 0 ? u'-' : u'+') +
           u"%1:%2"_s.arg(minutes / 60, 2, 10, QChar(u'0')).arg(minutes % 60, 2, 10, QChar(u'0'));
}

} // namespace kvu
