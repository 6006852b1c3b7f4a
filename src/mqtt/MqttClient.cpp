/*
 * Runs one libmosquitto connection on the Qt event loop without blocking. start() stores the
 * config and calls begin(), which resolves the host (an address literal directly, otherwise
 * through QHostInfo) and hands one address to connectTo(). connectTo() builds the library handle
 * on the first attempt and starts a non-blocking connect. Socket notifiers and the misc timer then
 * call into the library; its static callbacks only note results in the pending fields, and
 * afterCall() acts on those notes once the call has returned, moving to Up or into fail(). fail()
 * schedules begin() again with a doubling delay, while publish() queues messages that flush()
 * sends within the in-flight window while Up.
 */
#include "mqtt/MqttClient.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <mosquitto.h>
#include <mutex>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

using namespace Qt::Literals::StringLiterals;

namespace kvu {

namespace {

void initLibrary()
{
    // std::call_once runs the library's global init only on the first call, even when several
    // clients or threads get here.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

MqttClient::MqttClient(QObject *parent) : QObject(parent)
{
    initLibrary();
    miscTimer_.setInterval(kMiscIntervalMs);
    // Coarse: it may wake up together with the tick.
    miscTimer_.setTimerType(Qt::VeryCoarseTimer);
    connect(&miscTimer_, &QTimer::timeout, this, &MqttClient::onMisc);
    retryTimer_.setSingleShot(true);
    // The retry timer restarts the whole attempt from the name lookup; only fail() arms it.
    connect(&retryTimer_, &QTimer::timeout, this, &MqttClient::begin);
    connAckTimer_.setSingleShot(true);
    // If no CONNACK has been handled before the timeout, the attempt fails and is retried; the
    // reason gives the timeout in seconds, e.g. 10000 ms shows as 10.
    connect(&connAckTimer_, &QTimer::timeout, this,
            [this] { fail(u"брокер не ответил на подключение за %1 с"_s.arg(connAckTimeoutMs_ / 1000.0)); });
}

MqttClient::~MqttClient()
{
    // teardown() runs first so that no notifier or timer can call into the handle while it is
    // destroyed; the SSL context handed to the handle is freed after it.
    teardown();
    if (mosq_)
        mosquitto_destroy(mosq_);
    if (sslCtx_)
        SSL_CTX_free(sslCtx_);
}

// For MOSQ_ERR_ERRNO the text reads errno now, so this must be called right after the failing
// library call, before anything else can change errno; unlisted codes fall back to the library's
// own text.
QString MqttClient::errorText(int e)
{
    switch (e) {
    case MOSQ_ERR_CONN_LOST:
        return u"соединение с брокером потеряно"_s;
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
        return u"ошибка TLS: сертификат брокера не принят или шифрование не согласовано"_s;
    case MOSQ_ERR_KEEPALIVE:
        return u"брокер перестал отвечать"_s;
    case MOSQ_ERR_CONN_REFUSED:
        return u"брокер отказал в подключении"_s;
    case MOSQ_ERR_EAI:
    case MOSQ_ERR_LOOKUP:
        return u"адрес брокера не найден"_s;
    case MOSQ_ERR_PROTOCOL:
    case MOSQ_ERR_MALFORMED_PACKET:
        return u"ошибка протокола MQTT"_s;
    case MOSQ_ERR_ERRNO:
        return u"ошибка сети: %1"_s.arg(QString::fromLocal8Bit(strerror(errno)));
    default:
        return QString::fromUtf8(mosquitto_strerror(e));
    }
}

// rc is the CONNACK return code noted by onConnectCb. 0 never gets here because afterCall() calls
// this only for a non-zero code; 1 to 5 are the MQTT 3.1.1 codes, the version connectTo() selects,
// and any other value is shown with its number.
QString MqttClient::connAckText(int rc)
{
    switch (rc) {
    case 1:
        return u"брокер не поддерживает версию протокола"_s;
    case 2:
        return u"брокер отклонил имя клиента"_s;
    case 3:
        return u"брокер временно недоступен"_s;
    case 4:
        return u"неверный логин или пароль"_s;
    case 5:
        // Brokers answer a wrong password with this code too.
        return u"неверный логин или пароль, или нет прав на подключение"_s;
    default:
        return u"брокер отказал в подключении (код %1)"_s.arg(rc);
    }
}

void MqttClient::start(const MqttConfig &config)
{
    // The handle is destroyed because connectTo() sets the client id, credentials, will and TLS
    // only when it creates one; a kept handle would go on using the old config.
    teardown();
    if (mosq_) {
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
    }
    config_ = config;
    // A fresh start retries from the shortest delay.
    delayMs_ = kMinDelayMs;
    begin();
}

void MqttClient::stop()
{
    retryTimer_.stop();
    connAckTimer_.stop();
    if (lookupId_ >= 0) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
    // Only an Up connection gets a clean DISCONNECT; before that there is no session to end.
    if (state_ == State::Up && mosq_) {
        // The last words are small: a non-blocking socket takes them at once.
        flush();
        // At most four non-blocking writes push out the queued bytes, so stop() never waits on a
        // slow socket; whatever is unwritten by then is dropped with the teardown.
        for (int i = 0; i < 4 && mosquitto_want_write(mosq_); ++i)
            mosquitto_loop_write(mosq_, 1);
        mosquitto_disconnect(mosq_);
    }
    teardown();
    state_ = State::Idle;
    inFlight_.clear();
    // A new start may name other topics: nothing of this run is sent later.
    retained_.clear();
    waitingRetained_.clear();
    waiting_.clear();
    // Remembered patterns go too, so the next start() subscribes only to what is asked again.
    subscriptions_.clear();
}

void MqttClient::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    // Retained messages are keyed by topic, so two publishes to one topic before a flush send only
    // the newer payload. An empty payload is still queued once, so the broker drops its retained
    // copy, but it is not kept for republishing.
    if (retain) {
        if (payload.isEmpty())
            retained_.remove(topic);
        else
            retained_.insert(topic, payload);
        waitingRetained_.insert(topic, payload);
    } else {
        // Once 256 plain messages are waiting, the oldest is dropped and counted before the new
        // one is added.
        if (int(waiting_.size()) >= kMaxWaiting) {
            waiting_.pop_front();
            ++dropped_;
        }
        waiting_.push_back({topic, payload, false});
    }
    // flush() returns at once unless Up, so publishing while down only queues.
    flush();
}

void MqttClient::subscribe(const QString &pattern)
{
    // Patterns are remembered so that afterCall() subscribes again after each reconnect; a
    // duplicate is not stored twice but is still sent now.
    if (!subscriptions_.contains(pattern))
        subscriptions_.append(pattern);
    if (state_ == State::Up && mosq_) {
        // QoS 1; the code goes through afterCall(), so a failed send leads to fail().
        const int rc = mosquitto_subscribe(mosq_, nullptr, pattern.toUtf8().constData(), 1);
        afterCall(rc);
    }
}

void MqttClient::begin()
{
    // Resolving is set before the lookup so that lookedUp() can tell whether its answer still
    // matters.
    state_ = State::Resolving;
    QHostAddress literal;
    // An address literal skips the lookup and connectTo() runs at once.
    if (literal.setAddress(config_.host)) {
        connectTo(literal.toString());
        return;
    }
    // The id lets stop() and teardown() abort a lookup that is still running.
    lookupId_ = QHostInfo::lookupHost(config_.host, this, &MqttClient::lookedUp);
}

void MqttClient::lookedUp(const QHostInfo &info)
{
    lookupId_ = -1;
    // A result arriving after stop() or fail() has changed the state is ignored.
    if (state_ != State::Resolving)
        return;
    const auto addresses = info.addresses();
    if (info.error() != QHostInfo::NoError || addresses.isEmpty()) {
        fail(u"адрес брокера «%1» не найден"_s.arg(config_.host));
        return;
    }
    // IPv4 first: a broker listening on one family only is most often on IPv4.
    QHostAddress chosen = addresses.first();
    for (const QHostAddress &a : addresses) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            chosen = a;
            break;
        }
    }
    connectTo(chosen.toString());
}

