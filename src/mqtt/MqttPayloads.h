#pragma once

#include "core/Settings.h"
#include "core/UnitTable.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace kvu {

// The link state of a unit in words, as the broker's readers see it.
QString LinkWord(const UnitTable &u, int n);
// The unit's chosen mode by Home Assistant's names: heat, cool, auto, fan_only; empty when unknown.
QString ModeWord(int ModeSetAHU);
// The unit answers and its status arrives.
bool UnitAvailable(const UnitTable &u, int n);
// Units whose rows are in use with an address: these are published.
bool UnitPublished(const UnitTable &u, int n);

// The state of unit n; time is the moment of publishing.
QJsonObject UnitStateJson(const UnitTable &u, int n, const QDateTime &time);

// What a history line publishes: unit (absent for program events), kind, code, text and time.
QJsonObject EventJson(int unit, int code, const QString &text, const QDateTime &time);

// One retained discovery config: its topic and payload.
struct DiscoveryConfig
{
    QString topic;
    QByteArray payload;
};

// The topic names a site's broker sees.
struct MqttTopics
{
    QString base;
    QString clientId;
    QString discoveryPrefix;

    QString status() const { return base + QStringLiteral("/status"); }
    QString event() const { return base + QStringLiteral("/event"); }
    QString unit(int n) const { return base + QStringLiteral("/unit/") + QString::number(n); }
    QString state(int n) const { return unit(n) + QStringLiteral("/state"); }
    QString availability(int n) const { return unit(n) + QStringLiteral("/availability"); }
    QString result(int n) const { return unit(n) + QStringLiteral("/result"); }
    QString set(int n, const QString &what) const { return unit(n) + QStringLiteral("/set/") + what; }
    // The node id of unit n in discovery topics (letters, digits, "_" and "-" only).
    QString node(int n) const;
    QString bridgeNode() const;
};

// The discovery configs of unit n: a climate entity, the fan speed and (with a sensor) humidity
// sensors, alarm and link binary sensors. Command topics only when commands are allowed.
QList<DiscoveryConfig> UnitDiscovery(const UnitTable &u, int n, const MqttTopics &t, bool commands,
                                     const QString &programName);
// The topics of every config UnitDiscovery can give for unit n, for removing them.
QStringList UnitDiscoveryTopics(const MqttTopics &t, int n);
// The workstation's own entity: the bridge's connectivity, the device the units hang from.
DiscoveryConfig BridgeDiscovery(const MqttTopics &t, const QString &programName);

QByteArray Compact(const QJsonObject &o);

} // namespace kvu
