#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <deque>

struct mosquitto;
struct mosquitto_message;
struct ssl_ctx_st;
class QSocketNotifier;
class QHostInfo;

namespace kvu {

// Where and as whom the client connects, and the message the broker sends for it when it vanishes.
struct MqttConfig
{
    QString host;
    int port = 1883;
    bool tls = false;
    QString caFile; // empty: the system's trust store
    QString user;
    QString pass;
    QString clientId;
    QString willTopic;
    QByteArray willPayload;
    int keepAliveSec = 30;
};

// One connection to an MQTT broker, run by libmosquitto inside the program's event loop: the socket is
// watched by notifiers, the library's housekeeping runs from a timer, and neither the name lookup
// (QHostInfo) nor the connect (non-blocking) ever waits. A lost or refused connection is tried again
// after a delay that doubles from 1 s up to 60 s.
//
// Outgoing messages go out at QoS 1 with at most kWindow unacknowledged at a time; the rest wait here.
// Waiting retained messages keep only the newest payload per topic; waiting plain messages are bounded
// by kMaxWaiting, the oldest dropped and counted. Every retained topic is published again after each
// reconnect.
class MqttClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int kWindow = 16;
    static constexpr int kMaxWaiting = 256;
    static constexpr int kMinDelayMs = 1000;
    static constexpr int kMaxDelayMs = 60000;
    static constexpr int kConnAckTimeoutMs = 10000;
    // The library's housekeeping (keep-alive pings, timeouts) needs no finer grain than this; each
    // wake-up costs the program more than the work done in it.
    static constexpr int kMiscIntervalMs = 5000;

    explicit MqttClient(QObject *parent = nullptr);
    ~MqttClient() override;

    // Starts connecting; a running connection is dropped first.
    void start(const MqttConfig &config);
    // Publishes what the caller gives as the last word (already queued), sends a clean disconnect, and
    // stops trying. The will is not sent by the broker after a clean disconnect.
    void stop();
    bool isRunning() const { return state_ != State::Idle; }
    bool isConnected() const { return state_ == State::Up; }

    void publish(const QString &topic, const QByteArray &payload, bool retain);
    // Retained topics published again after each reconnect; an empty payload removes the topic there.
    const QMap<QString, QByteArray> &retained() const { return retained_; }
    void subscribe(const QString &pattern);

    int waitingCount() const { return int(waitingRetained_.size() + waiting_.size()); }
    int inFlight() const { return int(inFlight_.size()); }
    qint64 dropped() const { return dropped_; }
    int nextDelayMs() const { return delayMs_; }
    // How long a broker may take to answer the CONNECT.
    void setConnAckTimeoutMs(int ms) { connAckTimeoutMs_ = ms; }

    // Russian text of a failure reason of libmosquitto or of a refused CONNECT.
    static QString errorText(int mosqError);
    static QString connAckText(int rc);

Q_SIGNALS:
    void connected();
    // A connection attempt failed or a connection was lost; the next attempt is scheduled.
    void disconnected(const QString &reason);
    void messageReceived(const QString &topic, const QByteArray &payload);

private:
    enum class State { Idle, Resolving, Connecting, Up, Waiting };
    struct Item
    {
        QString topic;
        QByteArray payload;
        bool retain = false;
    };

    void begin();
    void lookedUp(const QHostInfo &info);
    void connectTo(const QString &address);
    bool setUpTls();
    void fail(const QString &reason);
    void teardown();
    void watchSocket();
    void updateWriteWatch();
    void onReadable();
    void onWritable();
    void onMisc();
    // Handles what the library's callbacks noted during the last call into it.
    void afterCall(int rc);
    void flush();

    static void onConnectCb(mosquitto *, void *obj, int rc);
    static void onDisconnectCb(mosquitto *, void *obj, int rc);
    static void onPublishCb(mosquitto *, void *obj, int mid);
    static void onMessageCb(mosquitto *, void *obj, const mosquitto_message *msg);

    MqttConfig config_;
    State state_ = State::Idle;
    mosquitto *mosq_ = nullptr;
    ssl_ctx_st *sslCtx_ = nullptr;
    QSocketNotifier *readWatch_ = nullptr;
    QSocketNotifier *writeWatch_ = nullptr;
    QTimer miscTimer_;
    QTimer retryTimer_;
    QTimer connAckTimer_;
    int lookupId_ = -1;
    int delayMs_ = kMinDelayMs;
    int connAckTimeoutMs_ = kConnAckTimeoutMs;

    // Noted by the callbacks, handled after the call into the library returns.
    int pendingConnAck_ = -1;
    bool pendingDisconnect_ = false;
    int pendingDisconnectRc_ = 0;

    QMap<QString, QByteArray> retained_;
    QMap<QString, QByteArray> waitingRetained_;
    std::deque<Item> waiting_;
    QSet<int> inFlight_;
    qint64 dropped_ = 0;
    QStringList subscriptions_;
};

} // namespace kvu