bool MqttClient::setUpTls()
{
    // The library would check the certificate against the address it connects to; the address here
    // is the looked-up one, so the name check is OpenSSL's own against the configured host name.
    if (sslCtx_)
        SSL_CTX_free(sslCtx_);
    // A fresh context is made for each new handle; the previous one is freed above.
    sslCtx_ = SSL_CTX_new(TLS_client_method());
    if (!sslCtx_)
        return false;
    // Versions below TLS 1.2 are refused, and SSL_VERIFY_PEER makes the handshake fail on a
    // certificate that does not chain to the loaded authorities.
    SSL_CTX_set_min_proto_version(sslCtx_, TLS1_2_VERSION);
    SSL_CTX_set_verify(sslCtx_, SSL_VERIFY_PEER, nullptr);
    // An empty caFile uses OpenSSL's default trust paths; a named file that cannot be loaded
    // returns false, which connectTo() reports as an unread CA certificate.
    const bool loaded =
        config_.caFile.isEmpty()
            ? SSL_CTX_set_default_verify_paths(sslCtx_) == 1
            : SSL_CTX_load_verify_locations(sslCtx_, config_.caFile.toLocal8Bit().constData(), nullptr) == 1;
    if (!loaded)
        return false;
    X509_VERIFY_PARAM *param = SSL_CTX_get0_param(sslCtx_);
    QHostAddress literal;
    const QByteArray host = config_.host.toUtf8();
    // A literal host is matched against the certificate's IP entries, any other host against its
    // DNS names.
    if (literal.setAddress(config_.host))
        X509_VERIFY_PARAM_set1_ip_asc(param, host.constData());
    else
        X509_VERIFY_PARAM_set1_host(param, host.constData(), size_t(host.size()));
    mosquitto_void_option(mosq_, MOSQ_OPT_SSL_CTX, sslCtx_);
    mosquitto_int_option(mosq_, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
    // tls_insecure turns off only the library's own name check; chain verification and the name
    // check set above stay in the context.
    mosquitto_tls_insecure_set(mosq_, true);
    return true;
}

void MqttClient::connectTo(const QString &address)
{
    // The handle and its options are set up once per start(); retries reuse it and only reconnect,
    // so the config is read here on the first attempt only.
    if (!mosq_) {
        // This object is the userdata that the static callbacks cast back to a client.
        mosq_ = mosquitto_new(config_.clientId.toUtf8().constData(), true, this);
        if (!mosq_) {
            fail(u"не удалось создать клиента MQTT"_s);
            return;
        }
        mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_connect_callback_set(mosq_, &MqttClient::onConnectCb);
        mosquitto_disconnect_callback_set(mosq_, &MqttClient::onDisconnectCb);
        mosquitto_publish_callback_set(mosq_, &MqttClient::onPublishCb);
        mosquitto_message_callback_set(mosq_, &MqttClient::onMessageCb);
        // A user with an empty password sends no password field.
        if (!config_.user.isEmpty())
            mosquitto_username_pw_set(mosq_, config_.user.toUtf8().constData(),
                                      config_.pass.isEmpty() ? nullptr : config_.pass.toUtf8().constData());
        // The will is sent at QoS 1 and retained, so readers see it until something replaces it.
        if (!config_.willTopic.isEmpty())
            mosquitto_will_set(mosq_, config_.willTopic.toUtf8().constData(), int(config_.willPayload.size()),
                               config_.willPayload.constData(), 1, true);
        if (config_.tls && !setUpTls()) {
            fail(u"ошибка TLS: не прочитан сертификат центра"_s);
            return;
        }
    }
    state_ = State::Connecting;
    // Notes left from a previous attempt are cleared so that afterCall() does not act on them.
    pendingConnAck_ = -1;
    pendingDisconnect_ = false;
    const int rc =
        mosquitto_connect_async(mosq_, address.toUtf8().constData(), config_.port, config_.keepAliveSec);
    // CONN_PENDING is the usual result of a non-blocking connect that is still under way.
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_CONN_PENDING) {
        fail(errorText(rc));
        return;
    }
    // The socket exists only after the connect call, so the notifiers are made anew for each
    // attempt.
    watchSocket();
    connAckTimer_.start(connAckTimeoutMs_);
    miscTimer_.start();
}

