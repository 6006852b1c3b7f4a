/*
 * Tests the trend-chart helpers. These are the time-axis marks in a given zone across
 * daylight-saving changes, the value-axis fit, the legend statistics over a span, step curves,
 * event filtering and pointer search, and ISO times that keep their offset. Time marks are checked
 * in Berlin so that the 23-hour and 25-hour days of the daylight-saving changes are covered.
 */
#include "trend/TrendAxis.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kvu;

namespace {

constexpr qint64 kMin = 60 * 1000;
constexpr qint64 kHour = 60 * kMin;
// Needs the system time-zone database; the parameterised test asserts that the zone is valid
// before using it.
const QTimeZone kBerlin("Europe/Berlin");

// Converts a Berlin wall-clock time to epoch milliseconds; hour and minute default to midnight.
qint64 local(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), kBerlin).toMSecsSinceEpoch();
}

// "label" or "label/date" for each mark.
QStringList texts(const std::vector<TrendTick> &ticks)
{
    // A mark with a date prints as, for example, "23:15/10.03.2026", so one string checks both
    // texts.
    QStringList out;
    for (const TrendTick &t : ticks)
        out << (t.date.isEmpty() ? t.label : t.label + u'/' + t.date);
    return out;
}

struct TickCase
{
    const char *name;
    TrendSpan view;
    int maxTicks;
    QStringList expected;
};

class TimeTicks : public ::testing::TestWithParam<TickCase>
{};

// Besides the texts, every mark must lie inside the view, bounds included, and the marks must
// strictly increase.
TEST_P(TimeTicks, FallOnRoundLocalTimesWithTheDateAtMidnightAndFirst)
{
    ASSERT_TRUE(kBerlin.isValid()) << "the time-zone database (tzdata) is missing";
    const TickCase &c = GetParam();
    const std::vector<TrendTick> ticks = trendTimeTicks(c.view, c.maxTicks, kBerlin);
    EXPECT_EQ(texts(ticks), c.expected);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_GE(ticks[i].ms, c.view.from);
        EXPECT_LE(ticks[i].ms, c.view.to);
        if (i > 0) {
            EXPECT_GT(ticks[i].ms, ticks[i - 1].ms);
        }
    }
}

// In "MonthsOfAYear", 13 marks come back for a limit of 12, because both ends of the view fall on
// the first of a month. In the spring case, the view from 00:30 plus four real hours ends at 05:30
// on the clock, so 02:00 is skipped.
INSTANTIATE_TEST_SUITE_P(
    Berlin, TimeTicks,
    ::testing::Values(
        TickCase{"QuarterHoursAcrossMidnight",
                 {local(2026, 3, 10, 23, 7), local(2026, 3, 11, 1, 7)},
                 8,
                 {u"23:15/10.03.2026"_s, u"23:30"_s, u"23:45"_s, u"00:00/11.03.2026"_s, u"00:15"_s,
                  u"00:30"_s, u"00:45"_s, u"01:00"_s}},
        // Summer time starts at 02:00, which never shows on the clock.
        TickCase{"HoursWhenSummerTimeStarts",
                 {local(2026, 3, 29, 0, 30), local(2026, 3, 29, 0, 30) + 4 * kHour},
                 4,
                 {u"01:00/29.03.2026"_s, u"03:00"_s, u"04:00"_s, u"05:00"_s}},
        // Summer time ends at 03:00, which turns back to 02:00: the hour from 02:00 is shown twice.
        TickCase{"HoursWhenSummerTimeEnds",
                 {local(2026, 10, 25, 0, 30), local(2026, 10, 25, 0, 30) + 5 * kHour},
                 5,
                 {u"01:00/25.10.2026"_s, u"02:00"_s, u"02:00"_s, u"03:00"_s, u"04:00"_s}},
        TickCase{"SixHoursOverTwoDays",
                 {local(2026, 10, 24, 13), local(2026, 10, 26, 11)},
                 8,
                 {u"18:00/24.10.2026"_s, u"00:00/25.10.2026"_s, u"06:00"_s, u"12:00"_s, u"18:00"_s,
                  u"00:00/26.10.2026"_s, u"06:00"_s}},
        TickCase{"DaysOverTheSpringChange",
                 {local(2026, 3, 26, 12), local(2026, 4, 2, 12)},
                 8,
                 {u"27.03/2026"_s, u"28.03"_s, u"29.03"_s, u"30.03"_s, u"31.03"_s, u"01.04"_s, u"02.04"_s}},
        TickCase{
            "WeeksOnMondays",
            {local(2026, 12, 1), local(2027, 1, 20)},
            8,
            {u"07.12/2026"_s, u"14.12"_s, u"21.12"_s, u"28.12"_s, u"04.01/2027"_s, u"11.01"_s, u"18.01"_s}},
        TickCase{"MonthsOfAYear",
                 {local(2026, 1, 1), local(2027, 1, 1)},
                 12,
                 {u"01.2026"_s, u"02.2026"_s, u"03.2026"_s, u"04.2026"_s, u"05.2026"_s, u"06.2026"_s,
                  u"07.2026"_s, u"08.2026"_s, u"09.2026"_s, u"10.2026"_s, u"11.2026"_s, u"12.2026"_s,
                  u"01.2027"_s}},
        TickCase{"YearsOfADecade",
                 {local(2017, 6, 1), local(2027, 6, 1)},
                 10,
                 {u"2018"_s, u"2019"_s, u"2020"_s, u"2021"_s, u"2022"_s, u"2023"_s, u"2024"_s, u"2025"_s,
                  u"2026"_s, u"2027"_s}}),
    [](const auto &info) { return std::string(info.param.name); });

