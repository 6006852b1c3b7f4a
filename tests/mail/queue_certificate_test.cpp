/*
 * Tests that the mail queue remembers the certificate of its server as a stored pin of the form
 * host:port and hex digest. It also checks that a changed certificate is refused before anything
 * is sent, until the operator trusts it from the options dialog. The QueueCertificate fixture runs
 * a FakeSmtpServer with implicit TLS, and a test swaps the certificate it offers between mailings.
 * Pins are read back both from the stored settings and from the program's own settings. A separate
 * test covers ServerCertPin's stored form and which damaged values it rejects.
 */
#include "MailTestSupport.h"
#include "QueueFixture.h"
#include "app/ProgramOptions.h"
#include "mail/MailSettings.h"

#include <QSignalSpy>

using namespace Qt::Literals::StringLiterals;
using namespace kvu;
using namespace kvu::queuetest;
using kvu::mailtest::certificateSha256;
using kvu::mailtest::FakeSession;
using kvu::mailtest::FakeSmtpServer;
using kvu::mailtest::TestCertificate;

namespace {

constexpr int WaitMs = 15000;

// The queue against a server with implicit TLS whose certificate a test can change between mailings.
class QueueCertificate : public QueueFixture
{
protected:
    // The base SetUp runs first, and the server must listen before aimAt, since its port is known
    // only then.
    void SetUp() override
    {
        QueueFixture::SetUp();
        server.implicitTls = true;
        server.certificate = &first;
        // Returns true only for the AUTH PLAIN line, after accepting it with 235.
        server.script = [](FakeSession &s, const QByteArray &line) {
            if (!line.startsWith("AUTH PLAIN"))
                return false;
            s.reply("235 2.7.0 accepted\r\n");
            return true;
        };
        // ASSERT in SetUp stops the test at once if no port can be taken.
        ASSERT_TRUE(server.listenOn(QHostAddress::LocalHost));
        start();
        p->s.iMailServer = kMailPresetOther;
        p->s.MailLogin = u"kvu@test.ru"_s;
        aimAt(server.serverPort());
    }
    // Mails the queue with one notice and waits for the outcome.
    bool mailOnce()
    {
        // One notice of type 1 is queued so that the mailing has something to send.
        mail().WriteMsgIni(u"notice"_s, 1);
        mail().SendMail();
        QSignalSpy spy(&mail(), &MailQueue::mailingFinished);
        if (!spy.wait(WaitMs)) {
            ADD_FAILURE() << "the mailing did not end";
            return false;
        }
        return spy.first().at(0).toBool();
    }
    QString where() const { return u"127.0.0.1:"_s + QString::number(server.serverPort()); }
    QString storedPin() const { return stored(u"MailCertPin"_s); }
    QString pinOf(const TestCertificate &c) const
    {
        return where() + u' ' + QString::fromLatin1(certificateSha256(c.certificatePem).toHex().toUpper());
    }

