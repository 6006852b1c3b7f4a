#pragma once

#include "core/Settings.h"
#include "mqtt/MqttClient.h"

#include <QObject>
#include <QTimer>

namespace kvu {

// The options dialog's connection check: one attempt to reach the broker with the settings in the
// fields, in the background, told in Russian. Nothing is published.
class MqttProbe : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 15000;

    explicit MqttProbe(QObject *parent = nullptr);
    // Starts a check; a check still running is dropped.
    void start(const Settings &s);
    bool running() const { return client_.isRunning(); }

Q_SIGNALS:
    void finished(bool ok, const QString &text);

private:
    void finish(bool ok, const QString &text);

    MqttClient client_;
    QTimer deadline_;
    QString where_;
    bool active_ = false;
};

} // namespace kvu
