// trend-fill: writes simulated trend history for the demo and the benchmark, or (with --live) keeps
// appending samples and prints each one once it is committed, for the crash-safety test.
#include "trend/TrendStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

using namespace Qt::StringLiterals;
using kvu::TrendSample;
using kvu::TrendStore;

namespace {

// Each SimUnit keeps its own temperature and random generator, so it must be asked for samples in
// rising time order: every call moves the temperature one step on from its last value. main reads
// the options, rounds the end time down to a whole step, opens the store and builds one simulation
// per unit. sampleAt gathers the rows of all units at one time, leaving out units whose link is
// down. With --live it appends one time step per call until an append fails; otherwise it walks
// the history up to the end and writes it in batches of about a day, as raw samples or as rollups
// only.
constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kDayMs = 24 * 60 * kMinuteMs;

// A small stable hash so that alarms and link gaps fall on the same days at every run.
quint32 mix(quint32 a, quint32 b)
{
    quint32 h = a * 2654435761u ^ (b + 0x9e3779b9u + (a << 6) + (a >> 2));
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return h;
}

// One simulated unit: switched on by a weekday schedule, the room temperature moving towards the
// target while on and towards the outside while off, humidity following the day, an alarm or a lost
// link on some days.
class SimUnit
{
public:
    explicit SimUnit(int unit) : unit_(unit), rng_(quint32(unit) * 7919u), temper_(17.0 + unit) {}

