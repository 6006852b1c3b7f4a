#include "MqttTestSupport.h"
#include "app/Program.h"
#include "mqtt/MqttBridge.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kvu;
using kvu::test::BrokerConfig;
using kvu::test::MosquittoBroker;
using kvu::test::Subscriber;

namespace {

TEST(MqttClientTest, WaitingMessagesAreBoundedNewestStatePerTopic)
{
    MqttClient client; // never started: everything waits
    for (int i = 0; i < 100; ++i)
        client.publish(u"b/unit/1/state"_s, QByteArray::number(i), true);
    EXPECT_EQ(client.waitingCount(), 1);
    EXPECT_EQ(client.retained().value(u"b/unit/1/state"_s), "99");
    for (int i = 0; i < MqttClient::kMaxWaiting + 40; ++i)
        client.publish(u"b/event"_s, QByteArray::number(i), false);
    EXPECT_EQ(client.waitingCount(), 1 + MqttClient::kMaxWaiting);
    EXPECT_EQ(client.dropped(), 40);
    // An empty retained payload removes the topic from what is published again after a reconnect.
    client.publish(u"b/unit/1/state"_s, QByteArray(), true);
    EXPECT_FALSE(client.retained().contains(u"b/unit/1/state"_s));
}

// A broker that takes the connection and never answers: the connect costs the event loop nothing,
// the attempt is given up after its deadline and tried again later.
TEST(MqttClientTest, SilentBrokerNeitherBlocksNorHoldsTheClient)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket *> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held << silent.nextPendingConnection(); });
    MqttClient client;
    client.setConnAckTimeoutMs(600);
    QStringList reasons;
    QObject::connect(&client, &MqttClient::disconnected, [&](const QString &r) { reasons << r; });
    MqttConfig config;
    config.host = u"127.0.0.1"_s;
    config.port = silent.serverPort();
    config.clientId = u"silent-test"_s;

    // A 10 ms timer stands for the tick: it must keep its pace while the client waits.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    QElapsedTimer elapsed;
    elapsed.start();
    client.start(config);
    EXPECT_LT(elapsed.elapsed(), 50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reasons.isEmpty(); }, 5000));
    EXPECT_TRUE(reasons.first().contains(u"не ответил"_s)) << reasons.first().toStdString();
    EXPECT_GE(ticks, int(elapsed.elapsed() / 10 / 3));
    EXPECT_FALSE(held.isEmpty());
    EXPECT_EQ(client.nextDelayMs(), 2 * MqttClient::kMinDelayMs);
    client.stop();
    qDeleteAll(held);
}

TEST(MqttClientTest, AbsentBrokerAndUnknownHostAreRetriedWithAGrowingDelay)
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 closed = s.serverPort();
    s.close();
    const struct
    {
        const char *name;
        QString host;
    } cases[] = {{"nothing listens", u"127.0.0.1"_s}, {"no such host", u"no-such-broker.invalid"_s}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MqttClient client;
        QStringList reasons;
        QObject::connect(&client, &MqttClient::disconnected, [&](const QString &r) { reasons << r; });
        MqttConfig config;
        config.host = c.host;
        config.port = closed;
        config.clientId = u"absent-test"_s;
        client.start(config);
        // The first retry comes after 1 s, the next after 2 s: two failures within 5 s.
        ASSERT_TRUE(QTest::qWaitFor([&] { return reasons.size() >= 2; }, 8000));
        EXPECT_EQ(client.nextDelayMs(), 4 * MqttClient::kMinDelayMs);
        EXPECT_TRUE(client.isRunning());
        client.stop();
        EXPECT_FALSE(client.isRunning());
    }
}

// Run only as the child of WillIsSentForAKilledProgram: a bridge that runs until it is killed.
TEST(MqttClientTest, ChildBridgeUntilKilled)
{
    const QByteArray port = qgetenv("KVU_MQTT_CHILD_PORT");
    if (port.isEmpty())
        GTEST_SKIP() << "run by WillIsSentForAKilledProgram";
    SystemClock clock;
    QTemporaryDir dir;
    Program p(clock, dir.path());
    p.s.IsMQTT = true;
    p.s.MQTTHost = u"127.0.0.1"_s;
    p.s.MQTTPort = port.toInt();
    p.s.MQTTUser = MosquittoBroker::User;
    p.s.MQTTPass = MosquittoBroker::Pass;
    p.s.MQTTClientId = u"klimavox-child"_s;
    p.s.MQTTBaseTopic = u"klimavox/child"_s;
    p.s.MQTTDiscovery = false;
    p.s.MQTTDiscoveryPrefix = u"homeassistant"_s;
    p.mqtt().applySettings();
    [[maybe_unused]] const bool never = QTest::qWaitFor([] { return false; }, 60000);
}

TEST(MqttClientTest, WillIsSentForAKilledProgram)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.prepare() && broker.start()) << broker.error.toStdString();
    Subscriber sub(broker, u"klimavox/child/status"_s);
    ASSERT_TRUE(sub.waitConnected());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"KVU_MQTT_CHILD_PORT"_s, QString::number(broker.port));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_filter=MqttClientTest.ChildBridgeUntilKilled"_s});
    ASSERT_TRUE(child.waitForStarted());
    const QString status = u"klimavox/child/status"_s;
    ASSERT_TRUE(sub.waitFor(status, [](const QByteArray &v) { return v == "online"; }));
    child.kill();
    child.waitForFinished();
    // The broker notices the dropped connection at once and publishes the will.
    EXPECT_TRUE(sub.waitFor(status, [](const QByteArray &v) { return v == "offline"; }));
}

} // namespace
