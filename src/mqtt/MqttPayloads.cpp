/*
 * Builds the topic names, the JSON state and event payloads and the retained discovery configs
 * that describe each unit and the workstation to a discovery reader. MqttTopics derives every
 * topic from base and clientId. UnitDiscovery fills one shared device object and a common entity
 * shape, then adds per-entity keys whose templates read fields of the object that UnitStateJson
 * publishes on the state topic, so the field names in both must stay in step. UnitDiscoveryTopics
 * fixes the order of the five configs, which UnitDiscovery indexes by position.
 */
#include "mqtt/MqttPayloads.h"

#include "core/Constants.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::Literals::StringLiterals;

namespace kvu {

namespace {

// Example: Json("fan") gives {{ value_json.fan }}; the braces are template syntax for the reader,
// not arg markers.
QString Json(const QString &field)
{
    return u"{{ value_json.%1 }}"_s.arg(field);
}

// Both topics are listed and entity() adds availability_mode "all", so a unit entity is available
// only when both the bridge status and the unit's own availability say so.
QJsonArray UnitAvailability(const MqttTopics &t, int n)
{
    return QJsonArray{
        QJsonObject{{u"topic"_s, t.status()}},
        QJsonObject{{u"topic"_s, t.availability(n)}},
    };
}

// Non-ASCII letters fail the < 128 test, so e.g. "Цех 1" becomes "____1".
QString Sanitised(const QString &text)
{
    QString out;
    for (const QChar c : text)
        out += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'_' || c == u'-' ? c : u'_';
    return out;
}

// Codes not listed go by range: e.g. 42 gives setting and 600 gives program.
QString EventKind(int code)
{
    switch (code) {
    case 1:
        return u"alarm"_s;
    case 2:
        return u"warning"_s;
    case 3:
        return u"state"_s;
    case 101:
    case 301:
        return u"link"_s;
    case 11:
        return u"command"_s;
    default:
        return code > 500 ? u"program"_s : u"setting"_s;
    }
}

} // namespace

QString MqttTopics::node(int n) const
{
    // Example: clientId "kvu 1" and n 3 give kvu_1_3.
    return Sanitised(clientId) + u'_' + QString::number(n);
}

QString MqttTopics::bridgeNode() const
{
    return Sanitised(clientId);
}

bool UnitPublished(const UnitTable &u, int n)
{
    // n is checked against both the table's count and MaxnAHU before any array is read, so an
    // out-of-range n gives false without indexing.
    return n >= 1 && n <= std::min(u.nAHU, MaxnAHU) && u.IsShowAHU[n] && u.IsCorrectIP[n];
}

QString LinkWord(const UnitTable &u, int n)
{
    // Service mode overrides every per-unit connection state.
    if (u.IsServiceMode)
        return u"service"_s;
    switch (u.StateTCPConn[n]) {
    case 1:
        return u"ok"_s;
    case -2:
        return u"no_link"_s;
    case -3:
        return u"wrong_password"_s;
    case -4:
        return u"old_panel"_s;
    case -5:
        return u"old_program"_s;
    case -6:
        return u"failed"_s;
    case -7:
        return u"no_answer"_s;
    // Any other StateTCPConn value, including 0 and -1, reads as connecting.
    default:
        return u"connecting"_s;
    }
}

QString ModeWord(int mode)
{
    switch (mode) {
    case 1:
        return u"heat"_s;
    case 2:
        return u"cool"_s;
    case 3:
        return u"auto"_s;
    case 4:
        return u"fan_only"_s;
    default:
        // An unknown mode gives an empty string, which is published as an empty mode field.
        return QString();
    }
}

bool UnitAvailable(const UnitTable &u, int n)
{
    // This is the same rule under which LinkWord gives ok, so availability and link agree.
    return !u.IsServiceMode && u.StateTCPConn[n] == 1;
}

QJsonObject UnitStateJson(const UnitTable &u, int n, const QDateTime &time)
{
    // The time is moved to its own UTC offset so that ISODate writes an explicit offset, e.g.
    // +03:00, even for a local time.
    QJsonObject o{
        {u"name"_s, u.NameAHU[n]},
        {u"link"_s, LinkWord(u, n)},
        {u"power"_s, u.PwrAHU[n] != 0 ? u"ON"_s : u"OFF"_s},
        {u"mode"_s, ModeWord(u.ModeSetAHU[n])},
        {u"temperature"_s, u.TemperAHU[n]},
        {u"target"_s, u.TemperTargetAHU[n]},
        {u"fan"_s, u.SpeedAHU[n]},
        {u"fan_target"_s, u.SpeedTargetAHU[n]},
        {u"scenario"_s, u.NumActiveScenAHU[n]},
        {u"alarm"_s, u.IsErrorAHU[n]},
        {u"alarm_code"_s, u.CodeErrorAHU[n]},
        {u"message"_s, u.MsgAHU[n]},
        {u"time"_s, time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate)},
    };
    // Humidity appears only when the unit shows it, which is also the only case in which its
    // humidity sensor config is sent.
    if (u.IsShowHum[n])
        o.insert(u"humidity"_s, u.HumidAHU[n]);
    return o;
}

