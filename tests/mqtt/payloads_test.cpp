/*
 * Tests the MQTT side of the program: the link word and availability derived from a unit's
 * connection state, the JSON state and event payloads, the Home Assistant discovery configs, and
 * reading, writing and checking the MQTT settings in the INI file. Each test fills a UnitTable or
 * Settings by hand, calls the free function under test and checks the output field by field. The
 * discovery tests share a fixture that sets up unit 2 and a topic set. Its helper parses every
 * config payload into a JSON object keyed by its topic.
 */
#include "core/IniFile.h"
#include "mqtt/MqttPayloads.h"
#include "mqtt/MqttSettings.h"
#include "support/TempIni.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kvu;

namespace {

TEST(MqttPayloadsTest, LinkStatesInWords)
{
    // Per the table, only state 1 outside service mode is "ok" and available. State 0 and positive
    // states other than 1 read as "connecting". Each negative code has its own word. Service mode
    // turns state 1 into "service" and makes the unit unavailable.
    const struct
    {
        int state;
        bool service;
        const char *word;
        bool available;
    } cases[] = {
        {1, false, "ok", true},          {0, false, "connecting", false},
        {2, false, "connecting", false}, {3, false, "connecting", false},
        {-2, false, "no_link", false},   {-3, false, "wrong_password", false},
        {-4, false, "old_panel", false}, {-5, false, "old_program", false},
        {-6, false, "failed", false},    {-7, false, "no_answer", false},
        {1, true, "service", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        UnitTable u;
        // Only slot 2 is filled, and both functions are called with index 2, so they must read the
        // slot they are given.
        u.StateTCPConn[2] = c.state;
        u.IsServiceMode = c.service;
        EXPECT_EQ(LinkWord(u, 2), QLatin1StringView(c.word));
        EXPECT_EQ(UnitAvailable(u, 2), c.available);
    }
}

TEST(MqttPayloadsTest, StateHasHumidityOnlyWithASensorAndTimeWithItsOffset)
{
    UnitTable u;
    u.NameAHU[1] = u"Цех"_s;
    u.StateTCPConn[1] = 1;
    u.PwrAHU[1] = 1;
    // Mode 2 comes out as "cool", as checked below.
    u.ModeSetAHU[1] = 2;
    u.TemperAHU[1] = 21;
    u.TemperTargetAHU[1] = 22;
    u.HumidAHU[1] = 40;
    u.IsErrorAHU[1] = true;
    // 0x1A is 26, which is what the alarm_code check expects, so the code is sent as a plain
    // decimal integer.
    u.CodeErrorAHU[1] = 0x1A;
    // The +3 h offset must survive into the "time" field as "+03:00" rather than being converted
    // to UTC.
    const QDateTime t(QDate(2026, 3, 5), QTime(14, 7, 9), QTimeZone(3 * 3600));
    QJsonObject o = UnitStateJson(u, 1, t);
    // HumidAHU holds 40, but IsShowHum is still unset, so the humidity key must be absent.
    EXPECT_FALSE(o.contains(u"humidity"_s));
    EXPECT_EQ(o.value(u"mode"_s).toString(), u"cool"_s);
    EXPECT_EQ(o.value(u"power"_s).toString(), u"ON"_s);
    EXPECT_EQ(o.value(u"alarm"_s), QJsonValue(true));
    EXPECT_EQ(o.value(u"alarm_code"_s).toInt(), 26);
    EXPECT_EQ(o.value(u"time"_s).toString(), u"2026-03-05T14:07:09+03:00"_s);
    u.IsShowHum[1] = true;
    o = UnitStateJson(u, 1, t);
    EXPECT_EQ(o.value(u"humidity"_s).toInt(), 40);
    // With the humidity sensor shown, all fourteen fields must be present.
    const QStringList fields = {u"name"_s,   u"link"_s,       u"power"_s,   u"mode"_s,       u"temperature"_s,
                                u"target"_s, u"humidity"_s,   u"fan"_s,     u"fan_target"_s, u"scenario"_s,
                                u"alarm"_s,  u"alarm_code"_s, u"message"_s, u"time"_s};
    for (const QString &f : fields)
        EXPECT_TRUE(o.contains(f)) << f.toStdString();
}

TEST(MqttPayloadsTest, ProgramEventsCarryNoUnit)
{
    const QDateTime t(QDate(2026, 3, 5), QTime(14, 7, 9), QTimeZone(0));
    // Unit 0 marks an event of the program itself, which gets no "unit" key.
    EXPECT_FALSE(EventJson(0, 501, u"Старт прогр."_s, t).contains(u"unit"_s));
    const QJsonObject alarm = EventJson(2, 1, u"Авария"_s, t);
    EXPECT_EQ(alarm.value(u"unit"_s).toInt(), 2);
    EXPECT_EQ(alarm.value(u"kind"_s).toString(), u"alarm"_s);
    // A zero offset is written as "Z", where the state payload above wrote "+03:00".
    EXPECT_EQ(alarm.value(u"time"_s).toString(), u"2026-03-05T14:07:09Z"_s);
}

class DiscoveryTest : public ::testing::Test
{
protected:
    // Unit 2 is shown, has a valid IP, a 10..30 setpoint range and a cooler. Panel versions 4 and
    // 7 are expected to appear as sw_version "4.07".
    void SetUp() override
    {
        u.nAHU = 2;
        u.NameAHU[2] = u"Склад"_s;
        u.IsShowAHU[2] = u.IsCorrectIP[2] = true;
        u.TemperMinAHU[2] = 10;
        u.TemperMaxAHU[2] = 30;
        u.IsCoolerAHU[2] = true;
        u.VerPNL1[2] = 4;
        u.VerPNL2[2] = 7;
    }
    // An empty payload parses to an empty object, which the tests treat as a removed entity's
    // config. A later topic in the list would replace an earlier one with the same name.
    QMap<QString, QJsonObject> configs(bool commands)
    {
        QMap<QString, QJsonObject> out;
        for (const DiscoveryConfig &c : UnitDiscovery(u, 2, t, commands, u"KVU"_s))
            out.insert(c.topic, QJsonDocument::fromJson(c.payload).object());
        return out;
    }
    UnitTable u;
    // Judging by the expected topics, the first string prefixes state and command topics, the
    // second builds device identifiers and via_device, and the third is the discovery prefix.
    MqttTopics t{u"klimavox/ws"_s, u"klimavox-ws"_s, u"homeassistant"_s};
};

// What Home Assistant's MQTT climate, sensor and binary sensor platforms read from a config.
TEST_F(DiscoveryTest, EveryEntityHasWhatHomeAssistantNeeds)
{
    // Commands are on, so the climate config carries its command topics.
    const auto all = configs(true);
    const QString climateTopic = u"homeassistant/climate/klimavox-ws_2/climate/config"_s;
    ASSERT_TRUE(all.contains(climateTopic));
    QSet<QString> ids;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QJsonObject &o = it.value();
        if (o.isEmpty())
            continue; // a removed entity
        EXPECT_TRUE(it.key().endsWith(u"/config"_s));
        const QString uid = o.value(u"unique_id"_s).toString();
        EXPECT_FALSE(uid.isEmpty());
        // unique_id must be distinct across all the configs of the unit.
        EXPECT_FALSE(ids.contains(uid));
        ids.insert(uid);
        const QJsonObject device = o.value(u"device"_s).toObject();
        EXPECT_EQ(device.value(u"identifiers"_s).toArray(), QJsonArray{u"klimavox-ws_2"_s});
        EXPECT_EQ(device.value(u"name"_s).toString(), u"Склад"_s);
        EXPECT_FALSE(device.value(u"manufacturer"_s).toString().isEmpty());
        EXPECT_FALSE(device.value(u"model"_s).toString().isEmpty());
        EXPECT_EQ(device.value(u"sw_version"_s).toString(), u"4.07"_s);
        EXPECT_EQ(device.value(u"via_device"_s).toString(), u"klimavox-ws"_s);
        const QJsonArray availability = o.value(u"availability"_s).toArray();
        ASSERT_FALSE(availability.isEmpty());
        EXPECT_EQ(availability[0].toObject().value(u"topic"_s).toString(), u"klimavox/ws/status"_s);
        // The link entity depends only on the bridge status topic. Every other entity also needs
        // the unit's availability topic with mode "all", so it goes unavailable when either one is
        // down.
        if (!it.key().endsWith(u"/link/config"_s)) {
            EXPECT_EQ(availability.size(), 2);
            EXPECT_EQ(availability[1].toObject().value(u"topic"_s).toString(),
                      u"klimavox/ws/unit/2/availability"_s);
            EXPECT_EQ(o.value(u"availability_mode"_s).toString(), u"all"_s);
        }
        // Non-climate entities read the unit's state topic and pick their field out of value_json.
        if (!it.key().contains(u"/climate/"_s)) {
            EXPECT_EQ(o.value(u"state_topic"_s).toString(), u"klimavox/ws/unit/2/state"_s);
            EXPECT_TRUE(o.value(u"value_template"_s).toString().contains(u"value_json"_s));
        }
        if (it.key().contains(u"/binary_sensor/"_s)) {
            EXPECT_EQ(o.value(u"payload_on"_s).toString(), u"ON"_s);
            EXPECT_EQ(o.value(u"payload_off"_s).toString(), u"OFF"_s);
            EXPECT_FALSE(o.value(u"device_class"_s).toString().isEmpty());
        }
    }
    const QJsonObject climate = all.value(climateTopic);
    EXPECT_EQ(climate.value(u"min_temp"_s).toInt(), 10);
    EXPECT_EQ(climate.value(u"max_temp"_s).toInt(), 30);
    EXPECT_EQ(climate.value(u"temp_step"_s).toInt(), 1);
    EXPECT_EQ(climate.value(u"temperature_unit"_s).toString(), u"C"_s);
    EXPECT_EQ(climate.value(u"current_temperature_topic"_s).toString(), u"klimavox/ws/unit/2/state"_s);
    EXPECT_EQ(climate.value(u"temperature_state_template"_s).toString(), u"{{ value_json.target }}"_s);
    // Only the modes Home Assistant knows, and only those the unit has.
    const QJsonArray modes = climate.value(u"modes"_s).toArray();
    // The order is checked exactly. "cool" is listed because SetUp marks the unit as having a
    // cooler.
    EXPECT_EQ(modes, (QJsonArray{u"off"_s, u"heat"_s, u"fan_only"_s, u"cool"_s}));
    EXPECT_EQ(climate.value(u"mode_command_topic"_s).toString(), u"klimavox/ws/unit/2/set/mode"_s);
    EXPECT_EQ(climate.value(u"power_command_topic"_s).toString(), u"klimavox/ws/unit/2/set/power"_s);
    EXPECT_EQ(climate.value(u"temperature_command_topic"_s).toString(),
              u"klimavox/ws/unit/2/set/temperature"_s);
    // No humidity sensor: its config is removed, and the climate entity reads no humidity.
    EXPECT_TRUE(all.value(u"homeassistant/sensor/klimavox-ws_2/humidity/config"_s).isEmpty());
    EXPECT_FALSE(climate.contains(u"current_humidity_topic"_s));
    // Turning the sensor on and rebuilding the configs turns the removed humidity config into a
    // full one.
    u.IsShowHum[2] = true;
    const QJsonObject humidity = configs(true).value(u"homeassistant/sensor/klimavox-ws_2/humidity/config"_s);
    EXPECT_EQ(humidity.value(u"device_class"_s).toString(), u"humidity"_s);
    EXPECT_EQ(humidity.value(u"unit_of_measurement"_s).toString(), u"%"_s);
}

// With commands off, no key in any config may even contain "command".
TEST_F(DiscoveryTest, NoCommandTopicWithoutCommands)
{
    for (const QJsonObject &o : configs(false)) {
        for (auto it = o.begin(); it != o.end(); ++it)
            EXPECT_FALSE(it.key().contains(u"command"_s)) << it.key().toStdString();
    }
}

// Covers three things: the defaults from an empty INI file, a round trip through write and read,
// and a password that must not appear in the file as written.
TEST(MqttSettingsTest, DefaultsRoundTripAndScrambledPassword)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"klimavox_kvu.ini"_s);
    {
        IniFile ini(path);
        Settings s;
        ReadMqttSettings(ini, s);
        EXPECT_FALSE(s.IsMQTT);
        EXPECT_EQ(s.MQTTPort, 1883);
        EXPECT_TRUE(s.MQTTDiscovery);
        EXPECT_FALSE(s.MQTTCommands);
        EXPECT_EQ(s.MQTTDiscoveryPrefix, u"homeassistant"_s);
        EXPECT_EQ(s.MQTTClientId, DefaultMqttClientId());
        EXPECT_TRUE(s.MQTTBaseTopic.startsWith(u"klimavox/"_s));
        EXPECT_FALSE(s.MQTTBaseTopic.contains(u'+') || s.MQTTBaseTopic.contains(u'#'));
        s.IsMQTT = true;
        s.MQTTHost = u"broker.site"_s;
        // The ';' and '=' characters are INI syntax, so the password must round-trip despite them.
        s.MQTTPass = u"pa;ss=word"_s;
        WriteMqttSettings(ini, s);
    }
    // The raw file bytes must not contain the password as typed.
    EXPECT_FALSE(kvu::test::readFile(path).contains("pa;ss=word"));
    IniFile ini(path);
    Settings s;
    ReadMqttSettings(ini, s);
    EXPECT_TRUE(s.IsMQTT);
    EXPECT_EQ(s.MQTTHost, u"broker.site"_s);
    EXPECT_EQ(s.MQTTPass, u"pa;ss=word"_s);

    // With TLS and no port stored, the TLS port.
    kvu::test::writeFile(path, "[MQTT]\nMQTTTLS=1\n");
    IniFile tls(path);
    ReadMqttSettings(tls, s);
    EXPECT_EQ(s.MQTTPort, 8883);
}

