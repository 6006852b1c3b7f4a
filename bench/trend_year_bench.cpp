// The trend file over a long history made by tools/trend-fill: a year of five units recorded every
// minute, named by the environment variable KVU_BENCH_TREND_YEAR, and ten years of rollups (with 30 days
// of raw samples), named by KVU_BENCH_TREND_DECADE. The year file is copied next to the working directory
// (on the disk, so that each commit's sync counts) and the copy is used; the benchmarks are skipped
// without the variables.
#include "trend/TrendChart.h"
#include "trend/TrendRecorder.h"
#include "trend/TrendStore.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <limits>
#include <memory>
#include <sys/resource.h>

namespace {

constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;

struct YearFile
{
    YearFile() : dir(QDir::currentPath() + QStringLiteral("/trend-year-bench-XXXXXX"))
    {
        const QString source = qEnvironmentVariable("KVU_BENCH_TREND_YEAR");
        const QString path = dir.filePath(QStringLiteral("trends.sqlite"));
        if (source.isEmpty() || !QFile::copy(source, path))
            return;
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("year-end"));
            db.setDatabaseName(path);
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT MAX(time_ms) FROM sample")) && q.next())
                    endMs = q.value(0).toLongLong();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("year-end"));
        store = std::make_unique<kvu::TrendStore>(path);
        if (!store->open())
            store.reset();
    }
    QTemporaryDir dir;
    std::unique_ptr<kvu::TrendStore> store;
    qint64 endMs = 0;
};

YearFile &yearFile()
{
    static YearFile f;
    return f;
}

double peakRssMib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// What the chart window does to show the last `days` of the file, 1000 pixels wide, all five units:
// open the file (without the whole-file check, as a reader), find where it starts, choose the
// resolution, read, and reduce all 20 curves to the chart's width. The peak resident size is the whole
// benchmark process's.
void openChart(benchmark::State &state, const QString &path, qint64 endMs)
{
    const qint64 days = state.range(0);
    std::size_t points = 0;
    std::size_t rows = 0;
    int resolution = 0;
    for (auto _ : state) {
        kvu::TrendStore store(path);
        if (!store.open(kvu::TrendStore::Check::None)) {
            state.SkipWithError("the file does not open");
            return;
        }
        const qint64 first = store.firstTime().value_or(endMs);
        const kvu::TrendSpan span{std::max(first, endMs - days * kDayMs), endMs};
        const kvu::TrendResolution res = kvu::chooseTrendResolution(span.width(), 1000);
        kvu::TrendChartData data;
        if (res == kvu::TrendResolution::Raw) {
            const auto samples = store.samples(kvu::TrendStore::kAllUnits, span.from, span.to);
            rows = samples.size();
            data.set(samples, 60 * 1000);
        } else {
            const auto rollups = store.rollups(res, kvu::TrendStore::kAllUnits, span.from, span.to);
            rows = rollups.size();
            data.setRollups(rollups, res);
        }
        points = 0;
        for (int n = 1; n <= 5; ++n) {
            for (int m = 0; m < kvu::kTrendMeasures; ++m) {
                for (const auto &segment : data.curve(n, kvu::TrendMeasure(m), span, 1000))
                    points += std::size_t(segment.size());
            }
        }
        resolution = int(res);
        benchmark::DoNotOptimize(points);
    }
    state.counters["rows"] = double(rows);
    state.counters["points"] = double(points);
    state.counters["resolution"] = resolution; // 0 raw, 1 hourly, 2 daily
    state.counters["peak_rss_mib"] = peakRssMib();
}

void BM_TrendOpenChartYear(benchmark::State &state)
{
    YearFile &f = yearFile();
    if (!f.store) {
        state.SkipWithError("KVU_BENCH_TREND_YEAR does not name a trend file");
        return;
    }
    openChart(state, f.store->path(), f.endMs);
}
BENCHMARK(BM_TrendOpenChartYear)->Arg(1)->Arg(7)->Arg(31)->Arg(366)->Unit(benchmark::kMillisecond);

