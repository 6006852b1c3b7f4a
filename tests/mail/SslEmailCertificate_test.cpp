/*
 * Checks how TSSLEmail judges a server certificate over both implicit TLS and STARTTLS, first
 * against AiosmtpdServer and then against the scripted FakeSmtpServer. Each parameterized test
 * starts the server with a chosen certificate and mails once through send() with a remembered pin.
 * The outcome comes from the finished signal together with certificateCheck() and
 * certificateSha256(). Tests that add the test authority change the process-wide default SSL
 * configuration, so SetUp saves it and TearDown restores it. The scripted test records each
 * command and whether it arrived encrypted, which shows exactly what crossed a refused session.
 */
#include "AiosmtpdServer.h"
#include "MailTestSupport.h"
#include "mail/MailSettings.h"
#include "mail/SslEmail.h"

#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using kvu::TSSLEmail;
using kvu::mailtest::AiosmtpdServer;
using kvu::mailtest::certificateSha256;
using kvu::mailtest::FakeSmtpServer;
using kvu::mailtest::TestCertificate;
using Check = TSSLEmail::CertCheck;

namespace {

const QString user = u"kvu@test.ru"_s;
const QString password = u"Пароль-1"_s;
// Longer than the 10000 ms connect and reply timeouts set in send, so a timeout inside the mail
// object is still reported through finished before the spy gives up.
constexpr int WaitMs = 20000;

// What one mailing reported: the flag and text from finished, then the check and digest read from
// the mail object; the defaults stand for a mailing that never finished.
struct Outcome
{
    bool ok = false;
    QString text;
    Check check = Check::None;
    QByteArray sha256;
};

// Both ways into TLS: implicit on a free port, STARTTLS on 587, which needs an address of its own.
struct Way
{
    const char *name;
    const char *mode;
    const char *host;
    quint16 port;
};
// Port 0 lets the system pick a free port for implicit TLS; name becomes the test-name suffix and
// mode is passed to the server as text.
const Way Ways[] = {{"ImplicitTls", "implicit", "127.0.0.1", 0}, {"StartTls", "starttls", "127.0.5.91", 587}};

class SslEmailCertificate : public testing::TestWithParam<Way>
{
protected:
    // trustTestAuthority changes the process-wide default, so without the restore in TearDown the
    // authority would stay trusted in later tests that need it unknown.
    void SetUp() override { savedDefault_ = QSslConfiguration::defaultConfiguration(); }
    void TearDown() override { QSslConfiguration::setDefaultConfiguration(savedDefault_); }

    // The test authority joins the trust store the program verifies against.
    static void trustTestAuthority()
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // The authority is added to the CAs already in the default configuration, not put in their
        // place.
        config.addCaCertificate(QSslCertificate(kvu::mailtest::testAuthority().certificatePem));
        QSslConfiguration::setDefaultConfiguration(config);
    }

    // The real server with the given certificate; skips when port 587 cannot be bound.
    bool startServer(AiosmtpdServer &server, const TestCertificate &certificate)
    {
        const Way &way = GetParam();
        server.setCertificate(certificate);
        const AiosmtpdServer::Start started =
            server.start(QString::fromLatin1(way.mode), QString::fromLatin1(way.host), way.port);
        // Only BindRefused sets skipped_, so START_OR_SKIP can tell a skip from a failure; any
        // other result that is not Ready has already been reported by the EXPECT with
        // server.problem().
        if (started == AiosmtpdServer::Start::BindRefused) {
            skipped_ = true;
            return false;
        }
        EXPECT_EQ(started, AiosmtpdServer::Start::Ready) << server.problem();
        return started == AiosmtpdServer::Start::Ready;
    }

    // Static and built only from its arguments, so each call makes a fresh TSSLEmail; an empty pin
    // means no certificate is remembered.
    static Outcome send(const QString &host, quint16 port, const QByteArray &pin)
    {
        TSSLEmail mail(host, port, user, password);
        mail.setEdSenderName(u"Klimavox KVU"_s);
        mail.setEdSenderEmail(user);
        mail.setEdToEmail(u"op@test.ru"_s);
        mail.setEdSubject(u"Тестовое сообщение программы Klimavox KVU"_s);
        mail.SetBody({u"проверка"_s});
        mail.setEdCertPin(pin);
        mail.setConnectTimeout(10000);
        mail.setReplyTimeout(10000);
        QSignalSpy spy(&mail, &TSSLEmail::finished);
        mail.start();
        if (!spy.wait(WaitMs))
            return {false, u"no outcome"_s, Check::None, {}};
        // The first emission of finished carries the success flag at 0 and the text at 1.
        return {spy.first().at(0).toBool(), spy.first().at(1).toString(), mail.certificateCheck(),
                mail.certificateSha256()};
    }