// TestMqttData returns an empty string for valid settings. Otherwise its message names the
// offending field by the Russian label from the table.
TEST(MqttSettingsTest, CheckedLikeTheMailFields)
{
    Settings good;
    good.IsMQTT = true;
    good.MQTTHost = u"broker.site"_s;
    good.MQTTClientId = u"klimavox-ws"_s;
    good.MQTTBaseTopic = u"klimavox/ws"_s;
    good.MQTTDiscoveryPrefix = u"homeassistant"_s;
    EXPECT_EQ(TestMqttData(good), QString());
    const struct
    {
        const char *name;
        std::function<void(Settings &)> change;
        const char *field;
    } cases[] = {
        {"no host", [](Settings &s) { s.MQTTHost.clear(); }, "Брокер MQTT"},
        {"blank in host", [](Settings &s) { s.MQTTHost = u"a b"_s; }, "Брокер MQTT"},
        {"port 0", [](Settings &s) { s.MQTTPort = 0; }, "Порт MQTT"},
        {"port too high", [](Settings &s) { s.MQTTPort = 70000; }, "Порт MQTT"},
        {"password without login", [](Settings &s) { s.MQTTPass = u"x"_s; }, "Логин MQTT"},
        {"CA file missing",
         [](Settings &s) {
             s.MQTTTLS = true;
             s.MQTTCAFile = u"/no/such/ca.crt"_s;
         },
         "Сертификат центра"},
        {"wildcard in base topic", [](Settings &s) { s.MQTTBaseTopic = u"klimavox/#"_s; }, "Базовый топик"},
        {"base topic ends in /", [](Settings &s) { s.MQTTBaseTopic = u"klimavox/"_s; }, "Базовый топик"},
        {"no client id", [](Settings &s) { s.MQTTClientId.clear(); }, "Имя клиента"},
        {"no discovery prefix", [](Settings &s) { s.MQTTDiscoveryPrefix.clear(); }, "Префикс обнаружения"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the valid settings and breaks exactly one thing.
        Settings s = good;
        c.change(s);
        EXPECT_TRUE(TestMqttData(s).contains(QString::fromUtf8(c.field))) << TestMqttData(s).toStdString();
        // With MQTT switched off, the same broken settings must pass, so no field is checked while
        // MQTT is disabled.
        s.IsMQTT = false;
        EXPECT_EQ(TestMqttData(s), QString());
    }
}

} // namespace