void BM_TrendOpenChartTenYears(benchmark::State &state)
{
    const QString path = qEnvironmentVariable("KVU_BENCH_TREND_DECADE");
    if (path.isEmpty() || !QFile::exists(path)) {
        state.SkipWithError("KVU_BENCH_TREND_DECADE does not name a trend file");
        return;
    }
    qint64 endMs = 0;
    {
        kvu::TrendStore store(path);
        if (store.open(kvu::TrendStore::Check::None)) {
            const auto last = store.samples(1, 0, std::numeric_limits<qint64>::max());
            endMs = last.empty() ? 0 : last.back().timeMs;
        }
    }
    openChart(state, path, endMs);
}
BENCHMARK(BM_TrendOpenChartTenYears)->Arg(31)->Arg(366)->Arg(3660)->Unit(benchmark::kMillisecond);

// The whole-file check of the year file, from opening to its end in the worker thread.
void BM_TrendQuickCheckYear(benchmark::State &state)
{
    YearFile &f = yearFile();
    if (!f.store) {
        state.SkipWithError("KVU_BENCH_TREND_YEAR does not name a trend file");
        return;
    }
    for (auto _ : state) {
        kvu::TrendStore store(f.store->path());
        if (!store.open(kvu::TrendStore::Check::Quick) || !store.waitForCheck(-1) || store.damaged())
            state.SkipWithError("the check failed");
    }
}
BENCHMARK(BM_TrendQuickCheckYear)->Unit(benchmark::kMillisecond)->Iterations(3);

// Opening the year file as the first tick after start does: the check starts in its worker, and
// closing the store at the end of each iteration (not timed) interrupts it.
void BM_TrendOpenYear(benchmark::State &state)
{
    YearFile &f = yearFile();
    if (!f.store) {
        state.SkipWithError("KVU_BENCH_TREND_YEAR does not name a trend file");
        return;
    }
    double closeMs = 0;
    for (auto _ : state) {
        kvu::TrendStore store(f.store->path());
        if (!store.open(kvu::TrendStore::Check::Quick))
            state.SkipWithError("the file did not open");
        state.PauseTiming();
        const auto start = std::chrono::steady_clock::now();
        store.close();
        closeMs = std::max(
            closeMs,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        state.ResumeTiming();
    }
    state.counters["close_max_ms"] = closeMs;
}
BENCHMARK(BM_TrendOpenYear)->Unit(benchmark::kMillisecond)->Iterations(10);

// The options dialog's question: how many days of records a shortening to 30 days would delete.
void BM_TrendDaysBeforeYear(benchmark::State &state)
{
    YearFile &f = yearFile();
    if (!f.store) {
        state.SkipWithError("KVU_BENCH_TREND_YEAR does not name a trend file");
        return;
    }
    int days = 0;
    for (auto _ : state)
        days = f.store->daysBefore(f.endMs - 30 * kDayMs);
    state.counters["days"] = days;
}
BENCHMARK(BM_TrendDaysBeforeYear)->Unit(benchmark::kMillisecond);

// One pruning batch as the poll tick runs it, the days kept cut from a year to 30: each iteration
// deletes the next batch of old rows in a transaction synced to the disk. max_ms is the slowest batch.
void BM_TrendPruneBatchYear(benchmark::State &state)
{
    YearFile &f = yearFile();
    if (!f.store) {
        state.SkipWithError("KVU_BENCH_TREND_YEAR does not name a trend file");
        return;
    }
    const int batch = int(state.range(0));
    double maxMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int deleted = f.store->pruneBefore(f.endMs - 30 * kDayMs, batch);
        maxMs = std::max(
            maxMs,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (deleted != batch) {
            state.SkipWithError("the old rows ran out");
            break;
        }
    }
    state.counters["max_ms"] = maxMs;
}
BENCHMARK(BM_TrendPruneBatchYear)->Arg(kvu::TrendRecorder::kPruneBatch)->Unit(benchmark::kMillisecond);

} // namespace