// From noon on 24 October to noon on 27 October there are three local midnights: the 25th, 26th
// and 27th.
TEST(TimeTicks, MarksAtMidnightAreLocalMidnightOnShortAndLongDays)
{
    const auto ticks = trendTimeTicks({local(2026, 10, 24, 12), local(2026, 10, 27, 12)}, 4, kBerlin);
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ(ticks[0].ms, local(2026, 10, 25));
    EXPECT_EQ(ticks[1].ms - ticks[0].ms, 25 * kHour); // the day summer time ends
    EXPECT_EQ(ticks[2].ms - ticks[1].ms, 24 * kHour);
    // A zero-width view gives no marks.
    EXPECT_TRUE(trendTimeTicks({5, 5}, 8, kBerlin).empty());
}

struct ValueCase
{
    double low, high;
    TrendValueRange expected;
};

// Every fitted range must lie strictly outside the values, have a round step and hold at most 8
// marks. For example, 21.5..21.9 widens to 21..22.5 in steps of 0.5.
TEST(ValueAxis, FitsTheValuesWithAMarginOnRoundNumbers)
{
    const ValueCase cases[] = {
        {19, 25, {18, 26, 2}},       // margin 0.5 each side, six ticks of 2
        {20, 20, {19.4, 20.6, 0.2}}, // a flat curve gets a band
        {-5, 95, {-25, 100, 25}},
        {21.5, 21.9, {21, 22.5, 0.5}},
    };
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << ".." << c.high);
        const TrendValueRange r = trendFitValues(c.low, c.high);
        EXPECT_NEAR(r.min, c.expected.min, 1e-9);
        EXPECT_NEAR(r.max, c.expected.max, 1e-9);
        EXPECT_NEAR(r.step, c.expected.step, 1e-9);
        EXPECT_LT(r.min, c.low);
        EXPECT_GT(r.max, c.high);
        EXPECT_LE(r.tickCount(), 8);
    }
}

// Five samples are taken a minute apart with temperatures 10, 20, 24, 18 and 30, and humidity
// 40+i, missing at minute 3. The span from minute 1 to minute 3, both ends included, holds 20, 24
// and 18, giving a mean of 62/3.
TEST(Legend, StatisticsCoverTheSpanOnlyAndSkipMissingValues)
{
    std::vector<TrendSample> s;
    const int tempers[] = {10, 20, 24, 18, 30};
    for (int i = 0; i < 5; ++i)
        s.push_back({i * kMin, 1, tempers[i], 22, i == 3 ? std::nullopt : std::optional<int>(40 + i), i, true,
                     false});
    const auto t = trendStats(s, TrendMeasure::Temper, {kMin, 3 * kMin});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->count, 3);
    EXPECT_EQ(t->min, 18);
    EXPECT_EQ(t->max, 24);
    EXPECT_NEAR(t->mean, 62.0 / 3, 1e-9);
    EXPECT_EQ(t->last, 18);
    // Humidity is missing at the span's last sample: the last value is the one before.
    const auto h = trendStats(s, TrendMeasure::Humidity, {kMin, 3 * kMin});
    ASSERT_TRUE(h);
    EXPECT_EQ(h->count, 2);
    EXPECT_EQ(h->last, 42);
    // A span with no samples, like an empty sample list, yields no statistics.
    EXPECT_FALSE(trendStats(s, TrendMeasure::Temper, {10 * kMin, 20 * kMin}));
    EXPECT_FALSE(trendStats({}, TrendMeasure::Speed, {0, kMin}));
}