    // Two distinct self-signed certificates; server is declared after them, so it is destroyed
    // first and its certificate pointer never outlives them.
    const TestCertificate first = kvu::mailtest::makeSelfSignedCertificate();
    const TestCertificate second = kvu::mailtest::makeSelfSignedCertificate();
    FakeSmtpServer server;
};

TEST_F(QueueCertificate, FirstCertificateIsRememberedAndAChangeIsRefusedUntilTrusted)
{
    ASSERT_TRUE(mailOnce());
    EXPECT_EQ(storedPin(), pinOf(first));
    EXPECT_EQ(p->s.MailCertPin, pinOf(first));
    EXPECT_EQ(server.messages.size(), 1);

    // Another certificate: the mailing fails, the operator is told, the notices stay queued.
    server.certificate = &second;
    const qsizetype commandsBefore = server.commands.size();
    EXPECT_FALSE(mailOnce());
    EXPECT_EQ(server.commands.size(), commandsBefore); // not even EHLO went over the session
    EXPECT_EQ(server.messages.size(), 1);
    // One notice is still counted in the buffer, so the refused notice was kept for the next
    // mailing.
    EXPECT_EQ(mail().iCntMsgBuf, 1);
    const QString fingerprint = FingerprintText(certificateSha256(second.certificatePem));
    ASSERT_EQ(view.errors.size(), 1);
    EXPECT_TRUE(view.errors.first().contains(where())) << view.errors.first().toStdString();
    EXPECT_TRUE(view.errors.first().contains(fingerprint)) << view.errors.first().toStdString();
    // A refusal leaves the remembered pin as it was.
    EXPECT_EQ(storedPin(), pinOf(first));

    // The options dialog offers the new certificate of the server in its fields, and only that one.
    ProgramOptions options(*p);
    options.FormShow();
    EXPECT_EQ(options.form.certOffer, fingerprint);
    // The offer is tied to the server named in the fields: with the port changed by one it
    // disappears.
    options.form.Ed_Port = QString::number(server.serverPort() + 1);
    options.ShowCertOffer();
    EXPECT_TRUE(options.form.certOffer.isEmpty());
    options.ShowProgParam();

    // Trusting stores the pin of the refused certificate and clears the offer, after which the
    // queue mails again.
    const OptionsOutcome out = options.Bt_TrustCertClick();
    EXPECT_TRUE(out.warning.isEmpty()) << out.warning.toStdString();
    EXPECT_TRUE(options.form.certOffer.isEmpty());
    EXPECT_EQ(storedPin(), pinOf(second));
    EXPECT_TRUE(mailOnce());
    EXPECT_EQ(server.messages.size(), 2);

    // The old certificate back again is a change like any other.
    server.certificate = &first;
    // Trust follows only the last stored pin, so the earlier certificate is now refused too.
    EXPECT_FALSE(mailOnce());
    EXPECT_EQ(storedPin(), pinOf(second));
}

TEST_F(QueueCertificate, TrustingWithoutARefusedCertificateChangesNothing)
{
    ASSERT_TRUE(mailOnce());
    ProgramOptions options(*p);
    options.FormShow();
    EXPECT_TRUE(options.form.certOffer.isEmpty());
    // With nothing refused there is nothing to trust, so the click gives a warning and leaves the
    // pin alone.
    EXPECT_FALSE(options.Bt_TrustCertClick().warning.isEmpty());
    EXPECT_EQ(storedPin(), pinOf(first));
}

TEST_F(QueueCertificate, APinOfAnotherServerIsNotUsedAndIsReplaced)
{
    // A pin for another host on the same port, in lower-case hex: it does not apply, the
    // certificate counts as first seen, and the pin is overwritten.
    p->s.MailCertPin = u"smtp.example.ru:"_s + QString::number(server.serverPort()) + u' ' +
                       QString::fromLatin1(certificateSha256(second.certificatePem).toHex());
    EXPECT_TRUE(mailOnce());
    EXPECT_EQ(storedPin(), pinOf(first));
}

TEST(ServerCertPin, StoredForm)
{
    const QByteArray digest =
        QByteArray::fromHex("00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF");
    ServerCertPin pin;
    pin.server = u"smtp.mail.ru"_s;
    pin.port = 465;
    pin.sha256 = digest;
    // The stored form is host:port, one space, then the digest in upper-case hex.
    const QString stored = pin.toStored();
    EXPECT_EQ(stored, u"smtp.mail.ru:465 00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF"_s);
    // Matching ignores surrounding spaces and letter case in the host but needs the same port.
    EXPECT_TRUE(ServerCertPin::fromStored(stored).isFor(u" SMTP.Mail.ru "_s, 465));
    EXPECT_FALSE(ServerCertPin::fromStored(stored).isFor(u"smtp.mail.ru"_s, 587));
    EXPECT_FALSE(ServerCertPin::fromStored(stored).isFor(u"smtp.yandex.ru"_s, 465));
    // The port is taken after the last colon, so an IPv6 host with colons of its own still parses.
    EXPECT_TRUE(ServerCertPin::fromStored(u"::1:25 "_s + stored.section(u' ', 1)).isFor(u"::1"_s, 25));
    // FingerprintText writes the digest as colon-separated byte pairs.
    EXPECT_EQ(FingerprintText(digest).left(9), u"00:11:22:"_s);
    // Damaged values are no pin at all.
    for (const QString &bad : {QString(), u"smtp.mail.ru:465"_s, u"smtp.mail.ru 0011"_s,
                               u"smtp.mail.ru:x "_s + stored.section(u' ', 1),
                               u"smtp.mail.ru:465 "_s + stored.section(u' ', 1).left(62) + u"zz"_s,
                               u":465 "_s + stored.section(u' ', 1)})
        EXPECT_FALSE(ServerCertPin::fromStored(bad).isValid()) << bad.toStdString();
}

} // namespace
