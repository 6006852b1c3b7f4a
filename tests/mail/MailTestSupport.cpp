/*
 * Makes test certificates with OpenSSL and implements the scripted fake SMTP server.
 * makeCertificate builds a P-256 key and an X.509 v3 certificate, signs it with its own key or an
 * issuer's, and exports both as PEM. It also writes them as files into one static temporary
 * folder. Function-local statics create the default, authority and authority-signed certificates
 * once per process. FakeSmtpServer turns each accepted connection into a FakeSession that owns its
 * socket and splits the input into lines. Each line goes first to the server's script, otherwise
 * to built-in SMTP answers, and every command and message is recorded on the server.
 */
#include "MailTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace kvu::mailtest {

namespace {

QByteArray bioBytes(BIO *bio)
{
    // data points into the BIO's own buffer, so the bytes are copied before the caller frees the
    // BIO.
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

// Raw OpenSSL objects; once kept in authorityIssuer they stay alive until the process ends.
struct Issuer
{
    X509 *certificate = nullptr;
    EVP_PKEY *key = nullptr;
};

QString storeFile(const QString &name, const QByteArray &bytes)
{
    // One folder for the whole process, removed at exit; a failed write still returns the path.
    static QTemporaryDir folder;
    const QString path = folder.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

void addExtension(X509 *x509, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Without an issuer the certificate acts as its own issuer, which self-signed certificates and
    // the subject key identifier need.
    X509V3_set_ctx(&ctx, issuer ? issuer : x509, x509, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(x509, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate with a fresh P-256 key: self-signed without an issuer, a CA with isAuthority. With
// keep, the certificate and key stay alive for signing others.
TestCertificate makeCertificate(const char *commonName, const Issuer *issuer, bool isAuthority,
                                Issuer *keep = nullptr)
{
    // Shared by every certificate; it is the serial number and also names the files, so the third
    // certificate made goes to cert-3.pem and key-3.pem.
    static int serial = 0;
    ++serial;
    EVP_PKEY *key = EVP_EC_gen("P-256");
    X509 *x509 = X509_new();
    // Version value 2 means X.509 v3, because the field counts from zero.
    X509_set_version(x509, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509), serial);
    // Valid from one hour back, so a small clock difference does not reject it, until seven days
    // ahead.
    X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x509), 7 * 86400);
    X509_set_pubkey(x509, key);
    X509_NAME *name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName),
                               -1, -1, 0);
    X509_set_issuer_name(x509, issuer ? X509_get_subject_name(issuer->certificate) : name);
    if (isAuthority) {
        addExtension(x509, nullptr, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(x509, nullptr, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(x509, nullptr, NID_subject_key_identifier, "hash");
    } else if (issuer) {
        addExtension(x509, issuer->certificate, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(x509, issuer->certificate, NID_ext_key_usage, "serverAuth");
        addExtension(x509, issuer->certificate, NID_subject_alt_name,
                     "DNS:localhost,IP:127.0.0.1,IP:127.0.5.91");
        addExtension(x509, issuer->certificate, NID_authority_key_identifier, "keyid:always");
    }
    // Signed with the issuer's key when there is one, otherwise with its own key.
    X509_sign(x509, issuer ? issuer->key : key, EVP_sha256());

    TestCertificate result;
    BIO *certBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certBio, x509);
    result.certificatePem = bioBytes(certBio);
    BIO_free(certBio);
    BIO *keyBio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    result.keyPem = bioBytes(keyBio);
    BIO_free(keyBio);
    // With keep, ownership of both objects passes to the caller; otherwise they are freed here,
    // since the PEM copies are all that is returned.
    if (keep) {
        keep->certificate = x509;
        keep->key = key;
    } else {
        X509_free(x509);
        EVP_PKEY_free(key);
    }
    result.certificateFile = storeFile(QStringLiteral("cert-%1.pem").arg(serial), result.certificatePem);
    result.keyFile = storeFile(QStringLiteral("key-%1.pem").arg(serial), result.keyPem);
    return result;
}

Issuer &authorityIssuer()
{
    static Issuer issuer;
    return issuer;
}

} // namespace

const TestCertificate &testCertificate()
{
    // Made on the first call and returned unchanged afterwards, unlike makeSelfSignedCertificate,
    // which makes a new key on every call.
    static const TestCertificate certificate = makeCertificate("localhost", nullptr, false);
    return certificate;
}

TestCertificate makeSelfSignedCertificate()
{
    return makeCertificate("localhost", nullptr, false);
}

const TestCertificate &testAuthority()
{
    static const TestCertificate authority =
        makeCertificate("KVU Test Authority", nullptr, true, &authorityIssuer());
    return authority;
}

const TestCertificate &authoritySignedCertificate()
{
    // Ensures authorityIssuer holds the authority's certificate and key before signing with them.
    testAuthority();
    static const TestCertificate certificate = makeCertificate("localhost", &authorityIssuer(), false);
    return certificate;
}

QByteArray certificateSha256(const QByteArray &pem)
{
    // The raw 32-byte digest, not hex text.
    return QSslCertificate(pem).digest(QCryptographicHash::Sha256);
}

FakeSession::FakeSession(FakeSmtpServer *server, QSslSocket *socket)
    : QObject(server), server_(server), socket_(socket)
{
    // The session becomes the socket's parent, so the deleteLater on disconnect frees both.
    socket_->setParent(this);
    const TestCertificate &cert = server_->certificate ? *server_->certificate : testCertificate();
    socket_->setLocalCertificate(QSslCertificate(cert.certificatePem));
    // The key is read as EC, to match the P-256 keys made above.
    socket_->setPrivateKey(QSslKey(cert.keyPem, QSsl::Ec));
    QObject::connect(socket_, &QSslSocket::readyRead, this, [this] { onReadyRead(); });
    QObject::connect(socket_, &QSslSocket::disconnected, this, [this] { deleteLater(); });
    // With implicit TLS the greeting waits until the handshake has finished.
    if (server_->implicitTls) {
        QObject::connect(socket_, &QSslSocket::encrypted, this, [this] { reply(server_->greeting); });
        socket_->startServerEncryption();
    } else {
        reply(server_->greeting);
    }
}

void FakeSession::startTls()
{
    // Plaintext bytes left after STARTTLS are dropped, so they are not taken for commands of the
    // encrypted session.
    buffer_.clear();
    upgraded_ = true;
    socket_->startServerEncryption();
}

void FakeSession::onReadyRead()
{
    // Lines end at LF and a trailing CR is stripped; a partial line stays buffered for the next
    // read.
    buffer_ += socket_->readAll();
    qsizetype end;
    while ((end = buffer_.indexOf('\n')) >= 0) {
        QByteArray line = buffer_.left(end);
        buffer_.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        handleLine(line);
        // Stops once the session has closed, for example after QUIT or a script's close(); any
        // lines still buffered are ignored.
        if (socket_->state() != QAbstractSocket::ConnectedState)
            return;
    }
}

void FakeSession::handleLine(const QByteArray &line)
{
    if (inData_) {
        if (line == ".") {
            inData_ = false;
            // A message is stored only when the configured answer to the closing dot is a 2xx
            // success.
            if (server_->dataReply.startsWith('2'))
                server_->messages.append(data_);
            data_.clear();
            reply(server_->dataReply);
        } else {
            // Removes dot-stuffing and ends each line with CRLF: "..x" is stored as ".x\r\n".
            data_ += (line.startsWith('.') ? line.mid(1) : line) + "\r\n";
        }
        return;
    }
    // Recorded before the script runs, so lines a script answers are logged too, each with its
    // encryption state in the parallel list.
    server_->commands.append(line);
    server_->commandsEncrypted.append(encrypted());
    if (server_->script && server_->script(*this, line))
        return;
    // Only the first word, uppercased, selects the answer, so "ehlo host" matches EHLO.
    const QByteArray verb = line.split(' ').first().toUpper();
    if (verb == "EHLO") {
        reply(upgraded_ ? server_->ehloReplyTls : server_->ehloReply);
    } else if (verb == "HELO") {
        reply("250 fake.test\r\n");
    } else if (verb == "STARTTLS") {
        // The reply is written before the handshake starts, so the client receives it in
        // plaintext.
        reply(server_->afterStartTls);
        startTls();
    } else if (verb == "AUTH") {
        reply("504 5.5.4 mechanism not available\r\n");
    } else if (verb == "MAIL" || verb == "RCPT") {
        reply("250 2.1.0 ok\r\n");
    } else if (verb == "DATA") {
        inData_ = true;
        reply("354 end with <CRLF>.<CRLF>\r\n");
    } else if (verb == "QUIT") {
        reply("221 2.0.0 bye\r\n");
        close();
    } else {
        reply("500 5.5.2 unknown command\r\n");
    }
}

void FakeSmtpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket;
    // A descriptor that cannot be adopted drops the connection without a session.
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // The session is parented to the server, which keeps it until the client disconnects.
    new FakeSession(this, socket);
}

} // namespace kvu::mailtest
