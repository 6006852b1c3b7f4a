#include "link/PanelSocket.h"

#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#endif

namespace kvu {

TcpPanelSocket::TcpPanelSocket() : socket_(new QTcpSocket(this)), connectTimer_(new QTimer(this))
{
    socket_->setReadBufferSize(kReadBufferSize);
    connectTimer_->setSingleShot(true);
    connectTimer_->setInterval(kConnectTimeoutMs);
    connect(connectTimer_, &QTimer::timeout, this, [this] {
        if (socket_->state() == QAbstractSocket::ConnectedState || active_)
            return;
        closing_ = true;
        socket_->abort();
        closing_ = false;
        Q_EMIT error(int(QAbstractSocket::SocketTimeoutError));
    });
    connect(socket_, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (closing_)
            return;
        if (state == QAbstractSocket::HostLookupState)
            Q_EMIT lookup();
        else if (state == QAbstractSocket::ConnectingState)
            Q_EMIT connecting();
    });
    connect(socket_, &QAbstractSocket::connected, this, [this] {
        connectTimer_->stop();
        active_ = true;
        Q_EMIT connected();
        // The connection can take bytes as soon as it is up.
        if (active_)
            Q_EMIT canWrite();
    });
    connect(socket_, &QIODevice::readyRead, this, [this] {
        if (!closing_)
            Q_EMIT readyRead();
    });
    connect(socket_, &QAbstractSocket::disconnected, this, [this] {
        if (closing_ || !active_)
            return;
        active_ = false;
        Q_EMIT disconnected();
    });
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError code) {
        if (closing_)
            return;
        // The panel closing its side is a disconnect, not an error.
        if (code == QAbstractSocket::RemoteHostClosedError)
            return;
        connectTimer_->stop();
        Q_EMIT error(int(code));
    });
}

TcpPanelSocket::~TcpPanelSocket()
{
    closing_ = true;
    socket_->abort();
}

void TcpPanelSocket::open(const QString &host, quint16 port)
{
    if (socket_->state() != QAbstractSocket::UnconnectedState)
        return;
    connectTimer_->start();
    socket_->connectToHost(host, port);
}

void TcpPanelSocket::close()
{
    if (!active_)
        return;
    closing_ = true;
    socket_->abort();
    closing_ = false;
    active_ = false;
    Q_EMIT disconnected();
}

bool TcpPanelSocket::send(const QByteArray &bytes)
{
    if (!active_ || socket_->state() != QAbstractSocket::ConnectedState)
        return false;
#ifdef Q_OS_LINUX
    // With nothing waiting in the socket's buffer a request goes straight to the connection: through
    // the buffer it would cost the write notifier's round trip on every request of every tick. What
    // the connection does not take now, or an error, is left to the buffered write below.
    if (socket_->bytesToWrite() == 0) {
        const ssize_t sent = ::send(int(socket_->socketDescriptor()), bytes.constData(), size_t(bytes.size()),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == bytes.size())
            return true;
        if (sent > 0) {
            const QByteArray rest = bytes.sliced(sent);
            return socket_->write(rest) == rest.size();
        }
    }
#endif
    if (socket_->write(bytes) != bytes.size())
        return false;
    // Out at once: a request left in the buffer costs another pass of the event loop to be sent.
    socket_->flush();
    return true;
}

QByteArray TcpPanelSocket::readAll()
{
    // One copy out of the socket's buffer into a block of the right size; QIODevice::readAll
    // grows its result in steps and reads twice.
    const qint64 available = socket_->bytesAvailable();
    if (available <= 0)
        return socket_->readAll();
    QByteArray bytes(available, Qt::Uninitialized);
    const qint64 got = socket_->read(bytes.data(), available);
    bytes.truncate(qMax<qint64>(got, 0));
    return bytes;
}

} // namespace kvu
