/*
 * Runs one connection attempt to an MQTT broker and reports its outcome once, through finished.
 * start checks a copy of the settings, then starts the client under a client id of its own, with a
 * deadline. The connected signal, the disconnected signal and the deadline all lead to finish. The
 * active_ flag lets only the first of them report.
 */
#include "mqtt/MqttProbe.h"

#include "mqtt/MqttSettings.h"

using namespace Qt::Literals::StringLiterals;

namespace kvu {

MqttProbe::MqttProbe(QObject *parent) : QObject(parent)
{
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        finish(false, u"Брокер MQTT %1 не ответил за %2 с"_s.arg(where_).arg(kTimeoutMs / 1000));
    });
    connect(&client_, &MqttClient::connected, this,
            [this] { finish(true, u"Подключение к брокеру MQTT %1 установлено"_s.arg(where_)); });
    connect(&client_, &MqttClient::disconnected, this, [this](const QString &reason) {
        finish(false, u"Не удалось подключиться к брокеру MQTT %1: %2"_s.arg(where_, reason));
    });
}

void MqttProbe::start(const Settings &s)
{
    client_.stop();
    Settings checked = s;
    // Forced on so that TestMqttData checks the fields even while the bridge is switched off.
    checked.IsMQTT = true;
    where_ = u"%1:%2"_s.arg(s.MQTTHost).arg(s.MQTTPort);
    if (const QString failure = TestMqttData(checked); !failure.isEmpty()) {
        Q_EMIT finished(false, failure);
        return;
    }
    MqttConfig config = MqttConfigFrom(s);
    // Its own client id: the running bridge keeps its connection meanwhile.
    config.clientId = s.MQTTClientId + u"-check"_s;
    active_ = true;
    client_.setConnAckTimeoutMs(kTimeoutMs);
    deadline_.start(kTimeoutMs);
    client_.start(config);
}

void MqttProbe::finish(bool ok, const QString &text)
{
    // Whichever outcome arrives first wins, and later ones from the same attempt are ignored.
    if (!active_)
        return;
    active_ = false;
    deadline_.stop();
    // Stopped later: the client is in the middle of its own signal.
    QMetaObject::invokeMethod(
        this, [this] { client_.stop(); }, Qt::QueuedConnection);
    Q_EMIT finished(ok, text);
}

} // namespace kvu