void MqttClient::watchSocket()
{
    // The old socket's notifiers are dropped first; with a negative fd none are made, and only the
    // timers call into the library.
    delete readWatch_;
    delete writeWatch_;
    readWatch_ = writeWatch_ = nullptr;
    const int fd = mosquitto_socket(mosq_);
    if (fd < 0)
        return;
    readWatch_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(readWatch_, &QSocketNotifier::activated, this, &MqttClient::onReadable);
    writeWatch_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(writeWatch_, &QSocketNotifier::activated, this, &MqttClient::onWritable);
    // A connect in progress is complete when the socket becomes writable.
    writeWatch_->setEnabled(true);
}

void MqttClient::updateWriteWatch()
{
    // Write readiness is watched only while connecting or while the library has bytes queued,
    // since an idle socket is nearly always writable and would wake the loop constantly.
    if (writeWatch_ && mosq_)
        writeWatch_->setEnabled(state_ == State::Connecting || mosquitto_want_write(mosq_));
}

void MqttClient::onReadable()
{
    // Notifier events that arrive in any other state, e.g. after fail(), are ignored.
    if (!mosq_ || (state_ != State::Connecting && state_ != State::Up))
        return;
    afterCall(mosquitto_loop_read(mosq_, 1));
}

void MqttClient::onWritable()
{
    if (!mosq_ || (state_ != State::Connecting && state_ != State::Up))
        return;
    afterCall(mosquitto_loop_write(mosq_, 1));
}

