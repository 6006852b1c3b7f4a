/*
 * Builds and runs a throwaway MQTT broker for tests. prepare() picks two free loopback ports,
 * creates the password and ACL files with mosquitto_passwd, makes a test authority and a localhost
 * server certificate with openssl, and writes a mosquitto config that names all of them. start()
 * then launches mosquitto on that config and waits until the plain port accepts connections. All
 * files live in one temporary folder owned by the object, and clients read port, tlsPort and
 * path() to connect. prepare() has to succeed before start(); stop() can be called any number of
 * times, so a broker can be stopped and started again on the same ports and files.
 */
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace kvu::test {

// A Mosquitto broker of the tests' own on free loopback ports: a plain listener and a TLS listener
// with a certificate from a generated test authority, a password file and an ACL. Nothing of the
// machine's own broker is used.
class MosquittoBroker
{
public:
    // One limit used by each tool run, the broker start-up wait and each shutdown wait on its own.
    // stop() can therefore take up to twice this long when kill follows terminate.
    static constexpr int kWaitMs = 10000;
    // Main account written into the password file; the ACL grants it readwrite on the klimavox,
    // homeassistant and test trees.
    static inline const QString User = QStringLiteral("kvu");
    static inline const QString Pass = QStringLiteral("s3cret-kvu");
    // Second account: the ACL lets it read every topic but write only to unit set topics, so a
    // Subscriber can watch and also send commands.
    static inline const QString Reader = QStringLiteral("reader");
    static inline const QString ReaderPass = QStringLiteral("reader-pass");

    // Prepares the files; false (with the reason in error) when a tool is missing or failed.
    bool prepare()
    {
        // An invalid temporary folder leaves nowhere to write, so prepare() stops here with error
        // set through fail().
        if (!dir_.isValid())
            return fail(QStringLiteral("no temporary folder"));
        const QString d = dir_.path();
        // The ports are chosen only here and reused by every later start(), so a restarted broker
        // comes back where clients expect it.
        port = freePort();
        tlsPort = freePort();
        // The first call passes -c, which creates the file with the main account; the second has
        // no -c and adds the reader. Reversing them would lose the reader.
        if (!run(QStringLiteral("mosquitto_passwd"),
                 {QStringLiteral("-c"), QStringLiteral("-b"), path("passwd"), User, Pass}) ||
            !run(QStringLiteral("mosquitto_passwd"),
                 {QStringLiteral("-b"), path("passwd"), Reader, ReaderPass}))
            return false;
        // The workstation may use its own tree and Home Assistant's; the reader only reads.
        write(
            "acl",
            "user kvu\ntopic readwrite klimavox/#\ntopic readwrite homeassistant/#\ntopic readwrite test/#\n"
            "user reader\ntopic read #\ntopic write klimavox/+/unit/+/set/#\n");
        // Self-signed authority valid for two days. Its certificate becomes the broker's cafile,
        // and TLS tests give it to clients as the CA to trust.
        const QString subj = QStringLiteral("/CN=KVU Test Authority");
        if (!run(QStringLiteral("openssl"),
                 {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                  QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                  QStringLiteral("2"), QStringLiteral("-subj"), subj, QStringLiteral("-keyout"),
                  path("ca.key"), QStringLiteral("-out"), path("ca.crt")}) ||
            !run(QStringLiteral("openssl"),
                 {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                  QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                  QStringLiteral("-keyout"), path("server.key"), QStringLiteral("-out"), path("server.csr")}))
            return false;
        // These subject alternative names let a client that checks the host name accept the server
        // certificate for both localhost and 127.0.0.1.
        write("san.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        // Signs the server request with the test authority and adds the SAN extension.
        // -CAcreateserial is given because no serial file exists yet.
        if (!run(QStringLiteral("openssl"),
                 {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), path("server.csr"),
                  QStringLiteral("-CA"), path("ca.crt"), QStringLiteral("-CAkey"), path("ca.key"),
                  QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                  QStringLiteral("-extfile"), path("san.ext"), QStringLiteral("-out"), path("server.crt")}))
            return false;
        // per_listener_settings false makes the password file and ACL apply to both listeners.
        // Anonymous clients are refused, and without persistence the broker keeps nothing across a
        // restart.
        QByteArray conf = "per_listener_settings false\nallow_anonymous false\npersistence false\n";
        conf += "password_file " + path("passwd").toUtf8() + "\nacl_file " + path("acl").toUtf8() + "\n";
        // Run as root (CI), the broker would otherwise become user "mosquitto", which cannot read here.
        if (::geteuid() == 0)
            conf += "user root\n";
        // Only errors are logged, to stderr, which start() forwards to the test's own output.
        conf += "log_dest stderr\nlog_type error\n";
        conf += "listener " + QByteArray::number(port) + " 127.0.0.1\n";
        // The cafile, certfile and keyfile lines after this second listener make it the TLS one;
        // the first listener stays plain.
        conf += "listener " + QByteArray::number(tlsPort) + " 127.0.0.1\n";
        conf += "cafile " + path("ca.crt").toUtf8() + "\ncertfile " + path("server.crt").toUtf8() +
                "\nkeyfile " + path("server.key").toUtf8() + "\n";
        write("mosquitto.conf", conf);
        // Once written, the password and ACL files are narrowed to owner read and write.
        QFile::setPermissions(path("passwd"), QFile::ReadOwner | QFile::WriteOwner);
        QFile::setPermissions(path("acl"), QFile::ReadOwner | QFile::WriteOwner);
        return true;
    }

    // Returns true only if the process is running and a probe connection to the plain port
    // succeeded within kWaitMs. A missing binary or a failed launch sets error.
    bool start()
    {
        // Debian puts the broker in /usr/sbin, which a user's PATH may lack.
        QString program = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
        // The sbin folders are searched only when the ordinary lookup found nothing.
        if (program.isEmpty())
            program = QStandardPaths::findExecutable(
                QStringLiteral("mosquitto"),
                {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
        if (program.isEmpty())
            return fail(QStringLiteral("mosquitto not found (bash scripts/install-deps.sh)"));
        process_.setProgram(program);
        process_.setArguments({QStringLiteral("-c"), path("mosquitto.conf")});
        // Broker output goes straight to the test process's own stdout and stderr.
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        // A test that crashes takes its broker with it.
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start();
        if (!process_.waitForStarted(kWaitMs))
            return fail(QStringLiteral("mosquitto did not start"));
        // Polls until the broker exits or a TCP probe to the plain port connects, each probe
        // waiting up to 200 ms. The state check after the wait turns an early exit into false even
        // though the poll itself ended.
        return QTest::qWaitFor(
                   [&] {
                       if (process_.state() == QProcess::NotRunning)
                           return true;
                       QTcpSocket probe;
                       probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
                       return probe.waitForConnected(200);
                   },
                   kWaitMs) &&
               process_.state() == QProcess::Running;
    }

    // Sends SIGTERM first and kills only if the broker is still alive after kWaitMs. If the
    // process is not running this does nothing, so repeated calls are harmless.
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(kWaitMs)) {
            process_.kill();
            process_.waitForFinished(kWaitMs);
        }
    }

    ~MosquittoBroker() { stop(); }

    // Absolute path of a file in the broker's temporary folder; TLS tests use it to get ca.crt.
    QString path(const char *name) const { return dir_.filePath(QString::fromLatin1(name)); }
    // Reason for the last failure of prepare() or start(); it stays empty until one occurs.
    QString error;
    int port = 0;
    int tlsPort = 0;

private:
    // Listening on port 0 makes the system pick a free loopback port. The port is read back and
    // released when the server goes out of scope.
    static int freePort()
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort();
    }
    // Records why and returns false, so callers can write return fail(...).
    bool fail(const QString &why)
    {
        error = why;
        return false;
    }
    // Runs a tool to the end. A timeout, a crash or a non-zero exit returns false and puts the
    // tool's merged stdout and stderr into error.
    bool run(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForFinished(kWaitMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return fail(program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll()));
        return true;
    }
    // A failed open is ignored here; the missing file shows up only when openssl or mosquitto
    // tries to read it.
    void write(const char *name, const QByteArray &content)
    {
        QFile f(path(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }

    // Declared before process_, so it is destroyed after it. The destructor body runs stop()
    // before either member goes, so the broker is down before its files are removed.
    QTemporaryDir dir_;
    QProcess process_;
};

} // namespace kvu::test
