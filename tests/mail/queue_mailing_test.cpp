/*
 * Tests how MailQueue mails its notices: the order and body of a message, when TickMail finds a
 * mailing due, and what stays queued and stored after success, failure or a test message. Shutdown
 * through FormClose is covered as well. The QueueMailing fixture runs a FakeSmtpServer with
 * implicit TLS whose script calls the onCommand hook on every command. That lets a test queue
 * notices or move the fake clock in the middle of an exchange. decode turns what the server
 * received back into plain text, and bodyOf builds the body a test expects.
 */
#include "MailTestSupport.h"
#include "QueueFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace kvu;
using namespace kvu::queuetest;
using kvu::mailtest::FakeSession;
using kvu::mailtest::FakeSmtpServer;
using Notices = QList<MailQueue::Notice>;

namespace {

constexpr int WaitMs = 15000;
// The line a test message carries after the header, compared as a whole line.
const QString kTest = u" - проверка настройки почты выполнена успешно!"_s;

// A received message in plain text: the decoded subject and the body split into lines.
struct Received
{
    QString subject;
    QStringList body;
};

// The subject (from its encoded words) and the body lines (from base64) of a message as the server got it.
Received decode(const QByteArray &message)
{
    // The head ends at the first blank line; unfolding continuation lines lets a subject split
    // over several header lines be read as one.
    const qsizetype split = message.indexOf("\r\n\r\n");
    QByteArray head = message.left(split);
    head.replace("\r\n ", " ");
    Received r;
    // Matches base64 encoded words in UTF-8; their decoded bytes are joined before conversion,
    // because one character may be split across two words.
    static const QRegularExpression word(u"=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?="_s);
    for (const QByteArray &line : head.split('\n')) {
        if (!line.startsWith("Subject:"))
            continue;
        QByteArray utf8;
        auto it = word.globalMatch(QString::fromLatin1(line));
        while (it.hasNext())
            utf8 += QByteArray::fromBase64(it.next().captured(1).toLatin1());
        r.subject = QString::fromUtf8(utf8);
    }
    // The 4 skips the blank line; base64 line breaks are dropped before decoding, and the empty
    // item after the final CRLF is removed.
    QByteArray base64 = message.mid(split + 4);
    base64.replace("\r\n", "");
    r.body = QString::fromUtf8(QByteArray::fromBase64(base64)).split(u"\r\n"_s);
    if (!r.body.isEmpty() && r.body.last().isEmpty())
        r.body.removeLast();
    return r;
}

QStringList bodyOf(const Notices &newestFirst, bool dots = false)
{
    // E.g. two notices x and y give the header, a blank line, x's text, a blank line, then y's
    // text; dots add a final "..." line.
    QStringList lines{kHeader};
    for (const auto &n : newestFirst)
        lines << QString() << n.text;
    if (dots)
        lines << u"..."_s;
    return lines;
}

// E.g. texts a and b give the notices {a, 3} and {b, 3}.
Notices named(const QStringList &texts, int type = 3)
{
    Notices out;
    for (const QString &t : texts)
        out.append({t, type});
    return out;
}

class QueueMailing : public QueueFixture
{
protected:
    Program &startWithServer(const QByteArray &ini = {})
    {
        server.implicitTls = true;
        // The hook runs before the line is handled, so it sees every command, AUTH PLAIN included.
        server.script = [this](FakeSession &s, const QByteArray &line) {
            if (onCommand)
                onCommand(line);
            if (!line.startsWith("AUTH PLAIN"))
                return false;
            s.reply("235 2.7.0 accepted\r\n");
            return true;
        };
        EXPECT_TRUE(server.listenOn(QHostAddress::LocalHost));
        start(ini);
        aimAt(server.serverPort());
        return *p;
    }
    // Waits, with a bound, for the running mailing to end and gives its outcome.
    bool finish()
    {
        // Fails at once when nothing runs, rather than waiting out WaitMs for a signal that cannot
        // come.
        if (!mail().isMailing()) {
            ADD_FAILURE() << "no mailing runs";
            return false;
        }
        QSignalSpy spy(&mail(), &MailQueue::mailingFinished);
        if (!spy.wait(WaitMs)) {
            ADD_FAILURE() << "the mailing did not end";
            return false;
        }
        return spy.first().at(0).toBool();
    }
    Received received(int i) const { return decode(server.messages.value(i)); }
    // Shutdown tests check what was written to the ini file itself, not only the settings in
    // memory.
    QString iniText() const { return QString::fromUtf8(test::readFile(dir.filePath(u"klimavox_kvu.ini"_s))); }

