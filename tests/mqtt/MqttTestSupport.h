/*
 * Helpers for tests that use a MosquittoBroker. BrokerConfig builds a plain, non-TLS client
 * configuration for the broker's port. Subscriber is a second client that logs in as the reader
 * account and records every message it receives. Tests use its received list to check order and
 * repeats, and its last map to get the newest payload per topic.
 */
#pragma once

#include "MosquittoBroker.h"
#include "mqtt/MqttClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QTest>

namespace kvu::test {

// Fills only host, plain port, credentials and client id; every other field stays as MqttConfig
// sets it.
inline MqttConfig BrokerConfig(const MosquittoBroker &b, const QString &clientId, const QString &user,
                               const QString &pass)
{
    MqttConfig c;
    c.host = QStringLiteral("127.0.0.1");
    c.port = b.port;
    c.user = user;
    c.pass = pass;
    c.clientId = clientId;
    return c;
}

// Another client on the broker, as Home Assistant or mosquitto_sub would be: records what it receives.
class Subscriber
{
public:
    explicit Subscriber(const MosquittoBroker &broker, const QString &pattern = QStringLiteral("#"))
    {
        // The handler is connected and the subscription set before start(), the order this
        // constructor relies on so that messages from the first connection are recorded.
        QObject::connect(&client, &MqttClient::messageReceived,
                         [this](const QString &topic, const QByteArray &payload) {
                             received.append({topic, payload});
                             last.insert(topic, payload);
                         });
        client.subscribe(pattern);
        client.start(BrokerConfig(broker, QStringLiteral("test-reader"), MosquittoBroker::Reader,
                                  MosquittoBroker::ReaderPass));
    }

    bool waitConnected()
    {
        return QTest::qWaitFor([&] { return client.isConnected(); }, 10000);
    }
    // Checks only the newest payload on the topic. An earlier payload that met the condition but
    // has since been replaced does not count.
    bool waitFor(const QString &topic, const std::function<bool(const QByteArray &)> &condition,
                 int ms = 15000)
    {
        return QTest::qWaitFor(
            [&] {
                auto it = last.constFind(topic);
                return it != last.cend() && condition(*it);
            },
            ms);
    }
    QJsonObject json(const QString &topic) const
    {
        return QJsonDocument::fromJson(last.value(topic)).object();
    }
    // Every payload on the topic in arrival order, including repeats and empty ones. Tests clear
    // received first to count only what comes after.
    QList<QByteArray> all(const QString &topic) const
    {
        QList<QByteArray> out;
        for (const auto &m : received) {
            if (m.first == topic)
                out.append(m.second);
        }
        return out;
    }

    MqttClient client;
    QList<QPair<QString, QByteArray>> received;
    // Newest payload per topic. An empty payload is stored too, which is how tests see a retained
    // topic being removed.
    QMap<QString, QByteArray> last;
};

} // namespace kvu::test