    Outcome sendTo(const AiosmtpdServer &server, const QByteArray &pin) const
    {
        // Connects to the Way's host together with the port the server actually got, which for
        // implicit TLS is the one the system chose.
        return send(QString::fromLatin1(GetParam().host), server.port(), pin);
    }

    bool skipped_ = false;

private:
    QSslConfiguration savedDefault_;
};

// Both GTEST_SKIP and the plain return leave the test body; the plain return is reached only when
// the failure is already recorded.
#define START_OR_SKIP(server, certificate)                                                                   \
    if (!startServer(server, certificate)) {                                                                 \
        if (skipped_)                                                                                        \
            GTEST_SKIP() << "cannot listen on port 587: " << server.problem();                               \
        return;                                                                                              \
    }

TEST_P(SslEmailCertificate, CertificateOfATrustedAuthorityIsAcceptedWhateverIsRemembered)
{
    // Runs before the server starts, so the default configuration the client verifies against
    // already holds the authority.
    trustTestAuthority();
    AiosmtpdServer server(user, password);
    START_OR_SKIP(server, kvu::mailtest::authoritySignedCertificate());
    // A pin of another certificate plays no part once the trust store vouches for the server.
    const QByteArray otherPin = certificateSha256(kvu::mailtest::testCertificate().certificatePem);
    const Outcome out = sendTo(server, otherPin);
    EXPECT_TRUE(out.ok) << out.text.toStdString();
    EXPECT_EQ(out.check, Check::Trusted);
    // The server holds a delivered message, so the whole exchange completed.
    EXPECT_FALSE(server.message(1).isEmpty());
}

// TearDown of the previous test has removed the authority, so verification fails and the
// certificate is judged by its pin alone; that pin belongs to another certificate, hence Changed.
TEST_P(SslEmailCertificate, AuthorityUnknownToTheTrustStoreCountsAsSelfSigned)
{
    AiosmtpdServer server(user, password);
    START_OR_SKIP(server, kvu::mailtest::authoritySignedCertificate());
    const QByteArray otherPin = certificateSha256(kvu::mailtest::testCertificate().certificatePem);
    const Outcome out = sendTo(server, otherPin);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.check, Check::Changed);
    // No AUTH command means the credentials never reached the server.
    EXPECT_TRUE(server.commands().filter(u"AUTH"_s).isEmpty());
}

TEST_P(SslEmailCertificate, SelfSignedIsAcceptedOnFirstUseAndThenByItsPin)
{
    AiosmtpdServer server(user, password);
    const TestCertificate certificate = kvu::mailtest::makeSelfSignedCertificate();
    START_OR_SKIP(server, certificate);
    const QByteArray sha256 = certificateSha256(certificate.certificatePem);

    // With no pin the unknown certificate is accepted once, and its digest is reported so it can
    // be remembered.
    const Outcome first = sendTo(server, {});
    EXPECT_TRUE(first.ok) << first.text.toStdString();
    EXPECT_EQ(first.check, Check::FirstUse);
    EXPECT_EQ(first.sha256, sha256);

    // Passing back the digest reported by the first mailing is what a caller storing it would do;
    // the same server then counts as Pinned.
    const Outcome second = sendTo(server, sha256);
    EXPECT_TRUE(second.ok) << second.text.toStdString();
    EXPECT_EQ(second.check, Check::Pinned);
    EXPECT_FALSE(server.message(2).isEmpty());
}

