/*
 * End-to-end tests of the program's MQTT bridge. A Program with a FakeView polls three simulated
 * panels from SimProcess, while a Subscriber on a broker of the test's own checks what the bridge
 * publishes and sends it commands. The broker is created once for the whole suite. Each test gets
 * a fresh Program set up by useBroker() and started by startProgram(). Some tests change the
 * settings afterwards and call applySettings() to reconnect, and one starts and stops a broker of
 * its own.
 */
#include "MqttTestSupport.h"
#include "app/Program.h"
#include "history/History.h"
#include "mqtt/MqttBridge.h"
#include "support/FakeView.h"
#include "support/SimProcess.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kvu;
using kvu::test::FakeView;
using kvu::test::MosquittoBroker;
using kvu::test::SimProcess;
using kvu::test::Subscriber;

namespace {

// Short interval for Timer1, so panel replies and bridge publishes arrive quickly.
constexpr int kTickMs = 40;
// Default limit for each wait here; it is the same length as Subscriber::waitFor's own default.
constexpr int kWaitMs = 15000;
// Root of every bridge topic in these tests. It equals MQTTBaseTopic and lies inside the ACL's
// klimavox/# tree, which both accounts can use.
const QString Base = u"klimavox/ws1"_s;

// The program's core with three simulated panels, bridged to a broker of the test's own.
class BridgeTest : public ::testing::Test
{
protected:
    // A failure here is not asserted but remembered in brokerReady, so every test then fails in
    // SetUp and shows broker->error.
    static void SetUpTestSuite()
    {
        broker = new MosquittoBroker;
        brokerReady = broker->prepare() && broker->start();
    }
    static void TearDownTestSuite()
    {
        delete broker;
        broker = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(brokerReady) << broker->error.toStdString();
        // Each unit n gets the three parts of the simulator's address prefix followed by n in
        // IPInt, so units 1 to 3 reach panels 1 to 3.
        const QString prefix = SimProcess::addressPrefix(20);
        ASSERT_TRUE(sim.start(prefix, {u"--panels"_s, u"3"_s}));
        p.setView(&view);
        // The unit arrays are indexed from 1 to nAHU, which is why the loop starts at 1.
        p.u.nAHU = 3;
        const QStringList parts = prefix.split(u'.');
        for (int n = 1; n <= 3; ++n) {
            p.u.NameAHU[n] = u"П%1 Зал"_s.arg(n);
            p.u.IsShowAHU[n] = true;
            p.u.IsCorrectIP[n] = true;
            p.u.IPInt[n] = {0, parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), n, 0};
        }
        useBroker(*broker);
    }

    // With commands false the bridge still publishes but does not act on set topics, which
    // CommandsOffMeansTheBrokerOnlyReads relies on.
    void useBroker(const MosquittoBroker &b, bool commands = true)
    {
        Settings &s = p.s;
        s.ProgramName = u"Klimavox KVU"_s;
        s.IsMQTT = true;
        s.MQTTHost = u"127.0.0.1"_s;
        s.MQTTPort = b.port;
        s.MQTTUser = MosquittoBroker::User;
        s.MQTTPass = MosquittoBroker::Pass;
        // The expected discovery topics carry this client id: klimavox-ws1 for the bridge and
        // klimavox-ws1_<unit> for each unit.
        s.MQTTClientId = u"klimavox-ws1"_s;
        s.MQTTBaseTopic = Base;
        s.MQTTDiscovery = true;
        s.MQTTDiscoveryPrefix = u"homeassistant"_s;
        s.MQTTCommands = commands;
    }

    void startProgram()
    {
        // Shows the program through the fake view, then starts the tick that drives polling and
        // the bridge.
        p.FormShow();
        p.Timer1.setInterval(kTickMs);
        p.Timer1.start();
    }

    // Waits until all three units report StateTCPConn 1, the value these tests treat as connected.
    bool allRunning()
    {
        return QTest::qWaitFor(
            [&] { return p.u.StateTCPConn[1] == 1 && p.u.StateTCPConn[2] == 1 && p.u.StateTCPConn[3] == 1; },
            kWaitMs);
    }