    // Runs for each command the server gets, that is while the exchange is under way.
    std::function<void(const QByteArray &)> onCommand;
    FakeSmtpServer server;
};

TEST_F(QueueMailing, MailsTheQueueNewestFirstAndErasesTheStoredCopies)
{
    startWithServer();
    p->s.IsTest = 1;
    p->IsTestFormReady = true;
    p->u.NameAHU[2] = u"Abc"_s;
    p->rows[2].L_info = u"Нет воды"_s;
    mail().GenMsgStartStop(true);
    mail().GenMsgLostConn(2, 6);
    mail().GenMsgAHUErr(2);
    const Notices queuedBefore = mail().queued();

    mail().SendMail();
    // Zero straight after SendMail: the notices leave the buffer when the mailing starts.
    EXPECT_EQ(mail().iCntMsgBuf, 0); // taken out when the mailing starts
    EXPECT_EQ(p->log.lastLine(), u":: Send Mail ::"_s);
    ASSERT_TRUE(finish());

    ASSERT_EQ(server.messages.size(), 1);
    const Received r = received(0);
    EXPECT_EQ(r.subject, u"Авария вентустановки (KVU Test)"_s);
    // The queue holds notices oldest first, so index 2 is the newest and is mailed first.
    EXPECT_EQ(r.body, bodyOf({queuedBefore[2], queuedBefore[1], queuedBefore[0]}));
    // Index 2 is the first notice line, after the header and a blank line.
    EXPECT_EQ(r.body[2], kDate + u" - предупреждение \"Нет воды\", вентустановка №2 (Abc)"_s);
    EXPECT_TRUE(server.commands.contains("MAIL FROM:<kvu@test.ru>"));
    EXPECT_TRUE(server.commands.contains("RCPT TO:<operator@test.ru>"));

    EXPECT_EQ(mail().iCntMsgBuf, 0);
    // Every one of the 11 stored slots is emptied once the mailing succeeds.
    EXPECT_EQ(storedQueue(11), Notices(11, MailQueue::Notice{}));
    EXPECT_EQ(stored(u"nMsg"_s), u"0"_s);
    EXPECT_EQ(stored(u"LastSendTD"_s), u"05.03.2026 14:07:09"_s);
    EXPECT_EQ(p->s.LastSendTD, kNow);
    EXPECT_TRUE(view.errors.isEmpty());
}

// A mailing is due only when three conditions hold together: TimerCounter above 10030, more than
// 15 s since the notice was queued, and more than 15 minutes since the last send.
TEST_F(QueueMailing, DueOnlyAfterThirtyTicksFifteenSecondsAndTheInterval)
{
    startWithServer();
    queue({u"a"_s});
    clock.advanceSecs(16);
    // 16 s have passed, but 10030 ticks are not enough.
    p->u.TimerCounter = 10030;
    mail().TickMail();
    EXPECT_FALSE(mail().isMailing());

    p->u.TimerCounter = 10031;
    // At exactly 15 s the notice is not yet due, while 16 s below is.
    clock.set(kNow.addSecs(15));
    mail().TickMail();
    EXPECT_FALSE(mail().isMailing());
    clock.set(kNow.addSecs(16));
    mail().TickMail();
    ASSERT_TRUE(finish());

    // Sent at +16 s; the next notice waits for the interval of 15 minutes.
    queue({u"b"_s});
    // 900 s after the last send is not enough; one more second makes it due.
    clock.advanceSecs(15 * 60);
    mail().TickMail();
    EXPECT_FALSE(mail().isMailing());
    clock.advanceSecs(1);
    mail().TickMail();
    ASSERT_TRUE(finish());
    EXPECT_EQ(server.messages.size(), 2);
}

TEST_F(QueueMailing, FailureKeepsTheNoticesAndHoldsTheNextMailingBack)
{
    startWithServer();
    // Every DATA is refused, so the mailing fails after the notices were taken out.
    server.dataReply = "554 5.7.1 no thanks\r\n";
    const QStringList first = {u"n1"_s, u"n2"_s, u"n3"_s, u"n4"_s, u"n5"_s,
                               u"n6"_s, u"n7"_s, u"n8"_s, u"n9"_s};
    queue(first);
    // Runs mid-exchange: two seconds pass and two notices arrive while the first nine are out of
    // the queue.
    onCommand = [this](const QByteArray &line) {
        if (!line.startsWith("MAIL FROM"))
            return;
        clock.advanceSecs(2);
        mail().WriteMsgIni(u"a1"_s, 40);
        mail().WriteMsgIni(u"a2"_s, 40);
    };
    mail().SendMail();
    EXPECT_FALSE(finish());
    onCommand = nullptr;

    // The mailed notices come back in front; of those queued meanwhile only one still fits.
    const Notices expected = named(first) + Notices{{u"a1"_s, 40}};
    EXPECT_EQ(mail().queued(), expected);
    EXPECT_TRUE(mail().IsCntMsgOverload);
    EXPECT_EQ(storedQueue(10), expected);
    EXPECT_EQ(stored(u"nMsg"_s), u"10"_s);
    // The time of the first queued notice is kept through the failure.
    EXPECT_EQ(stored(u"MsgTDBeg"_s), u"05.03.2026 14:07:09"_s);
    EXPECT_EQ(p->s.MsgTDBeg, kNow);
    EXPECT_EQ(stored(u"LastSendTD"_s), u"<none>"_s);
    ASSERT_EQ(view.errors.size(), 1);
    EXPECT_TRUE(view.errors[0].contains(u"554 5.7.1 no thanks"_s)) << view.errors[0].toStdString();

    // The hold-back counts 15 minutes from the failure at kNow plus 2 s, not from the original
    // queueing.
    const QDateTime retry = kNow.addSecs(2 + 15 * 60);
    EXPECT_EQ(mail().retryNotBefore(), retry);
    // Enough ticks and a time long past the 15-second rule, yet the retry hold still blocks the
    // mailing.
    p->u.TimerCounter = 10031;
    mail().TickMail();
    EXPECT_FALSE(mail().isMailing());
    clock.set(retry.addSecs(-1));
    mail().TickMail();
    EXPECT_FALSE(mail().isMailing());

    server.dataReply = "250 2.0.0 queued\r\n";
    clock.set(retry);
    mail().TickMail();
    ASSERT_TRUE(finish());
    Notices newestFirst = expected;
    std::reverse(newestFirst.begin(), newestFirst.end());
    // Newest first, and closed by the dots line because the queue overflowed.
    EXPECT_EQ(received(0).body, bodyOf(newestFirst, true));
    EXPECT_EQ(received(0).subject, u"Авария вентустановки (KVU Test)"_s);
    // A successful mailing clears the hold, the buffer and the overload flag.
    EXPECT_FALSE(mail().retryNotBefore().isValid());
    EXPECT_EQ(mail().iCntMsgBuf, 0);
    EXPECT_FALSE(mail().IsCntMsgOverload);
}

TEST_F(QueueMailing, SuccessKeepsTheNoticesQueuedDuringTheExchange)
{
    startWithServer();
    queue({u"n1"_s, u"n2"_s});
    // a1 is queued while n1 and n2 are out, and the nested SendMail must be ignored.
    onCommand = [this](const QByteArray &line) {
        if (!line.startsWith("MAIL FROM"))
            return;
        clock.advanceSecs(2);
        mail().WriteMsgIni(u"a1"_s, 7);
        // No second mailing while one runs.
        mail().SendMail();
    };
    mail().SendMail();
    ASSERT_TRUE(finish());
    onCommand = nullptr;

    EXPECT_EQ(received(0).body, bodyOf(named({u"n2"_s, u"n1"_s})));
    EXPECT_EQ(mail().queued(), (Notices{{u"a1"_s, 7}}));
    // Only a1 stays stored, in the first slot.
    EXPECT_EQ(storedQueue(3), (Notices{{u"a1"_s, 7}, {}, {}}));
    // Both stored times come from the clock after the 2 s advance.
    EXPECT_EQ(stored(u"nMsg"_s), u"1"_s);
    EXPECT_EQ(stored(u"MsgTDBeg"_s), u"05.03.2026 14:07:11"_s);
    EXPECT_EQ(stored(u"LastSendTD"_s), u"05.03.2026 14:07:11"_s);
    EXPECT_EQ(server.messages.size(), 1);
}

TEST_F(QueueMailing, FaultyMailSettingsMailNothingAndKeepTheQueue)
{
    startWithServer();
    queue({u"a"_s, u"b"_s});
    // With the settings marked faulty, SendMail, a due TickMail and SendTestEmail all start
    // nothing.
    p->s.IsMailDataGood = false;
    mail().SendMail();
    EXPECT_FALSE(mail().isMailing());
    p->u.TimerCounter = 10031;
    clock.advanceSecs(3600);
    mail().TickMail();
    mail().SendTestEmail();
    EXPECT_FALSE(mail().isMailing());
    // Lets any connection that was started reach the server before checking that none did.
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.commands.isEmpty());
    EXPECT_EQ(mail().queued(), named({u"a"_s, u"b"_s}));
    EXPECT_EQ(storedQueue(2), named({u"a"_s, u"b"_s}));
}

