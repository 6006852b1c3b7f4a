/*
 * Links the program's unit table to an MQTT broker. applySettings() stops any running client,
 * checks the settings, clears every per-unit record and starts the client with "offline" as its
 * last will. Before start() it publishes a retained "online" status and, when commands are
 * allowed, subscribes to the command topics. tick() and unitChanged() publish each unit's state
 * through publishUnit(). Incoming commands are parsed, handed to the sink, and followed on the
 * result topic. A command that queued a panel request stays pending until commandAcknowledged()
 * confirms it, a newer command overtakes it, or tick() finds the request gone.
 */
#include "mqtt/MqttBridge.h"

#include "core/ProgramState.h"
#include "mqtt/MqttSettings.h"

#include <QJsonDocument>

using namespace Qt::Literals::StringLiterals;

namespace kvu {

namespace {

// Payloads of the status and availability topics; publishUnit also compares them with the stored
// availability to decide whether to publish again.
const QByteArray Online = "online";
const QByteArray Offline = "offline";

// A non-empty error marks the payload as malformed, and then kind and value are not used.
struct ParsedCommand
{
    MqttCommandSink::Kind kind = MqttCommandSink::Power;
    int value = 0;
    QString error;
};

// Parses one command payload; a payload that is not one of the accepted forms gives an error text.
ParsedCommand ParseCommand(const QString &what, const QByteArray &raw)
{
    ParsedCommand c;
    const QString payload = QString::fromUtf8(raw).trimmed();
    const auto number = [&](int *out) {
        bool ok = false;
        const double v = payload.toDouble(&ok);
        if (!ok || v != double(qRound(v)) || std::abs(v) > 1000)
            return false;
        *out = qRound(v);
        return true;
    };
    if (what == u"power") {
        c.kind = MqttCommandSink::Power;
        if (payload.compare(u"ON", Qt::CaseInsensitive) == 0)
            c.value = 1;
        else if (payload.compare(u"OFF", Qt::CaseInsensitive) == 0)
            c.value = 0;
        else
            c.error = u"ожидается ON или OFF"_s;
    } else if (what == u"temperature" || what == u"fan" || what == u"scenario") {
        // The kind follows the command word of the topic, and all three kinds share the same
        // number check.
        c.kind = what == u"temperature" ? MqttCommandSink::Temperature
                 : what == u"fan"       ? MqttCommandSink::Fan
                                        : MqttCommandSink::Scenario;
        if (!number(&c.value))
            c.error = u"ожидается целое число"_s;
    } else if (what == u"mode") {
        c.kind = MqttCommandSink::Mode;
        // The position in this list is the mode code the sink expects: "off" gives 0, "heat" 1 and
        // "fan_only" 4. The payload is lowered first, so "HEAT" also gives 1. indexOf returns -1
        // for any other word, and the check below reports that as an error.
        static const QStringList names = {u"off"_s, u"heat"_s, u"cool"_s, u"auto"_s, u"fan_only"_s};
        c.value = int(names.indexOf(payload.toLower()));
        if (c.value < 0)
            c.error = u"ожидается off, heat, cool, auto или fan_only"_s;
    } else {
        c.error = u"неизвестная команда"_s;
    }
    return c;
}

} // namespace

MqttBridge::MqttBridge(ProgramState &state, MqttCommandSink *sink, QObject *parent)
    : QObject(parent), p_(state), sink_(sink)
{
    connect(&client_, &MqttClient::connected, this, &MqttBridge::onConnected);
    connect(&client_, &MqttClient::disconnected, this, &MqttBridge::onDisconnected);
    connect(&client_, &MqttClient::messageReceived, this, &MqttBridge::onMessage);
}

MqttBridge::~MqttBridge()
{
    // Publishes the retained "offline" status before the object goes, but only if the client still
    // runs.
    stop();
}

void MqttBridge::applySettings()
{
    const Settings &s = p_.s;
    // Stopping first makes a restart announce "offline" and drop the old connection before the new
    // settings take effect.
    stop();
    if (!s.IsMQTT)
        return;
    // A non-empty text means the settings are unusable, so it is logged and the bridge stays
    // stopped.
    const QString failure = TestMqttData(s);
    if (!failure.isEmpty()) {
        p_.log.add(u":: MQTT :: не запущен: "_s + failure);
        return;
    }
    topics_ = {s.MQTTBaseTopic, s.MQTTClientId, s.MQTTDiscoveryPrefix};
    commands_ = s.MQTTCommands;
    discovery_ = s.MQTTDiscovery;
    // Clearing every per-unit record makes the first tick republish each unit's state,
    // availability and discovery configs in full.
    sent_ = {};
    bridgeDiscoverySent_ = false;
    toldDown_ = false;
    everUp_ = false;
    ticks_ = 0;

    MqttConfig config = MqttConfigFrom(s);
    // The broker itself publishes this "offline" if the link drops without a clean stop.
    config.willTopic = topics_.status();
    config.willPayload = Offline;
    client_.publish(topics_.status(), Online, true);
    // Each "+" stands for one topic level, the unit number and the command word, which is the
    // shape onMessage takes apart.
    if (commands_)
        client_.subscribe(topics_.base + u"/unit/+/set/+"_s);
    client_.start(config);
    p_.log.add(u":: MQTT :: подключение к %1:%2"_s.arg(s.MQTTHost).arg(s.MQTTPort));
    // Runs one tick at once. Because ticks_ was just reset to 0, that first tick also sends the
    // discovery configs.
    tick();
}

void MqttBridge::stop()
{
    // Does nothing when the client is not running, so a second call publishes and logs nothing.
    if (!client_.isRunning())
        return;
    client_.publish(topics_.status(), Offline, true);
    client_.stop();
    p_.log.add(u":: MQTT :: остановлен"_s);
}

// Discovery is checked when ticks_ is 0 before its increment, so on ticks 0, 15, 30 and so on.
void MqttBridge::tick()
{
    if (!client_.isRunning())
        return;
    for (int n = 1; n <= MaxnAHU; ++n) {
        UnitSent &sent = sent_[std::size_t(n)];
        if (UnitPublished(p_.u, n)) {
            // Changes from replies come through unitChanged; the tick sees the rest (service mode, a
            // unit newly in use) and the periodic repeat, without building the state each time.
            const QDateTime now = p_.clock().now();
            // Publishes again when the unit was never published, its link word or availability
            // changed, or the state is at least kRepublishMs old. A stored time later than now, as
            // after the clock was set back, also counts as due.
            if (!sent.published || sent.link != LinkWord(p_.u, n) ||
                sent.availability != (UnitAvailable(p_.u, n) ? Online : Offline) ||
                sent.stateAt.msecsTo(now) >= kRepublishMs || sent.stateAt > now)
                publishUnit(n, false);
        } else if (sent.published) {
            // A unit taken out of use leaves no trace on the broker.
            client_.publish(topics_.state(n), QByteArray(), true);
            client_.publish(topics_.availability(n), QByteArray(), true);
            for (const QString &topic : UnitDiscoveryTopics(topics_, n))
                client_.publish(topic, QByteArray(), true);
            // With the record reset, a unit taken back into use is published again as new.
            sent = {};
        }
        // A pending command fails once the unit has no request waiting, or once its outgoing
        // request text differs from the one recorded. An acknowledgement clears pendingRequest
        // first, so it never reaches this check.
        if (!sent.pendingRequest.isEmpty() &&
            (!p_.u.IsReqvChnData[n] || p_.u.StrForSend_woPass_Old[n] != sent.pendingRequest)) {
            const QString command = sent.pendingCommand, value = sent.pendingValue;
            sent.pendingRequest.clear();
            result(n, command, value, u"not_acknowledged"_s, u"пульт не подтвердил команду"_s);
        }
    }
    // Names, limits and equipment change seldom (a parameter reply, the address dialog).
    if (ticks_++ % kDiscoveryTicks == 0)
        publishDiscovery(false);
}

void MqttBridge::unitChanged(int n)
{
    // Not forced, so a redraw that left the state unchanged publishes nothing.
    if (client_.isRunning() && UnitPublished(p_.u, n))
        publishUnit(n, false);
}

void MqttBridge::publishUnit(int n, bool force)
{
    UnitSent &sent = sent_[std::size_t(n)];
    const QDateTime now = p_.clock().now();
    QJsonObject state = UnitStateJson(p_.u, n, now);
    // The time is taken out, so the comparison key changes only when the content changes. It is
    // put back for the published payload.
    const QString time = state.take(u"time"_s).toString();
    const QByteArray key = Compact(state);
    if (force || !sent.published || key != sent.state || sent.stateAt.msecsTo(now) >= kRepublishMs ||
        sent.stateAt > now) {
        state.insert(u"time"_s, time);
        client_.publish(topics_.state(n), Compact(state), true);
        sent.state = key;
        sent.stateAt = now;
    }
    // Availability goes out only when it changes, on the first publish, or when forced, unlike the
    // state, which also repeats every kRepublishMs.
    const QByteArray availability = UnitAvailable(p_.u, n) ? Online : Offline;
    if (force || !sent.published || availability != sent.availability) {
        client_.publish(topics_.availability(n), availability, true);
        sent.availability = availability;
    }
    // The link word is recorded, so tick() can spot a change that did not come through
    // unitChanged().
    sent.link = LinkWord(p_.u, n);
    sent.published = true;
}

void MqttBridge::publishDiscovery(bool force)
{
    if (!discovery_)
        return;
    // A renamed program resends the workstation's own config.
    if (force || !bridgeDiscoverySent_ || bridgeDiscoveryName_ != p_.s.ProgramName) {
        const DiscoveryConfig bridge = BridgeDiscovery(topics_, p_.s.ProgramName);
        client_.publish(bridge.topic, bridge.payload, true);
        bridgeDiscoverySent_ = true;
        bridgeDiscoveryName_ = p_.s.ProgramName;
    }
    for (int n = 1; n <= MaxnAHU; ++n) {
        if (!UnitPublished(p_.u, n))
            continue;
        UnitSent &sent = sent_[std::size_t(n)];
        const UnitTable &u = p_.u;
        // Holds every input of the unit's discovery configs in one string. The panel version is
        // folded to one number, for example 2 and 5 give 517. Because the program name is part of
        // it, a rename rebuilds every unit's configs.
        const QString shape = u"%1|%2|%3|%4|%5|%6|%7|%8|%9"_s.arg(u.NameAHU[n])
                                  .arg(u.TemperMinAHU[n])
                                  .arg(u.TemperMaxAHU[n])
                                  .arg(u.VerPNL1[n] * 256 + u.VerPNL2[n])
                                  .arg(u.TypeOfController[n])
                                  .arg(u.IsShowHum[n])
                                  .arg(u.IsCoolerAHU[n])
                                  .arg(u.IsSensAutoAHU[n])
                                  .arg(p_.s.ProgramName);
        if (!force && shape == sent.shape)
            continue;
        for (const DiscoveryConfig &c : UnitDiscovery(u, n, topics_, commands_, p_.s.ProgramName))
            client_.publish(c.topic, c.payload, true);
        sent.shape = shape;
    }
}

void MqttBridge::historyLine(int unit, int code, const QString &text, const QDateTime &time)
{
    if (client_.isRunning())
        client_.publish(topics_.event(), Compact(EventJson(unit, code, text, time)), false);
}

void MqttBridge::commandAcknowledged(int n, const QString &request)
{
    // n comes from outside, and only 1..MaxnAHU index a unit record.
    if (n < 1 || n > MaxnAHU)
        return;
    UnitSent &sent = sent_[std::size_t(n)];
    // Only the exact request text that is still pending resolves the command, so a late or foreign
    // acknowledgement is ignored.
    if (sent.pendingRequest.isEmpty() || sent.pendingRequest != request)
        return;
    sent.pendingRequest.clear();
    result(n, sent.pendingCommand, sent.pendingValue, u"acknowledged"_s);
}

void MqttBridge::onConnected()
{
    p_.log.add(u":: MQTT :: связь с брокером установлена"_s);
    // Recovery is announced only when the loss was announced, so each outage gives one pair of
    // messages.
    if (toldDown_) {
        p_.ShowErrorMsg(u"Связь с брокером MQTT восстановлена"_s);
        toldDown_ = false;
    }
    everUp_ = true;
}

void MqttBridge::onDisconnected(const QString &reason)
{
    p_.log.add(u":: MQTT :: нет связи с брокером: "_s + reason +
               u"; повтор через %1 с"_s.arg(client_.nextDelayMs() / 2000.0));
    // The loss is shown once per outage, because toldDown_ stays set until onConnected clears it.
    if (!toldDown_) {
        p_.ShowErrorMsg(u"Нет связи с брокером MQTT: "_s + reason);
        toldDown_ = true;
    }
}

void MqttBridge::result(int n, const QString &command, const QString &value, const QString &outcome,
                        const QString &reason)
{
    QJsonObject o{{u"command"_s, command}, {u"value"_s, value}, {u"result"_s, outcome}};
    if (!reason.isEmpty())
        o.insert(u"reason"_s, reason);
    // The time carries the clock's own UTC offset in ISO form.
    o.insert(u"time"_s,
             p_.clock().now().toOffsetFromUtc(p_.clock().now().offsetFromUtc()).toString(Qt::ISODate));
    client_.publish(topics_.result(n), Compact(o), false);
}

void MqttBridge::onMessage(const QString &topic, const QByteArray &payload)
{
    const QString prefix = topics_.base + u"/unit/"_s;
    if (!commands_ || !topic.startsWith(prefix))
        return;
    // For base "kvu", the topic "kvu/unit/3/set/power" gives the parts "3", "set" and "power". Any
    // other shape is dropped without a reply, because no unit can be named in one.
    const QStringList parts = QStringView(topic).sliced(prefix.size()).toString().split(u'/');
    if (parts.size() != 3 || parts[1] != u"set")
        return;
    bool ok = false;
    const int n = parts[0].toInt(&ok);
    if (!ok || n < 1 || n > MaxnAHU)
        return;
    const QString &what = parts[2];
    // Only the echoed value is cut to 64 bytes. ParseCommand gets the whole payload.
    const QString value = QString::fromUtf8(payload.left(64)).trimmed();
    const ParsedCommand c = ParseCommand(what, payload);
    if (!c.error.isEmpty()) {
        result(n, what, value, u"malformed"_s, c.error);
        return;
    }
    // The unit is checked after parsing, so a malformed payload is reported as malformed even for
    // a unit not in use.
    if (!UnitPublished(p_.u, n)) {
        result(n, what, value, u"refused"_s, u"вентустановка не используется"_s);
        return;
    }
    if (!sink_) {
        result(n, what, value, u"refused"_s, u"команды не принимаются"_s);
        return;
    }
    const MqttCommandSink::Outcome outcome = sink_->execute(n, c.kind, c.value);
    if (!outcome.accepted) {
        result(n, what, value, u"refused"_s, outcome.reason);
        return;
    }
    UnitSent &sent = sent_[std::size_t(n)];
    // No request went to the panel, so the command is settled now, with the sink's reason as the
    // note.
    if (outcome.request.isEmpty()) {
        result(n, what, value, u"accepted"_s, outcome.reason);
        return;
    }
    // A command still waiting is overtaken: the unit's queue holds one request.
    if (!sent.pendingRequest.isEmpty())
        result(n, sent.pendingCommand, sent.pendingValue, u"not_acknowledged"_s,
               u"вытеснена новой командой"_s);
    sent.pendingRequest = outcome.request;
    sent.pendingCommand = what;
    sent.pendingValue = value;
    result(n, what, value, u"accepted"_s);
}

} // namespace kvu