    // A payload that is not JSON parses to an empty object. Its missing field then compares equal
    // only to an undefined value.
    static bool jsonIs(const QByteArray &payload, const QString &field, const QJsonValue &value)
    {
        return QJsonDocument::fromJson(payload).object().value(field) == value;
    }

    // Shared by every test in the suite; created in SetUpTestSuite and deleted in
    // TearDownTestSuite.
    static inline MosquittoBroker *broker = nullptr;
    static inline bool brokerReady = false;
    SimProcess sim;
    SystemClock clock;
    QTemporaryDir dir;
    // Members are built in declaration order, so clock and dir exist before Program takes them.
    Program p{clock, dir.path()};
    FakeView view;
};

TEST_F(BridgeTest, PublishesStatusStatesAvailabilityAndEvents)
{
    Subscriber sub(*broker);
    ASSERT_TRUE(sub.waitConnected());
    startProgram();
    ASSERT_TRUE(allRunning());
    ASSERT_TRUE(sub.waitFor(Base + u"/status"_s, [](const QByteArray &v) { return v == "online"; }));
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const QString state = Base + u"/unit/%1/state"_s.arg(n);
        // Waits for link "ok" rather than reading the first state, because earlier state messages
        // may come before the panel has answered.
        ASSERT_TRUE(sub.waitFor(state, [](const QByteArray &v) { return jsonIs(v, u"link"_s, u"ok"_s); }));
        ASSERT_TRUE(sub.waitFor(Base + u"/unit/%1/availability"_s.arg(n),
                                [](const QByteArray &v) { return v == "online"; }));
        const QJsonObject o = sub.json(state);
        EXPECT_EQ(o.value(u"name"_s).toString(), u"П%1 Зал"_s.arg(n));
        EXPECT_EQ(o.value(u"power"_s).toString(), p.u.PwrAHU[n] ? u"ON"_s : u"OFF"_s);
        EXPECT_EQ(o.value(u"target"_s).toInt(), p.u.TemperTargetAHU[n]);
        EXPECT_EQ(o.value(u"fan_target"_s).toInt(), p.u.SpeedTargetAHU[n]);
        EXPECT_EQ(o.value(u"message"_s).toString(), p.u.MsgAHU[n]);
        EXPECT_TRUE(o.value(u"alarm"_s).isBool());
        EXPECT_EQ(o.contains(u"humidity"_s), p.u.IsShowHum[n]);
        // The time must parse as ISO and carry a zone: a '+' offset, a trailing Z, or a '-' after
        // index 10, which is past the two dashes of the date part.
        const QDateTime time = QDateTime::fromString(o.value(u"time"_s).toString(), Qt::ISODate);
        EXPECT_TRUE(time.isValid());
        EXPECT_TRUE(o.value(u"time"_s).toString().contains(u'+') ||
                    o.value(u"time"_s).toString().endsWith(u'Z') ||
                    o.value(u"time"_s).toString().lastIndexOf(u'-') > 10);
    }
    // A change on the panel reaches the broker at the next status reply.
    const int before = p.u.TemperTargetAHU[2];
    // Steps the target by one without going above the maximum. With before 30 and max 30, wanted
    // is 29; otherwise it is before + 1.
    const int wanted = before == p.u.TemperMaxAHU[2] ? before - 1 : before + 1;
    sim.control(u"panel 2 set tset %1"_s.arg(wanted));
    EXPECT_TRUE(sub.waitFor(Base + u"/unit/2/state"_s,
                            [&](const QByteArray &v) { return jsonIs(v, u"target"_s, wanted); }));
    // The history line of that change is an event.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Only the first event with code 5 for unit 2 decides; its text must then name the new
            // target.
            for (const QByteArray &e : sub.all(Base + u"/event"_s)) {
                const QJsonObject o = QJsonDocument::fromJson(e).object();
                if (o.value(u"code"_s).toInt() == 5 && o.value(u"unit"_s).toInt() == 2)
                    return o.value(u"text"_s).toString() == u"Задание Т %1°"_s.arg(wanted);
            }
            return false;
        },
        kWaitMs));
    // A panel going silent makes its unit unavailable.
    sim.control(u"panel 3 refuse on"_s);
    EXPECT_TRUE(
        sub.waitFor(Base + u"/unit/3/availability"_s, [](const QByteArray &v) { return v == "offline"; }));
    // Read after availability went offline; by then the state's link must no longer be "ok".
    EXPECT_FALSE(sub.json(Base + u"/unit/3/state"_s).value(u"link"_s).toString() == u"ok");

    // A clean stop says so before leaving.
    p.mqtt().stop();
    EXPECT_TRUE(sub.waitFor(Base + u"/status"_s, [](const QByteArray &v) { return v == "offline"; }));
    EXPECT_TRUE(view.messages.filter(u"MQTT"_s).isEmpty()) << view.messages.join(u"; "_s).toStdString();
}