TEST_F(QueueMailing, TestMessageGoesOutAloneAndKeepsTheWaitingNotices)
{
    startWithServer();
    queue({u"a"_s, u"b"_s});
    const QDateTime queuedAt = p->s.MsgTDBeg;
    // A notice arriving during the test joins the waiting ones, behind them.
    onCommand = [this](const QByteArray &line) {
        if (line == "DATA")
            queue({u"late"_s});
    };
    clock.advanceSecs(60);
    mail().SendTestEmail();
    ASSERT_TRUE(finish());
    onCommand = nullptr;
    EXPECT_EQ(received(0).subject, u"Тестовое сообщение программы KVU Test"_s);
    // The test body is only the header, a blank line and the test line; no queued notice is
    // included.
    EXPECT_EQ(received(0).body, QStringList({kHeader, QString(), kTest}));
    const Notices waiting = named({u"a"_s, u"b"_s, u"late"_s});
    EXPECT_EQ(mail().queued(), waiting);
    EXPECT_EQ(storedQueue(3), waiting);
    EXPECT_EQ(stored(u"nMsg"_s), u"3"_s);
    // The waiting notices keep their original queueing time.
    EXPECT_EQ(p->s.MsgTDBeg, queuedAt);

    // They go out with the next mailing, without the test line.
    mail().SendMail();
    ASSERT_TRUE(finish());
    // The notice that arrived during the test is the newest and goes first.
    EXPECT_EQ(received(1).body, bodyOf(named({u"late"_s, u"b"_s, u"a"_s})));
    EXPECT_EQ(mail().iCntMsgBuf, 0);
    EXPECT_EQ(stored(u"nMsg"_s), u"0"_s);

    // A failed test gives the replaced notices back too; the test line itself is not kept.
    queue({u"c"_s, u"d"_s});
    server.dataReply = "554 5.7.1 no thanks\r\n";
    mail().SendTestEmail();
    EXPECT_FALSE(finish());
    EXPECT_EQ(mail().queued(), named({u"c"_s, u"d"_s}));
    EXPECT_EQ(storedQueue(2), named({u"c"_s, u"d"_s}));
    EXPECT_EQ(view.errors.size(), 1);

    // While a mailing runs the test is refused with a notice.
    server.dataReply = "250 2.0.0 queued\r\n";
    mail().SendMail();
    // Cleared so the only message counted is the refusal of the test.
    view.messages.clear();
    mail().SendTestEmail();
    EXPECT_EQ(view.messages, QStringList{u"Идёт отправка почты, повторите проверку позже"_s});
    ASSERT_TRUE(finish());
    EXPECT_EQ(received(2).body, bodyOf(named({u"d"_s, u"c"_s})));
}