    // The sample at time t, or nothing when the unit's link is down then.
    std::optional<TrendSample> at(const QDateTime &local)
    {
        const qint64 t = local.toMSecsSinceEpoch();
        // Whole days since the epoch; mix turns this into a per-day choice, so alarms and gaps
        // repeat on the same days at every run.
        const int day = int(t / kDayMs);
        const int minuteOfDay = local.time().hour() * 60 + local.time().minute();
        std::normal_distribution<double> noise(0.0, 0.15);

        const bool weekend = local.date().dayOfWeek() >= 6;
        const bool alwaysOn = unit_ == 5;
        // Unit 5 is always on, unit 4 also runs at weekends, and the others run on weekdays from
        // 7:00 to 20:00.
        const bool on =
            alwaysOn || ((!weekend || unit_ == 4) && minuteOfDay >= 7 * 60 && minuteOfDay < 20 * 60);
        // The remainder gives a base of 20 to 22, plus one from 9:00 to 18:00. For example, unit 2
        // at 10:00 gets 20 + 2 + 1 = 23.
        const int target = 20 + unit_ % 3 + (minuteOfDay >= 9 * 60 && minuteOfDay < 18 * 60 ? 1 : 0);
        // A one-day sine that is 16 at 9:00 and 21:00, peaks at 19 at 15:00 and falls to 13 at
        // 3:00.
        const double outside = 16.0 + 3.0 * std::sin((minuteOfDay - 9 * 60) / 1440.0 * 2 * M_PI);
        // This closes 12% of the gap per sample while on and 2% while off, per call and not per
        // minute, so a longer interval still moves the same fraction per sample.
        temper_ += on ? (target - temper_) * 0.12 : (outside - temper_) * 0.02;
        temper_ += noise(rng_);

        // The temperature has already advanced above, so a gap skips only the sample and does not
        // freeze the simulation.
        const bool gap = unit_ == 2 && mix(2, quint32(day)) % 6 == 0 && minuteOfDay >= 13 * 60 &&
                         minuteOfDay < 15 * 60 + 30;
        if (gap)
            return std::nullopt;
        // Unit 1's alarm window starts at 10:35 and unit 5's at 12:55; each lasts 40 minutes.
        const int alarmStart = 10 * 60 + unit_ * 35;
        const bool alarm = on && mix(quint32(unit_), quint32(day)) % 5 == 0 && minuteOfDay >= alarmStart &&
                           minuteOfDay < alarmStart + 40;

        TrendSample s;
        s.timeMs = t;
        s.unit = unit_;
        s.temper = int(std::lround(temper_));
        s.target = target;
        // Only odd units report humidity.
        if (unit_ % 2 == 1) {
            const double h =
                42.0 + 9.0 * std::sin((minuteOfDay - 4 * 60) / 1440.0 * 2 * M_PI) + 4 * noise(rng_);
            s.humidity = std::clamp(int(std::lround(h)), 20, 80);
        }
        // Speed is 0 when off or in alarm; otherwise 3 for odd units and 2 for even ones, one more
        // from 12:00 to 14:00.
        s.speed =
            on && !alarm ? 2 + unit_ % 2 + (minuteOfDay >= 12 * 60 && minuteOfDay < 14 * 60 ? 1 : 0) : 0;
        s.on = on;
        s.alarm = alarm;
        return s;
    }

private:
    int unit_;
    std::mt19937 rng_;
    double temper_;
};

void out(const QString &text)
{
    // Flushing after each line lets a reader of --live see a "committed" line as soon as the
    // append has returned.
    std::fputs(qPrintable(text + u'\n'), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Writes simulated trend history for the demo and the benchmark."_s);
    parser.addHelpOption();
    parser.addOption({u"db"_s, u"The trend database file (created when missing)."_s, u"file"_s});
    parser.addOption({u"days"_s, u"Days of history (default 30)."_s, u"n"_s, u"30"_s});
    parser.addOption({u"units"_s, u"Units 1 to n (default 5)."_s, u"n"_s, u"5"_s});
    parser.addOption({u"interval"_s, u"Minutes between samples (default 2)."_s, u"min"_s, u"2"_s});
    parser.addOption({u"raw-days"_s,
                      u"Keep raw samples for the last n days only; older days get their hourly and daily "
                      "rollups alone, as after pruning (default: all days raw)."_s,
                      u"n"_s});
    parser.addOption({u"end"_s, u"Time of the last sample, yyyy-MM-ddTHH:mm (default now)."_s, u"time"_s});
    parser.addOption({u"live"_s,
                      u"Instead: append one sample every ms milliseconds until killed, printing "
                      "\"committed <n> <time ms>\" after each."_s,
                      u"ms"_s});
    parser.process(app);

    if (!parser.isSet(u"db"_s)) {
        out(u"trend-fill: --db is required"_s);
        return 2;
    }
    // A value that is not a number reads as 0 and is raised to the lower bound.
    const int days = std::clamp(parser.value(u"days"_s).toInt(), 1, 3660);
    const int units = std::clamp(parser.value(u"units"_s).toInt(), 1, 5);
    const qint64 stepMs = std::clamp(parser.value(u"interval"_s).toInt(), 1, 1440) * kMinuteMs;
    QDateTime end = parser.isSet(u"end"_s) ? QDateTime::fromString(parser.value(u"end"_s), Qt::ISODate)
                                           : QDateTime::currentDateTime();
    if (!end.isValid()) {
        out(u"trend-fill: --end is not a time"_s);
        return 2;
    }
    // Rounds down to a multiple of the step in epoch milliseconds; with a 2-minute step, a time 3
    // min 40 s past such a multiple becomes 2 min past it.
    end = QDateTime::fromMSecsSinceEpoch(end.toMSecsSinceEpoch() / stepMs * stepMs);

    TrendStore store(parser.value(u"db"_s));
    if (!store.open()) {
        out(u"trend-fill: "_s + store.lastError());
        return 1;
    }
    std::vector<SimUnit> sims;
    for (int n = 1; n <= units; ++n)
        sims.emplace_back(n);
    auto sampleAt = [&](qint64 t) {
        std::vector<TrendSample> rows;
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(t);
        for (SimUnit &sim : sims)
            if (auto s = sim.at(local)) {
                // SimUnit does not know the step, so the interval is filled in here.
                s->intervalMs = stepMs;
                rows.push_back(*s);
            }
        return rows;
    };

    if (parser.isSet(u"live"_s)) {
        const int pauseMs = std::max(0, parser.value(u"live"_s).toInt());
        qint64 t = end.toMSecsSinceEpoch();
        // Starts at the end time and numbers the steps from 1.
        for (qint64 n = 1;; ++n, t += stepMs) {
            if (!store.append(sampleAt(t))) {
                out(u"trend-fill: "_s + store.lastError());
                return 1;
            }
            out(u"committed %1 %2"_s.arg(n).arg(t));
            if (pauseMs > 0)
                QThread::msleep(pauseMs);
        }
    }

    // History goes in one transaction per simulated day: a fresh database in seconds.
    const qint64 first = end.toMSecsSinceEpoch() - days * kDayMs + stepMs;
    // With a first time of end − days + one step, the loop covers exactly days × kDayMs / stepMs
    // steps, for example 21600 for 30 days at 2 minutes. Without --raw-days every batch counts as
    // raw.
    const qint64 rawFrom =
        parser.isSet(u"raw-days"_s)
            ? end.toMSecsSinceEpoch() - std::max(0, parser.value(u"raw-days"_s).toInt()) * kDayMs
            : first;
    std::vector<TrendSample> batch;
    qint64 written = 0;
    qint64 summarised = 0;
    for (qint64 t = first; t <= end.toMSecsSinceEpoch(); t += stepMs) {
        std::vector<TrendSample> rows = sampleAt(t);
        batch.insert(batch.end(), rows.begin(), rows.end());
        // A batch is flushed once it holds one day of rows for all units, or at the last step.
        // Skipped gap samples let a batch run slightly past a day.
        if (batch.size() >= std::size_t(units) * std::size_t(kDayMs / stepMs) ||
            t + stepMs > end.toMSecsSinceEpoch()) {
            // A batch that starts before the raw days is summarised only (a day at most is off).
            const bool raw = batch.empty() || batch.front().timeMs >= rawFrom;
            if (!(raw ? store.append(batch) : store.appendRollupsOnly(batch))) {
                out(u"trend-fill: "_s + store.lastError());
                return 1;
            }
            (raw ? written : summarised) += qint64(batch.size());
            batch.clear();
        }
    }
    // The chained arg calls fill %1 to %6 in turn, so summarised, passed sixth, lands in %6.
    out(u"trend-fill: %1 rows (%6 more in rollups only), %2 units, %3 days, every %4 min, into %5"_s
            .arg(written)
            .arg(units)
            .arg(days)
            .arg(stepMs / kMinuteMs)
            .arg(store.path())
            .arg(summarised));
    return 0;
}