TEST_F(BridgeTest, DiscoveryConfigsAreRetainedAndRemovedWithTheUnit)
{
    startProgram();
    ASSERT_TRUE(allRunning());
    const QString climate = u"homeassistant/climate/klimavox-ws1_1/climate/config"_s;
    // A reader that arrives later, as Home Assistant after a restart, gets the configs retained.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return p.mqtt().client().waitingCount() == 0 && p.u.TemperMaxAHU[1] > 0; }, kWaitMs));
    Subscriber sub(*broker, u"homeassistant/#"_s);
    ASSERT_TRUE(sub.waitFor(climate, [&](const QByteArray &v) {
        return QJsonDocument::fromJson(v).object().value(u"max_temp"_s).toInt() == p.u.TemperMaxAHU[1];
    }));
    const QJsonObject o = sub.json(climate);
    EXPECT_EQ(o.value(u"temperature_command_topic"_s).toString(), Base + u"/unit/1/set/temperature"_s);
    EXPECT_EQ(o.value(u"device"_s).toObject().value(u"name"_s).toString(), u"П1 Зал"_s);
    // The bridge's own config uses the client id with no unit suffix.
    EXPECT_TRUE(sub.last.contains(u"homeassistant/binary_sensor/klimavox-ws1/bridge/config"_s));

    // Unit 3 taken out of use: its configs are removed.
    const QString alarm3 = u"homeassistant/binary_sensor/klimavox-ws1_3/alarm/config"_s;
    // Waits for the non-empty config first, so the later empty payload is a real removal and not a
    // config that never arrived.
    ASSERT_TRUE(sub.waitFor(alarm3, [](const QByteArray &v) { return !v.isEmpty(); }));
    // Only the table changes, and no bridge call follows. The bridge must notice by itself and
    // publish empty retained configs for unit 3.
    p.u.IsShowAHU[3] = false;
    EXPECT_TRUE(sub.waitFor(alarm3, [](const QByteArray &v) { return v.isEmpty(); }));
    EXPECT_TRUE(sub.waitFor(u"homeassistant/climate/klimavox-ws1_3/climate/config"_s,
                            [](const QByteArray &v) { return v.isEmpty(); }));
}

// One row of the command table. payload builds the message from the current table, and done says
// when the table shows the command took effect, given the payload sent.
struct CommandCase
{
    const char *name;
    QString what;
    std::function<QByteArray(const UnitTable &)> payload;
    std::function<bool(const UnitTable &, const QByteArray &)> done;
};