QJsonObject EventJson(int unit, int code, const QString &text, const QDateTime &time)
{
    QJsonObject o{
        {u"kind"_s, EventKind(code)},
        {u"code"_s, code},
        {u"text"_s, text},
        {u"time"_s, time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate)},
    };
    // The unit is omitted for program codes above 500 and for a unit below 1.
    if (code <= 500 && unit >= 1)
        o.insert(u"unit"_s, unit);
    return o;
}

QByteArray Compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QStringList UnitDiscoveryTopics(const MqttTopics &t, int n)
{
    const QString node = t.node(n);
    // This order fixes the indexes UnitDiscovery uses: 0 climate, 1 humidity, 2 fan, 3 alarm, 4
    // link. All five are listed even when humidity is not sent, so a removal covers each of them.
    return {
        t.discoveryPrefix + u"/climate/"_s + node + u"/climate/config"_s,
        t.discoveryPrefix + u"/sensor/"_s + node + u"/humidity/config"_s,
        t.discoveryPrefix + u"/sensor/"_s + node + u"/fan/config"_s,
        t.discoveryPrefix + u"/binary_sensor/"_s + node + u"/alarm/config"_s,
        t.discoveryPrefix + u"/binary_sensor/"_s + node + u"/link/config"_s,
    };
}