void MqttClient::onMisc()
{
    if (!mosq_ || (state_ != State::Connecting && state_ != State::Up))
        return;
    // loop_misc does the keep-alive pings and timeouts, which therefore have the 5 s grain of the
    // misc timer.
    afterCall(mosquitto_loop_misc(mosq_));
}

void MqttClient::afterCall(int rc)
{
    // A call that ended in fail() or stop() leaves nothing to handle.
    if (state_ != State::Connecting && state_ != State::Up)
        return;
    // A noted CONNACK is handled before the call's return code; 0 means accepted, and e.g. 5 fails
    // with the text for no rights and arms the retry.
    if (pendingConnAck_ >= 0) {
        const int ack = pendingConnAck_;
        pendingConnAck_ = -1;
        if (ack != 0) {
            fail(connAckText(ack));
            return;
        }
        connAckTimer_.stop();
        state_ = State::Up;
        // Success resets the backoff, so the next loss is retried after 1 s.
        delayMs_ = kMinDelayMs;
        inFlight_.clear();
        // Every kept retained topic is queued again for the new session; a topic already waiting
        // carries the same payload, so it is not changed.
        for (auto it = retained_.cbegin(); it != retained_.cend(); ++it)
            waitingRetained_.insert(it.key(), it.value());
        // The session is clean, so each remembered pattern is subscribed again; the codes of these
        // calls are not checked.
        for (const QString &pattern : std::as_const(subscriptions_))
            mosquitto_subscribe(mosq_, nullptr, pattern.toUtf8().constData(), 1);
        Q_EMIT connected();
        // A slot on connected() may call stop() or start(); then there is nothing to flush.
        if (state_ != State::Up)
            return;
        flush();
        return;
    }
    if (pendingDisconnect_) {
        pendingDisconnect_ = false;
        // A disconnect noted by the callback fails the connection; code 0 gets the lost-connection
        // text.
        fail(errorText(pendingDisconnectRc_ ? pendingDisconnectRc_ : MOSQ_ERR_CONN_LOST));
        return;
    }
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_CONN_PENDING) {
        fail(errorText(rc));
        return;
    }
    updateWriteWatch();
}