TEST_F(BridgeTest, EachCommandGoesToThePanelAndComesBack)
{
    startProgram();
    ASSERT_TRUE(allRunning());
    Subscriber sub(*broker);
    ASSERT_TRUE(sub.waitConnected());
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.u.TemperMaxAHU[3] > 0 && p.u.SpeedMaxAHU[3] > 0; }, kWaitMs));
    // The fan speed of a VAV unit is set by zones: the commands go to a unit without them.
    int k = 1;
    // Takes the first non-VAV unit among 1 to 3. If units 1 and 2 are VAV, k stops at 3 and the
    // assert checks that one.
    while (k < 3 && p.u.IsVAV[k])
        ++k;
    ASSERT_FALSE(p.u.IsVAV[k]);
    // Powers the unit on first, so the "power off" case has a change to make.
    sim.control(u"panel %1 power on"_s.arg(k));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.u.PwrAHU[k] != 0; }, kWaitMs));
    // Next value in lo..hi, wrapping to lo from hi. With v 22, lo 16 and hi 22 it gives 16, so
    // whenever lo < hi the result differs from v.
    const auto other = [](int v, int lo, int hi) {
        return QByteArray::number(v < hi ? v + 1 : lo);
    };
    const QList<CommandCase> cases = {
        {"power off", u"power"_s, [](const UnitTable &) { return QByteArray("OFF"); },
         [k](const UnitTable &u, const QByteArray &) {
             return u.PwrAHU[k] == 0;
         }},
        {"power on", u"power"_s, [](const UnitTable &) { return QByteArray("on"); },
         [k](const UnitTable &u, const QByteArray &) {
             return u.PwrAHU[k] != 0;
         }},
        {"temperature as Home Assistant sends it", u"temperature"_s,
         [&, k](const UnitTable &u) {
             return other(u.TemperTargetAHU[k], u.TemperMinAHU[k], u.TemperMaxAHU[k]) + ".0";
         },
         [k](const UnitTable &u, const QByteArray &v) {
             return u.TemperTargetAHU[k] == v.toDouble();
         }},
        {"fan", u"fan"_s,
         [&, k](const UnitTable &u) {
             return other(u.SpeedTargetAHU[k], u.SpeedMinAHU[k], u.SpeedMaxAHU[k]);
         },
         [k](const UnitTable &u, const QByteArray &v) {
             return u.SpeedTargetAHU[k] == v.toInt();
         }},
        {"mode", u"mode"_s,
         [k](const UnitTable &u) { return QByteArray(u.ModeSetAHU[k] == 1 ? "fan_only" : "heat"); },
         [k](const UnitTable &u, const QByteArray &v) {
             return u.ModeSetAHU[k] == (v == "heat" ? 1 : 4);
         }},
        {"scenario", u"scenario"_s,
         [k](const UnitTable &u) { return QByteArray(u.NumActiveScenAHU[k] == 2 ? "3" : "2"); },
         [k](const UnitTable &u, const QByteArray &v) {
             return u.NumActiveScenAHU[k] == v.toInt();
         }},
    };
    for (const CommandCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first keeps the previous command's results out of the count.
        sub.received.clear();
        // New history lines go to the front, so after the command the new ones are the first size
        // - lines entries.
        const int lines = int(p.history().SLHist.size());
        const QByteArray payload = c.payload(p.u);
        sub.client.publish(Base + u"/unit/%1/set/"_s.arg(k) + c.what, payload, false);
        const QString result = Base + u"/unit/%1/result"_s.arg(k);
        // Two results are expected per command: first accepted, then acknowledged.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sub.all(result).size() >= 2; }, kWaitMs))
            << payload.toStdString() << " " << sub.all(result).value(0).toStdString();
        const QJsonObject accepted = QJsonDocument::fromJson(sub.all(result)[0]).object();
        const QJsonObject acknowledged = QJsonDocument::fromJson(sub.all(result).value(1)).object();
        EXPECT_EQ(accepted.value(u"result"_s).toString(), u"accepted"_s);
        EXPECT_EQ(accepted.value(u"command"_s).toString(), c.what);
        EXPECT_EQ(acknowledged.value(u"result"_s).toString(), u"acknowledged"_s);
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.done(p.u, payload); }, kWaitMs));
        // The command's own history line names its source.
        ASSERT_GT(p.history().SLHist.size(), lines);
        bool named = false;
        // Only the lines added since the command; one must start with 11 and a tab and contain
        // "MQTT: ".
        for (const QString &line : p.history().SLHist.mid(0, p.history().SLHist.size() - lines))
            named = named || (line.startsWith(u"11\t"_s) && line.contains(u"MQTT: "_s));
        EXPECT_TRUE(named);
    }
}

