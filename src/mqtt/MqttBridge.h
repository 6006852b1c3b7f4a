#pragma once

#include "mqtt/MqttClient.h"
#include "mqtt/MqttPayloads.h"

#include <QDateTime>
#include <QObject>
#include <array>

namespace kvu {

class ProgramState;

// The commands a broker may give, carried out by the program the same way an operator's clicks are.
class MqttCommandSink
{
public:
    enum Kind { Power, Temperature, Fan, Mode, Scenario };
    struct Outcome
    {
        bool accepted = false;
        // Why the command was refused, or what came of an accepted one that needs no request.
        QString reason;
        // The request queued for the panel; empty when nothing went out.
        QString request;
    };
    virtual ~MqttCommandSink() = default;
    // value: ON/OFF as 1/0 for Power, the number for Temperature, Fan and Scenario, the mode code 1..4
    // (heat, cool, auto, fan only) or 0 (off) for Mode.
    virtual Outcome execute(int n, Kind kind, int value) = 0;
};

// The bridge to the site's MQTT broker: publishes the workstation's status, each unit's state and
// availability, every history line, and Home Assistant's discovery configs; takes commands when
// allowed. Driven by the tick and by the redraws after each decoded reply or lost link.
class MqttBridge : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRepublishMs = 60000;
    // Discovery configs are compared with the unit table every this many ticks.
    static constexpr int kDiscoveryTicks = 15;

    MqttBridge(ProgramState &state, MqttCommandSink *sink, QObject *parent = nullptr);
    ~MqttBridge() override;

    // Starts, restarts or stops the bridge after the settings were read or changed.
    void applySettings();
    // A clean stop: "offline" on the status topic, then the disconnect.
    void stop();

    // Once per tick: states due again, acknowledgements of commands, discovery changes.
    void tick();
    // Unit n was redrawn from a reply or a lost link.
    void unitChanged(int n);
    // A history line was written.
    void historyLine(int unit, int code, const QString &text, const QDateTime &time);
    // The panel acknowledged the request text of unit n.
    void commandAcknowledged(int n, const QString &request);

    MqttClient &client() { return client_; }
    const MqttTopics &topics() const { return topics_; }
    bool running() const { return client_.isRunning(); }

private:
    void onConnected();
    void onDisconnected(const QString &reason);
    void onMessage(const QString &topic, const QByteArray &payload);
    void publishUnit(int n, bool force);
    void publishDiscovery(bool force);
    void result(int n, const QString &command, const QString &value, const QString &outcome,
                const QString &reason = QString());

    ProgramState &p_;
    MqttCommandSink *sink_;
    MqttClient client_;
    MqttTopics topics_;
    bool commands_ = false;
    bool discovery_ = false;
    // The operator was told the bridge is down and is to be told when it is back.
    bool toldDown_ = false;
    bool everUp_ = false;
    int ticks_ = 0;

    struct UnitSent
    {
        QByteArray state; // without its time
        QDateTime stateAt;
        QByteArray availability;
        QString link;
        // What the discovery configs are made of, to build them again only when it changed.
        QString shape;
        bool published = false;
        // A command waiting for the panel's acknowledgement.
        QString pendingRequest;
        QString pendingCommand;
        QString pendingValue;
    };
    std::array<UnitSent, kUnitSlots> sent_{};
    // The workstation's own config was sent, under this program name.
    bool bridgeDiscoverySent_ = false;
    QString bridgeDiscoveryName_;
};

} // namespace kvu