QList<DiscoveryConfig> UnitDiscovery(const UnitTable &u, int n, const MqttTopics &t, bool commands,
                                     const QString &programName)
{
    const QString node = t.node(n);
    const QStringList topics = UnitDiscoveryTopics(t, n);
    // One device object is shared by all five entities; an empty name or "-" falls back to a
    // numbered name.
    QJsonObject device{
        {u"identifiers"_s, QJsonArray{node}},
        {u"name"_s,
         u.NameAHU[n].isEmpty() || u.NameAHU[n] == u"-" ? u"Вентустановка №%1"_s.arg(n) : u.NameAHU[n]},
        {u"manufacturer"_s, u"Klimavox"_s},
        {u"model"_s, u.TypeOfController[n] > 0 ? u"Вентустановка, пульт серии %1"_s.arg(u.TypeOfController[n])
                                               : u"Вентустановка"_s},
        {u"via_device"_s, t.bridgeNode()},
    };
    // The minor number is padded to two digits, e.g. VerPNL1 2 and VerPNL2 5 give 2.05.
    if (u.VerPNL1[n] > 0 || u.VerPNL2[n] > 0)
        device.insert(u"sw_version"_s,
                      u"%1.%2"_s.arg(u.VerPNL1[n]).arg(u.VerPNL2[n], 2, 10, QLatin1Char('0')));
    Q_UNUSED(programName);

    // Each entity starts from the state topic and both availability topics, and its ids are node
    // plus key, e.g. kvu_1_3_fan.
    const auto entity = [&](const QString &key, const QJsonValue &name) {
        return QJsonObject{
            {u"name"_s, name},
            {u"unique_id"_s, node + u'_' + key},
            {u"object_id"_s, node + u'_' + key},
            {u"state_topic"_s, t.state(n)},
            {u"availability"_s, UnitAvailability(t, n)},
            {u"availability_mode"_s, u"all"_s},
            {u"device"_s, device},
        };
    };

    QList<DiscoveryConfig> configs;

    // off, heat and fan_only are always offered; cool and auto only when the unit has them.
    QJsonArray modes{u"off"_s, u"heat"_s, u"fan_only"_s};
    if (u.IsCoolerAHU[n])
        modes.append(u"cool"_s);
    if (u.IsSensAutoAHU[n])
        modes.append(u"auto"_s);
    QJsonObject climate = entity(u"climate"_s, QJsonValue::Null);
    // The single state topic is replaced by per-value topics and templates, all pointing at the
    // same state topic.
    climate.remove(u"state_topic"_s);
    climate.insert(u"current_temperature_topic"_s, t.state(n));
    climate.insert(u"current_temperature_template"_s, Json(u"temperature"_s));
    climate.insert(u"temperature_state_topic"_s, t.state(n));
    climate.insert(u"temperature_state_template"_s, Json(u"target"_s));
    climate.insert(u"mode_state_topic"_s, t.state(n));
    // When power is OFF the mode reads off, whatever ModeSetAHU holds.
    climate.insert(u"mode_state_template"_s,
                   u"{{ 'off' if value_json.power == 'OFF' else value_json.mode }}"_s);
    climate.insert(u"modes"_s, modes);
    climate.insert(u"min_temp"_s, u.TemperMinAHU[n]);
    climate.insert(u"max_temp"_s, u.TemperMaxAHU[n]);
    climate.insert(u"temp_step"_s, 1);
    climate.insert(u"precision"_s, 1.0);
    climate.insert(u"temperature_unit"_s, u"C"_s);
    if (u.IsShowHum[n]) {
        climate.insert(u"current_humidity_topic"_s, t.state(n));
        climate.insert(u"current_humidity_template"_s, Json(u"humidity"_s));
    }
    // Without commands no command topics are given, so the climate entity can only be read.
    if (commands) {
        climate.insert(u"temperature_command_topic"_s, t.set(n, u"temperature"_s));
        climate.insert(u"mode_command_topic"_s, t.set(n, u"mode"_s));
        climate.insert(u"power_command_topic"_s, t.set(n, u"power"_s));
        climate.insert(u"payload_on"_s, u"ON"_s);
        climate.insert(u"payload_off"_s, u"OFF"_s);
    }
    configs.append({topics[0], Compact(climate)});

    if (u.IsShowHum[n]) {
        QJsonObject humidity = entity(u"humidity"_s, u"Влажность"_s);
        humidity.insert(u"device_class"_s, u"humidity"_s);
        humidity.insert(u"state_class"_s, u"measurement"_s);
        humidity.insert(u"unit_of_measurement"_s, u"%"_s);
        humidity.insert(u"value_template"_s, Json(u"humidity"_s));
        configs.append({topics[1], Compact(humidity)});
    } else {
        // An empty retained payload removes a humidity config sent earlier for a unit that had the
        // sensor.
        configs.append({topics[1], QByteArray()});
    }

    QJsonObject fan = entity(u"fan"_s, u"Скорость вентилятора"_s);
    fan.insert(u"state_class"_s, u"measurement"_s);
    fan.insert(u"icon"_s, u"mdi:fan"_s);
    fan.insert(u"value_template"_s, Json(u"fan"_s));
    configs.append({topics[2], Compact(fan)});

    QJsonObject alarm = entity(u"alarm"_s, u"Авария"_s);
    alarm.insert(u"device_class"_s, u"problem"_s);
    // The alarm field is tested for truth, so any true value gives ON.
    alarm.insert(u"value_template"_s, u"{{ 'ON' if value_json.alarm else 'OFF' }}"_s);
    alarm.insert(u"payload_on"_s, u"ON"_s);
    alarm.insert(u"payload_off"_s, u"OFF"_s);
    configs.append({topics[3], Compact(alarm)});

    // The link sensor tells of a lost unit, so only the bridge's own absence makes it unavailable.
    QJsonObject link = entity(u"link"_s, u"Связь"_s);
    // Only the bridge status is listed and the "all" mode is dropped, so a unit without a link
    // still shows its link sensor.
    link.insert(u"availability"_s, QJsonArray{QJsonObject{{u"topic"_s, t.status()}}});
    link.remove(u"availability_mode"_s);
    link.insert(u"device_class"_s, u"connectivity"_s);
    link.insert(u"entity_category"_s, u"diagnostic"_s);
    link.insert(u"value_template"_s, u"{{ 'ON' if value_json.link == 'ok' else 'OFF' }}"_s);
    link.insert(u"payload_on"_s, u"ON"_s);
    link.insert(u"payload_off"_s, u"OFF"_s);
    configs.append({topics[4], Compact(link)});
    return configs;
}

DiscoveryConfig BridgeDiscovery(const MqttTopics &t, const QString &programName)
{
    const QString node = t.bridgeNode();
    // The bare node is the device id that every unit device names in via_device.
    const QJsonObject o{
        {u"name"_s, u"Связь с брокером"_s},
        {u"unique_id"_s, node + u"_bridge"_s},
        {u"object_id"_s, node + u"_bridge"_s},
        {u"state_topic"_s, t.status()},
        {u"payload_on"_s, u"online"_s},
        {u"payload_off"_s, u"offline"_s},
        {u"device_class"_s, u"connectivity"_s},
        {u"entity_category"_s, u"diagnostic"_s},
        {u"device"_s,
         QJsonObject{
             {u"identifiers"_s, QJsonArray{node}},
             {u"name"_s, programName.isEmpty() ? t.clientId : programName + u" ("_s + t.clientId + u')'},
             {u"manufacturer"_s, u"Klimavox"_s},
             {u"model"_s, u"Рабочее место KVU"_s},
             {u"sw_version"_s,
              u"%1.%2.%3"_s.arg(VerProg / 100).arg(VerProg % 100, 2, 10, QLatin1Char('0')).arg(SubVerProg)},
         }},
    };
    return {t.discoveryPrefix + u"/binary_sensor/"_s + node + u"/bridge/config"_s, Compact(o)};
}

} // namespace kvu
