// The trend file's upkeep over a large file: a year of five units made by tools/trend-fill, named by
// the environment variable KVU_BENCH_TREND_YEAR. The file is copied next to the working directory (on
// the disk, so that each commit's sync counts) and the copy is used; the benchmarks are skipped
// without the variable.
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
#include <memory>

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