TEST_F(BridgeTest, BadAndRefusedCommandsChangeNothing)
{
    startProgram();
    ASSERT_TRUE(allRunning());
    Subscriber sub(*broker);
    ASSERT_TRUE(sub.waitConnected());
    const QString result = Base + u"/unit/2/result"_s;
    const int power = p.u.PwrAHU[2];
    // Each bad payload must get its outcome and a non-empty reason, while IsReqvChnData[2] stays
    // false. "malformed" is used where the payload cannot be read or lies between steps, and
    // "refused" where it parses but is out of range.
    const struct
    {
        const char *name;
        QString what;
        QByteArray payload;
        QString outcome;
    } cases[] = {
        {"power not ON or OFF", u"power"_s, "maybe", u"malformed"_s},
        {"temperature not a number", u"temperature"_s, "warm", u"malformed"_s},
        {"temperature between steps", u"temperature"_s, "21.5", u"malformed"_s},
        {"temperature above the limit", u"temperature"_s, "99", u"refused"_s},
        {"fan below the limit", u"fan"_s, "-3", u"refused"_s},
        {"unknown mode", u"mode"_s, "dry", u"malformed"_s},
        {"scenario out of range", u"scenario"_s, "9", u"refused"_s},
        {"unknown command", u"colour"_s, "red", u"malformed"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sub.received.clear();
        sub.client.publish(Base + u"/unit/2/set/"_s + c.what, c.payload, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sub.all(result).isEmpty(); }, kWaitMs));
        const QJsonObject o = QJsonDocument::fromJson(sub.all(result).first()).object();
        EXPECT_EQ(o.value(u"result"_s).toString(), c.outcome);
        EXPECT_FALSE(o.value(u"reason"_s).toString().isEmpty());
        EXPECT_FALSE(p.u.IsReqvChnData[2]);
    }
    // An archive exchange and the service mode refuse even a sound command.
    const struct
    {
        const char *name;
        bool *flag;
        const char *reason;
    } states[] = {
        {"archive exchange", &p.u.IsArchDataProc[2], "архив"},
        {"service mode", &p.u.IsServiceMode, "сервисном"},
    };
    for (const auto &st : states) {
        SCOPED_TRACE(st.name);
        *st.flag = true;
        sub.received.clear();
        // The command flips the current power, so it would be a real change if accepted.
        sub.client.publish(Base + u"/unit/2/set/power"_s, power ? "OFF" : "ON", false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sub.all(result).isEmpty(); }, kWaitMs));
        const QJsonObject o = QJsonDocument::fromJson(sub.all(result).first()).object();
        EXPECT_EQ(o.value(u"result"_s).toString(), u"refused"_s);
        EXPECT_TRUE(o.value(u"reason"_s).toString().contains(QString::fromUtf8(st.reason)))
            << o.value(u"reason"_s).toString().toStdString();
        EXPECT_FALSE(p.u.IsReqvChnData[2]);
        *st.flag = false;
    }
    // After all the rejected commands, unit 2's power must be unchanged.
    EXPECT_EQ(p.u.PwrAHU[2], power);
}

TEST_F(BridgeTest, CommandsOffMeansTheBrokerOnlyReads)
{
    // Overrides the settings SetUp wrote before the program starts, so commands are off from the
    // first connection.
    useBroker(*broker, false);
    startProgram();
    ASSERT_TRUE(allRunning());
    Subscriber sub(*broker);
    ASSERT_TRUE(sub.waitConnected());
    const QString climate = u"homeassistant/climate/klimavox-ws1_2/climate/config"_s;
    ASSERT_TRUE(sub.waitFor(climate, [](const QByteArray &v) { return !v.isEmpty(); }));
    // With commands off, the discovery configs carry no command topics.
    EXPECT_FALSE(sub.json(climate).contains(u"temperature_command_topic"_s));
    EXPECT_FALSE(sub.json(climate).contains(u"power_command_topic"_s));
    const int power = p.u.PwrAHU[2];
    sub.client.publish(Base + u"/unit/2/set/power"_s, power ? "OFF" : "ON", false);
    // A marker sent after the command comes back once the broker has passed both on.
    const QString marker = u"klimavox/other/unit/1/set/power"_s;
    // Uses another base topic, which the bridge does not handle; the reader's ACL still lets it
    // write there through klimavox/+/unit/+/set/#.
    sub.client.publish(marker, "ON", false);
    ASSERT_TRUE(sub.waitFor(marker, [](const QByteArray &) { return true; }));
    // A few extra ticks give the program time to act on the earlier command, had it been going to.
    QTest::qWait(4 * kTickMs);
    EXPECT_FALSE(p.u.IsReqvChnData[2]);
    EXPECT_TRUE(sub.all(Base + u"/unit/2/result"_s).isEmpty());
}

