// One status reply through decoding and rendering, with the main window and five unit windows shown
// (offscreen): the replies of an idle panel change nothing, a changing temperature redraws its labels.
#include "app/Program.h"
#include "core/Clock.h"
#include "core/Cp1251.h"
#include "decode/Decoder.h"
#include "ui/main/TForm1.h"
#include "ui/main/TFormSolo.h"
#include "ui/settings/TFormCharts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <memory>
#include <sys/resource.h>

namespace {

QString statusReply(int temper)
{
    return QStringLiteral("VSt07_AAE9_CD57_14%1_2D37_4B73_1E9A_E2D_C1F_1A03_")
               .arg(temper, 2, 16, QLatin1Char('0')) +
           kvu::fromCp1251(QStringLiteral("Работа в норме, фильтр 30%").toUtf8());
}

struct Shown
{
    QTemporaryDir dir;
    kvu::FakeClock clock;
    std::unique_ptr<kvu::Program> p;
    std::unique_ptr<kvu::TForm1> form;

    Shown()
    {
        QByteArray ini = "[Options]\nnAHU=5\n";
        for (int n = 1; n <= 5; ++n) {
            const QByteArray k = QByteArray::number(n);
            ini += "IPInt1_" + k + "=10\nIPInt2_" + k + "=0\nIPInt3_" + k + "=0\nIPInt4_" + k + "=" + k +
                   "\n" + "IsShowSolo" + k + "=1\n";
        }
        QFile f(dir.filePath(QStringLiteral("klimavox_kvu.ini")));
        if (f.open(QIODevice::WriteOnly))
            f.write(ini);
        f.close();
        p = std::make_unique<kvu::Program>(clock, dir.path());
        p->setDiskQuery([](const QString &) { return kvu::DiskSpace{true, kvu::kMinFreeDiskBytes, 0, {}}; });
        form = std::make_unique<kvu::TForm1>(*p);
        form->show();
        for (int n = 1; n <= 5; ++n) {
            p->u.StateTCPConn[n] = 1;
            p->u.iTCPGoodRun[n] = 1;
            p->decoder().ParsData(n, statusReply(21));
        }
        QApplication::processEvents();
    }
    ~Shown() { p->FormClose(); }
};

// Arg 0: the same reply again; arg 1: the temperature changes with every reply.
void BM_StatusReplyRendered(benchmark::State &state)
{
    Shown s;
    const QString same = statusReply(21);
    const QString other = statusReply(22);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        s.p->decoder().ParsData(2, state.range(0) != 0 && flip ? other : same);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_StatusReplyRendered)->ArgName("changes")->Arg(0)->Arg(1);

// The chart window over a long history made by tools/trend-fill (see trend_year_bench.cpp): the file
// named by KVU_BENCH_TREND_YEAR (or KVU_BENCH_TREND_DECADE for BM_ChartsWindowTenYears) is copied into
// the program's folder, the clock set to its last sample, and the window shows a range of all five
// units: arg 0 a day, 1 a week, 2 everything. Time from asking for the range to the curves drawn, and
// the whole process's peak resident size (main window and chart window shown).
void chartsWindow(benchmark::State &state, const char *variable)
{
    const QString source = qEnvironmentVariable(variable);
    QTemporaryDir dir;
    if (source.isEmpty() || !QFile::copy(source, dir.filePath(QStringLiteral("trends.sqlite")))) {
        state.SkipWithError("the variable does not name a trend file");
        return;
    }
    {
        QFile f(dir.filePath(QStringLiteral("klimavox_kvu.ini")));
        if (f.open(QIODevice::WriteOnly))
            f.write("[Options]\nnAHU=5\nIsSaveGraph=0\n");
    }
    kvu::FakeClock clock;
    clock.set(QDateTime(QDate(2026, 12, 1), QTime(12, 0)));
    kvu::Program p(clock, dir.path());
    p.setDiskQuery([](const QString &) { return kvu::DiskSpace{true, kvu::kMinFreeDiskBytes, 0, {}}; });
    {
        kvu::TForm1 form(p);
        form.show();
        form.showCharts(0);
        kvu::TFormCharts *w = form.formCharts();
        const kvu::TrendRange ranges[] = {kvu::TrendRange::Day, kvu::TrendRange::Week, kvu::TrendRange::All};
        const kvu::TrendRange range = ranges[state.range(0)];
        const auto waitLoaded = [&] {
            QEventLoop loop;
            QObject::connect(w, &kvu::TFormCharts::loaded, &loop, &QEventLoop::quit);
            QTimer::singleShot(30000, &loop, &QEventLoop::quit);
            loop.exec();
        };
        double worstMs = 0;
        for (auto _ : state) {
            // Another range first, so that each iteration reads and draws its range anew.
            w->setRange(range == kvu::TrendRange::Day ? kvu::TrendRange::Week : kvu::TrendRange::Day);
            waitLoaded();
            QElapsedTimer t;
            t.start();
            w->setRange(range);
            waitLoaded();
            QApplication::processEvents();
            worstMs = std::max(worstMs, double(t.nsecsElapsed()) / 1e6);
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["max_ms"] = worstMs;
        state.counters["peak_rss_mib"] = double(usage.ru_maxrss) / 1024.0;
        state.counters["rows"] = double(w->data().size());
        state.counters["read_ms"] = double(w->lastLoadMs());
        state.counters["draw_ms"] = double(w->lastDrawMs());
        state.counters["resolution"] = int(w->data().resolution());
        p.FormClose();
    }
}

void BM_ChartsWindowYear(benchmark::State &state)
{
    chartsWindow(state, "KVU_BENCH_TREND_YEAR");
}
BENCHMARK(BM_ChartsWindowYear)
    ->ArgName("range")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_ChartsWindowTenYears(benchmark::State &state)
{
    chartsWindow(state, "KVU_BENCH_TREND_DECADE");
}
BENCHMARK(BM_ChartsWindowTenYears)->ArgName("range")->Arg(2)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