TEST_F(QueueMailing, Port587WithoutStartTlsIsAFailedMailing)
{
    // Plain connection on 587 with no STARTTLS offered.
    server.implicitTls = false;
    if (!server.listenOn(QHostAddress(u"127.0.5.90"_s), 587))
        GTEST_SKIP() << "cannot listen on 127.0.5.90:587: " << server.errorString().toStdString();
    start();
    aimAt(587);
    // The host is set to the address the server listens on.
    p->s.MailServer = u"127.0.5.90"_s;
    queue({u"a"_s});
    mail().SendMail();
    EXPECT_FALSE(finish());
    EXPECT_EQ(mail().queued(), named({u"a"_s}));
    EXPECT_EQ(storedQueue(1), named({u"a"_s}));
    ASSERT_EQ(view.errors.size(), 1);
    EXPECT_TRUE(view.errors[0].contains(u"не предлагает защищённое соединение (STARTTLS)"_s))
        << view.errors[0].toStdString();
    // The password is never sent over the plain connection.
    for (const QByteArray &command : server.commands)
        EXPECT_FALSE(command.startsWith("AUTH")) << command.constData();
}

// Enables mailing and start and stop notices, so start() queues a start notice of type 1.
const QByteArray kStartStop = "[Mail]\nIsMailActive=1\nIsSendMailStartStop=1\n";