TEST_P(SslEmailCertificate, ChangedCertificateIsRefusedBeforeAnyLogin)
{
    AiosmtpdServer server(user, password);
    const TestCertificate changed = kvu::mailtest::makeSelfSignedCertificate();
    START_OR_SKIP(server, changed);
    // The server offers a freshly made certificate, so this pin of the fixed test certificate can
    // never match it.
    const QByteArray remembered = certificateSha256(kvu::mailtest::testCertificate().certificatePem);

    const Outcome out = sendTo(server, remembered);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.check, Check::Changed);
    // The reported digest is the one of the refused certificate, not of the remembered pin.
    EXPECT_EQ(out.sha256, certificateSha256(changed.certificatePem));
    // The operator learns which server, the new fingerprint and how to accept it.
    const QString where = QString::fromLatin1(GetParam().host) + u':' + QString::number(server.port());
    EXPECT_TRUE(out.text.contains(where)) << out.text.toStdString();
    EXPECT_TRUE(out.text.contains(kvu::FingerprintText(out.sha256))) << out.text.toStdString();
    EXPECT_TRUE(out.text.contains(kvu::TrustNewCertificateCaption())) << out.text.toStdString();
    // Nothing went over the encrypted session: no greeting after the handshake, no login, no message.
    const QStringList commands = server.commands();
    // In STARTTLS mode the first EHLO travels in plain text before the upgrade, so it is recorded
    // even though nothing follows the handshake.
    if (QByteArray(GetParam().mode) == "starttls")
        EXPECT_EQ(commands, QStringList{u"EHLO"_s}); // the one before STARTTLS
    else
        EXPECT_TRUE(commands.isEmpty()) << commands.join(u' ').toStdString();
    EXPECT_TRUE(server.message(1).isEmpty());
}

// Every TEST_P above runs once per Way, named by Way::name.
INSTANTIATE_TEST_SUITE_P(Ways, SslEmailCertificate, testing::ValuesIn(Ways),
                         [](const testing::TestParamInfo<Way> &info) {
                             return std::string(info.param.name);
                         });

// The scripted server sees every line: after a refused handshake none arrives encrypted.
TEST(SslEmailCertificateScripted, NothingIsSentOverARefusedSession)
{
    // Implicit TLS runs first, so if port 587 cannot be bound the GTEST_SKIP ends the test only
    // after the implicit case has been checked.
    for (const bool implicit : {true, false}) {
        SCOPED_TRACE(implicit ? "implicit TLS" : "STARTTLS");
        const TestCertificate changed = kvu::mailtest::makeSelfSignedCertificate();
        FakeSmtpServer server;
        server.implicitTls = implicit;
        server.certificate = &changed;
        // STARTTLS and AUTH PLAIN are offered so the client goes on to upgrade the connection in
        // STARTTLS mode.
        server.ehloReply = "250-fake.test\r\n250-STARTTLS\r\n250 AUTH PLAIN\r\n";
        const QHostAddress address(implicit ? u"127.0.0.1"_s : u"127.0.5.92"_s);
        if (!server.listenOn(address, implicit ? 0 : 587)) {
            if (!implicit)
                GTEST_SKIP() << "cannot listen on port 587";
            FAIL() << "cannot listen";
        }
        TSSLEmail mail(address.toString(), server.serverPort(), user, password);
        mail.setEdSenderEmail(user);
        mail.setEdToEmail(u"op@test.ru"_s);
        // A pin of the fixed test certificate while the server offers a fresh one, so the check
        // must come out Changed.
        mail.setEdCertPin(certificateSha256(kvu::mailtest::testCertificate().certificatePem));
        QSignalSpy spy(&mail, &TSSLEmail::finished);
        mail.start();
        ASSERT_TRUE(spy.wait(WaitMs));
        EXPECT_FALSE(spy.first().at(0).toBool());
        EXPECT_EQ(mail.certificateCheck(), Check::Changed);
        // The server has read all there was once its end of the connection is gone.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Each connection lives as a FakeSession child of the server; once none is left,
                // every line it sent has been recorded.
                const QObjectList children = server.children();
                return std::none_of(children.begin(), children.end(), [](QObject *child) {
                    return dynamic_cast<kvu::mailtest::FakeSession *>(child) != nullptr;
                });
            },
            WaitMs));
        // commandsEncrypted holds one flag per recorded command; no true flag means nothing
        // arrived over TLS.
        EXPECT_FALSE(server.commandsEncrypted.contains(true));
        EXPECT_TRUE(server.messages.isEmpty());
        if (implicit)
            EXPECT_TRUE(server.commands.isEmpty());
        else
            EXPECT_EQ(server.commands.size(), 2); // EHLO and STARTTLS in plain text
    }
}

} // namespace