void MqttClient::flush()
{
    if (state_ != State::Up || !mosq_)
        return;
    // At most 16 messages are unacknowledged at a time; retained ones go first, in topic order,
    // then plain ones in arrival order.
    while (int(inFlight_.size()) < kWindow) {
        Item item;
        if (!waitingRetained_.isEmpty()) {
            auto it = waitingRetained_.begin();
            item = {it.key(), it.value(), true};
            waitingRetained_.erase(it);
        } else if (!waiting_.empty()) {
            item = std::move(waiting_.front());
            waiting_.pop_front();
        } else {
            break;
        }
        int mid = 0;
        const int rc = mosquitto_publish(mosq_, &mid, item.topic.toUtf8().constData(),
                                         int(item.payload.size()), item.payload.constData(), 1, item.retain);
        // On a failed publish the item goes back to the front of its queue, and afterCall()
        // decides whether the connection fails.
        if (rc != MOSQ_ERR_SUCCESS) {
            // Kept for the next connection.
            if (item.retain)
                waitingRetained_.insert(item.topic, item.payload);
            else
                waiting_.push_front(std::move(item));
            afterCall(rc);
            return;
        }
        // onPublishCb removes the id once the broker acknowledges the message.
        inFlight_.insert(mid);
    }
    updateWriteWatch();
}

void MqttClient::fail(const QString &reason)
{
    // The handle is kept, since begin() reuses it on the retry.
    teardown();
    if (mosq_)
        mosquitto_disconnect(mosq_);
    state_ = State::Waiting;
    inFlight_.clear();
    // The retry uses the current delay, then the delay doubles: 1, 2, 4, 8, 16, 32, then 60 s for
    // each later retry.
    retryTimer_.start(delayMs_);
    delayMs_ = std::min(delayMs_ * 2, kMaxDelayMs);
    // Emitted last, so a slot sees the Waiting state and may call start() or stop().
    Q_EMIT disconnected(reason);
}

void MqttClient::teardown()
{
    miscTimer_.stop();
    connAckTimer_.stop();
    // The retry timer stops here too, so fail() has to arm it after calling teardown().
    retryTimer_.stop();
    if (lookupId_ >= 0) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
    delete readWatch_;
    delete writeWatch_;
    readWatch_ = writeWatch_ = nullptr;
}

void MqttClient::onConnectCb(mosquitto *, void *obj, int rc)
{
    // Runs inside a library call and only notes the code for afterCall().
    static_cast<MqttClient *>(obj)->pendingConnAck_ = rc;
}

void MqttClient::onDisconnectCb(mosquitto *, void *obj, int rc)
{
    auto *self = static_cast<MqttClient *>(obj);
    // Once stop() has set Idle, a disconnect is not reported.
    if (self->state_ == State::Idle)
        return;
    self->pendingDisconnect_ = true;
    self->pendingDisconnectRc_ = rc;
}

void MqttClient::onPublishCb(mosquitto *, void *obj, int mid)
{
    auto *self = static_cast<MqttClient *>(obj);
    // Acknowledgement frees a slot in the window.
    self->inFlight_.remove(mid);
    // More may go out; flushing from inside the library's call would re-enter it.
    if (!self->waitingRetained_.isEmpty() || !self->waiting_.empty())
        QMetaObject::invokeMethod(self, &MqttClient::flush, Qt::QueuedConnection);
}

void MqttClient::onMessageCb(mosquitto *, void *obj, const mosquitto_message *msg)
{
    auto *self = static_cast<MqttClient *>(obj);
    // Topic and payload are copied out of the library's message; the emit is queued so that slots
    // run after the library call returns and may call back into the client.
    const QString topic = QString::fromUtf8(msg->topic);
    const QByteArray payload(static_cast<const char *>(msg->payload), msg->payloadlen);
    QMetaObject::invokeMethod(
        self, [self, topic, payload] { Q_EMIT self->messageReceived(topic, payload); }, Qt::QueuedConnection);
}

} // namespace kvu