TEST_F(QueueMailing, ShutdownMailsTheStopNoticeWithTheQueue)
{
    startWithServer(kStartStop);
    const Notices started = mail().queued();
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0].type, 1);

    // FormClose mails before it returns, so the message is already on the server afterwards.
    p->FormClose();
    ASSERT_EQ(server.messages.size(), 1);
    const Received r = received(0);
    EXPECT_EQ(r.subject, u"Остановка программы KVU Test"_s);
    // The stop notice, type 2, comes first as the newest, followed by the start notice.
    EXPECT_EQ(r.body, bodyOf({{kDate + u" - остановка программы KVU Test"_s, 2}, started[0]}));
    EXPECT_TRUE(iniText().contains(u"nMsg=0\n"_s));
    EXPECT_TRUE(iniText().contains(u"IsRun=0\n"_s));
}

TEST_F(QueueMailing, ShutdownWaitsForTheRunningMailingFirst)
{
    startWithServer(kStartStop);
    mail().SendMail();
    ASSERT_TRUE(mail().isMailing());
    // The running mailing with the start notice ends first, and the stop notice then goes out
    // alone.
    p->FormClose();
    ASSERT_EQ(server.messages.size(), 2);
    EXPECT_EQ(received(0).subject, u"Запуск программы KVU Test"_s);
    EXPECT_EQ(received(1).body, bodyOf({{kDate + u" - остановка программы KVU Test"_s, 2}}));
    EXPECT_TRUE(view.errors.isEmpty());
}