// At each new x the old y is repeated first. For example, (20,1) comes before (20,3), so the curve
// holds each value until the next point. A single point stays as it is.
TEST(Curves, StepsHoldEachValueUntilTheNextPoint)
{
    EXPECT_EQ(trendStepPoints({{0, 1}, {10, 1}, {20, 3}, {30, 2}}),
              (QList<QPointF>{{0, 1}, {10, 1}, {20, 1}, {20, 3}, {30, 3}, {30, 2}}));
    EXPECT_EQ(trendStepPoints({{5, 7}}), (QList<QPointF>{{5, 7}}));
    EXPECT_TRUE(trendMeasureIsStep(TrendMeasure::Target));
    EXPECT_TRUE(trendMeasureIsStep(TrendMeasure::Speed));
    EXPECT_FALSE(trendMeasureIsStep(TrendMeasure::Temper));
    EXPECT_FALSE(trendMeasureIsStep(TrendMeasure::Humidity));
}

// A unit filter keeps that unit's events plus unit 0's program events. An empty filter keeps every
// unit.
TEST(Events, ShownWithTheirUnitOrAlwaysWhenTheProgramsOwnAndFoundNearThePointer)
{
    const std::vector<ChartEvent> events = {
        {100, 1, EventKind::AlarmRaised, u"авария"_s},
        {200, 2, EventKind::PowerOff, u"выкл"_s},
        {300, 0, EventKind::ProgramStart, u"старт"_s},
        {400, 1, EventKind::AlarmCleared, u"снята"_s},
    };
    auto kinds = [](const std::vector<ChartEvent> &list) {
        QList<qint64> out;
        for (const ChartEvent &e : list)
            out << e.ms;
        return out;
    };
    EXPECT_EQ(kinds(chartEventsIn(events, {0, 1000}, {1})), (QList<qint64>{100, 300, 400}));
    EXPECT_EQ(kinds(chartEventsIn(events, {150, 350}, {})), (QList<qint64>{200, 300}));
    EXPECT_EQ(kinds(chartEventsIn(events, {0, 1000}, {3})), (QList<qint64>{300}));
    // Events within 120 of position 320 are returned nearest first: 300 (20 away), 400 (80 away)
    // and 200 (exactly 120 away, so the bound is inclusive). 100 is 220 away and is left out.
    EXPECT_EQ(kinds(chartEventsNear(events, 320, 120)), (QList<qint64>{300, 400, 200}));
    // The closest event, at 400, is 300 away, beyond the limit of 100.
    EXPECT_TRUE(chartEventsNear(events, 700, 100).empty());
}

TEST(IsoTime, CarriesTheOffsetSoTheRepeatedHourStaysInOrder)
{
    // 00:30 and 01:30 UTC on the day summer time ends are both 02:30 on the clock.
    const qint64 first = QDateTime(QDate(2026, 10, 25), QTime(0, 30), QTimeZone::utc()).toMSecsSinceEpoch();
    EXPECT_EQ(trendIsoTime(first, kBerlin), u"2026-10-25T02:30:00+02:00"_s);
    EXPECT_EQ(trendIsoTime(first + kHour, kBerlin), u"2026-10-25T02:30:00+01:00"_s);
    // A half-hour offset is printed as "-02:30", and the local date falls on the previous day.
    EXPECT_EQ(trendIsoTime(first, QTimeZone("America/St_Johns")), u"2026-10-24T22:00:00-02:30"_s);
}

} // namespace