TEST_F(BridgeTest, BrokerRestartIsToldOnceAndRetainedTopicsReturn)
{
    // A separate broker, since stopping the shared one would break the tests that follow.
    MosquittoBroker own;
    ASSERT_TRUE(own.prepare() && own.start()) << own.error.toStdString();
    useBroker(own);
    startProgram();
    ASSERT_TRUE(allRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.mqtt().client().isConnected(); }, kWaitMs));
    own.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.messages.filter(u"MQTT"_s).isEmpty(); }, kWaitMs));
    EXPECT_TRUE(view.messages.filter(u"MQTT"_s).first().startsWith(u"Нет связи с брокером MQTT"_s));
    // The polling goes on meanwhile.
    const int counter = p.u.TimerCounter;
    // TimerCounter rising by more than ten shows the tick keeps running without the broker, and
    // unit 1 stays connected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.u.TimerCounter > counter + 10; }, kWaitMs));
    EXPECT_EQ(p.u.StateTCPConn[1], 1);
    // Starts on the same ports and files, because prepare() is not called again.
    ASSERT_TRUE(own.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.mqtt().client().isConnected(); }, 20000));
    const QStringList notices = view.messages.filter(u"MQTT"_s);
    // Exactly two notices: one for the loss and one for the recovery, with none for the failed
    // retries in between.
    ASSERT_EQ(notices.size(), 2) << notices.join(u"; "_s).toStdString();
    EXPECT_EQ(notices[1], u"Связь с брокером MQTT восстановлена"_s);
    // The broker kept nothing (no persistence): what a new reader sees was published again.
    Subscriber sub(own);
    EXPECT_TRUE(sub.waitFor(Base + u"/status"_s, [](const QByteArray &v) { return v == "online"; }));
    EXPECT_TRUE(sub.waitFor(Base + u"/unit/1/state"_s,
                            [](const QByteArray &v) { return jsonIs(v, u"link"_s, u"ok"_s); }));
    EXPECT_TRUE(sub.waitFor(u"homeassistant/climate/klimavox-ws1_1/climate/config"_s,
                            [](const QByteArray &v) { return !v.isEmpty(); }));
    EXPECT_GE(std::count_if(p.log.lines().begin(), p.log.lines().end(),
                            [](const QString &l) { return l.contains(u":: MQTT :: нет связи"_s); }),
              1);
}

TEST_F(BridgeTest, WrongPasswordIsToldOnceAndTriedAgainLater)
{
    p.s.IsMQTT = true;
    startProgram();
    // The password is changed after start, and applySettings() makes the client reconnect with it.
    p.s.MQTTPass = u"wrong"_s;
    p.mqtt().applySettings();
    // A retry delay grown to 4000 ms means several attempts have failed, yet only one notice may
    // exist.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.mqtt().client().nextDelayMs() >= 4000; }, kWaitMs));
    const QStringList notices = view.messages.filter(u"MQTT"_s);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(u"Нет связи с брокером MQTT: неверный логин или пароль"_s))
        << notices[0].toStdString();
    EXPECT_FALSE(p.mqtt().client().isConnected());
    // Panel polling must be unaffected by the failing broker login.
    ASSERT_TRUE(allRunning());
}

TEST_F(BridgeTest, TlsWithTheSiteAuthorityConnectsAndWithoutItIsRefused)
{
    p.s.IsMQTT = true;
    startProgram();
    p.s.MQTTTLS = true;
    p.s.MQTTPort = broker->tlsPort;
    // The name localhost matches the server certificate's subjectAltName, so host name checking
    // passes.
    p.s.MQTTHost = u"localhost"_s;
    p.s.MQTTCAFile = broker->path("ca.crt");
    p.mqtt().applySettings();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.mqtt().client().isConnected(); }, kWaitMs));
    // The system's trust store does not know the test authority.
    p.s.MQTTCAFile.clear();
    p.mqtt().applySettings();
    // With no CA file the connection must fail, and the first MQTT notice must mention TLS.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.messages.filter(u"MQTT"_s).isEmpty(); }, kWaitMs));
    EXPECT_TRUE(view.messages.filter(u"MQTT"_s).first().contains(u"TLS"_s))
        << view.messages.join(u"; "_s).toStdString();
    EXPECT_FALSE(p.mqtt().client().isConnected());
}

} // namespace