TEST_F(QueueMailing, ShutdownWithAnUnreachableServerReportsOnceAndEnds)
{
    startWithServer(kStartStop);
    // Listening and then closing gives a port where nothing answers, so the connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    aimAt(port);

    p->FormClose();
    ASSERT_EQ(view.errors.size(), 1);
    EXPECT_TRUE(view.errors[0].contains(u"отказал в соединении"_s)) << view.errors[0].toStdString();
    // The notices stay stored; the run still ends cleanly.
    EXPECT_TRUE(iniText().contains(u"nMsg=2\n"_s));
    EXPECT_TRUE(iniText().contains(u"IsRun=0\n"_s));
    EXPECT_TRUE(p->StopConfirmed);
}

TEST_F(QueueMailing, ShutdownAfterAFailedRunningMailingStillMailsTheStopNotice)
{
    startWithServer(kStartStop);
    const Notices started = mail().queued();
    ASSERT_EQ(started.size(), 1);
    // The running mailing is refused once; the server takes mail again by the time of the stop notice.
    server.dataReply = "554 4.3.0 try later\r\n";
    // The slot lives as long as the queue and makes the server accept again after the first
    // refusal.
    QObject::connect(&mail(), &MailQueue::mailingFinished, &mail(),
                     [this] { server.dataReply = "250 2.0.0 queued\r\n"; });
    mail().SendMail();
    p->FormClose();
    EXPECT_EQ(view.errors.size(), 1);
    // Two DATA commands: the refused running mailing and the accepted stop mailing.
    EXPECT_EQ(server.commands.count("DATA"), 2);
    // The server keeps only the messages it accepted.
    ASSERT_EQ(server.messages.size(), 1);
    const Received r = received(0);
    EXPECT_EQ(r.subject, u"Остановка программы KVU Test"_s);
    EXPECT_EQ(r.body, bodyOf({{kDate + u" - остановка программы KVU Test"_s, 2}, started[0]}));
    EXPECT_TRUE(iniText().contains(u"nMsg=0\n"_s));
    EXPECT_TRUE(iniText().contains(u"IsRun=0\n"_s));
}

TEST_F(QueueMailing, ShutdownWithAMailingStuckAtTheServerEndsWithinOneMailingsBound)
{
    startWithServer(kStartStop);
    constexpr int BoundMs = 2000;
    // The server never answers the login, so every mailing runs into its bound.
    mail().setMailingBounds(5000, 5000, BoundMs);
    // AUTH is swallowed without any reply, which leaves the client waiting.
    server.script = [](FakeSession &, const QByteArray &line) {
        return line.startsWith("AUTH");
    };
    mail().SendMail();
    ASSERT_TRUE(mail().isMailing());

    QElapsedTimer shutdown;
    shutdown.start();
    p->FormClose();
    // The stuck mailing and the stop notice after it share the one bound.
    EXPECT_LT(shutdown.elapsed(), BoundMs * 3 / 2);
    EXPECT_FALSE(mail().isMailing());
    ASSERT_FALSE(view.errors.isEmpty());
    EXPECT_TRUE(view.errors[0].contains(u"не завершилась"_s)) << view.errors[0].toStdString();
    // The stop notice stays stored in slot 2 with type 2.
    EXPECT_TRUE(iniText().contains(u"nMsg=2\n"_s));
    EXPECT_TRUE(iniText().contains(u"TypeMsg2=2\n"_s));
    EXPECT_TRUE(iniText().contains(u"IsRun=0\n"_s));
}

TEST_F(QueueMailing, ShutdownAfterTwoFailuresKeepsTheStopNoticeStored)
{
    startWithServer(kStartStop);
    // Both the running mailing and the stop mailing are refused.
    server.dataReply = "554 5.7.1 no thanks\r\n";
    mail().SendMail();
    p->FormClose();
    // One try for the stop notice, then the run ends with the notices stored.
    EXPECT_EQ(view.errors.size(), 2);
    EXPECT_EQ(server.commands.count("DATA"), 2);
    EXPECT_TRUE(iniText().contains(u"nMsg=2\n"_s));
    EXPECT_TRUE(iniText().contains(u"TypeMsg2=2\n"_s));
    EXPECT_TRUE(iniText().contains(u"IsRun=0\n"_s));
}

} // namespace
