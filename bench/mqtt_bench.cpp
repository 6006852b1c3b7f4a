#include "app/Program.h"
#include "app/ViewModels.h"
#include "core/Clock.h"
#include "core/Cp1251.h"
#include "decode/Decoder.h"
#include "mqtt/MosquittoBroker.h"
#include "mqtt/MqttBridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {

// The bridge needs an event loop for its socket; one application for every benchmark here.
void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "kvu_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

kvu::test::MosquittoBroker *sharedBroker()
{
    static std::unique_ptr<kvu::test::MosquittoBroker> broker;
    if (!broker) {
        broker = std::make_unique<kvu::test::MosquittoBroker>();
        if (!broker->prepare() || !broker->start())
            return nullptr;
    }
    return broker.get();
}

// Two status replies in turn, differing in the word that carries the power state: each is a change
// the bridge publishes.
QString statusReply(int t)
{
    return QStringLiteral("VSt07_AAE9_CD57_%1_2D37_4B73_1E9A_E2D_C1F_1A03_").arg(t % 2 ? u"14F7" : u"14F6") +
           kvu::fromCp1251(QStringLiteral("Работа в норме, фильтр 30%").toUtf8());
}

void prepare(kvu::Program &p, const kvu::test::MosquittoBroker *broker)
{
    p.u.nAHU = 1;
    p.u.IsShowAHU[1] = p.u.IsCorrectIP[1] = true;
    p.u.NameAHU[1] = QStringLiteral("Цех");
    for (int n = 1; n <= kvu::nAHUOnPage; ++n)
        p.rows[std::size_t(n)] = kvu::DefaultRowView(n);
    p.u.StateTCPConn[1] = 1;
    p.u.iTCPGoodRun[1] = 1;
    if (!broker)
        return;
    kvu::Settings &s = p.s;
    s.IsMQTT = true;
    s.MQTTHost = QStringLiteral("127.0.0.1");
    s.MQTTPort = broker->port;
    s.MQTTUser = kvu::test::MosquittoBroker::User;
    s.MQTTPass = kvu::test::MosquittoBroker::Pass;
    s.MQTTClientId = QStringLiteral("klimavox-bench");
    s.MQTTBaseTopic = QStringLiteral("klimavox/bench");
    s.MQTTDiscoveryPrefix = QStringLiteral("homeassistant");
    p.mqtt().applySettings();
}

// From a decoded status reply to its state message at another client of the broker: decoding, the
// bridge's JSON, libmosquitto, the broker and the subscriber's read, on loopback.
void BM_MqttReplyToSubscriber(benchmark::State &state)
{
    ensureApplication();
    kvu::test::MosquittoBroker *broker = sharedBroker();
    if (!broker) {
        state.SkipWithError("no broker");
        return;
    }
    kvu::FakeClock clock;
    kvu::Program p(clock, QDir::tempPath());
    prepare(p, broker);
    kvu::MqttClient sub;
    int seen = 0;
    QObject::connect(&sub, &kvu::MqttClient::messageReceived,
                     [&](const QString &, const QByteArray &) { ++seen; });
    sub.subscribe(QStringLiteral("klimavox/bench/unit/1/state"));
    kvu::MqttConfig c;
    c.host = QStringLiteral("127.0.0.1");
    c.port = broker->port;
    c.user = kvu::test::MosquittoBroker::Reader;
    c.pass = kvu::test::MosquittoBroker::ReaderPass;
    c.clientId = QStringLiteral("bench-reader");
    sub.start(c);
    // The first state and its retained copy for the new subscriber arrive before the measurement.
    if (!QTest::qWaitFor([&] { return sub.isConnected() && p.mqtt().client().isConnected(); }, 10000) ||
        !QTest::qWaitFor([&] { return p.mqtt().client().waitingCount() == 0 && seen > 0; }, 10000)) {
        state.SkipWithError("not connected");
        return;
    }
    int t = 0;
    for (auto _ : state) {
        ++t;
        const auto start = std::chrono::steady_clock::now();
        p.decoder().ParsData(1, statusReply(t));
        const int expected = seen + 1;
        QElapsedTimer bound;
        bound.start();
        while (seen < expected && bound.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_MqttReplyToSubscriber)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One changing status reply decoded and handed on, the bridge off and on: the bridge's share of the CPU.
void BM_StatusReplyBridge(benchmark::State &state)
{
    ensureApplication();
    const bool on = state.range(0) != 0;
    kvu::test::MosquittoBroker *broker = on ? sharedBroker() : nullptr;
    if (on && !broker) {
        state.SkipWithError("no broker");
        return;
    }
    kvu::FakeClock clock;
    kvu::Program p(clock, QDir::tempPath());
    prepare(p, broker);
    if (on && !QTest::qWaitFor([&] { return p.mqtt().client().isConnected(); }, 10000)) {
        state.SkipWithError("not connected");
        return;
    }
    int t = 0;
    for (auto _ : state) {
        p.decoder().ParsData(1, statusReply(++t));
        // What the bridge sends goes out from the event loop, as between two ticks.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(p.u.TemperAHU[1]);
    }
}
BENCHMARK(BM_StatusReplyBridge)->ArgName("bridge")->Arg(0)->Arg(1);

} // namespace
