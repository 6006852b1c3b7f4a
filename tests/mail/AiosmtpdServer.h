/*
 * Runs a Python SMTP server script as a child process for mail tests, and reads back what it
 * recorded. start() passes the mode, address, certificate files, the single account and a
 * temporary maildir on the command line. It then reads the script's first output line to learn
 * whether the server is ready and on which port. commands() and message() read the files the
 * script writes into that maildir. The destructor closes the child's input and waits for it to
 * exit, killing it after three seconds.
 */
#pragma once

#include "MailTestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <string>

namespace kvu::mailtest {

// An empty KVU_PYTHON counts as unset.
inline QString pythonPath()
{
    // Debian's interpreter, which has python3-aiosmtpd; another one may be named for a local run.
    const QString configured = qEnvironmentVariable("KVU_PYTHON");
    return configured.isEmpty() ? QStringLiteral("/usr/bin/python3") : configured;
}

// The Python server as a child process, stopped by closing its input when the test ends.
class AiosmtpdServer
{
public:
    // BindRefused lets a caller tell a refused address or port apart from other failures of the
    // script.
    enum class Start { Ready, BindRefused, Failed };

    // The one account the server accepts.
    AiosmtpdServer(const QString &user, const QString &password) : user_(user), password_(password) {}
    AiosmtpdServer(const AiosmtpdServer &) = delete;
    AiosmtpdServer &operator=(const AiosmtpdServer &) = delete;

    ~AiosmtpdServer()
    {
        // Nothing to stop when the server was never started or has already exited.
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000))
            process_.kill();
        process_.waitForFinished(3000);
    }

    // The certificate the server presents; testCertificate() when not set.
    void setCertificate(const TestCertificate &certificate) { certificate_ = certificate; }

    Start start(const QString &mode, const QString &host, quint16 port)
    {
        // A certificate whose file path is empty counts as unset.
        const TestCertificate &cert =
            certificate_.certificateFile.isEmpty() ? kvu::mailtest::testCertificate() : certificate_;
        process_.setProgram(pythonPath());
        process_.setArguments({QStringLiteral(KVU_SOURCE_DIR "/tests/mail/servers/aiosmtpd_server.py"),
                               QStringLiteral("--mode"), mode, QStringLiteral("--host"), host,
                               QStringLiteral("--port"), QString::number(port), QStringLiteral("--cert"),
                               cert.certificateFile, QStringLiteral("--key"), cert.keyFile,
                               QStringLiteral("--user"), user_, QStringLiteral("--password"), password_,
                               QStringLiteral("--maildir"), maildir_.path()});
        process_.start();
        if (!process_.waitForStarted(5000)) {
            problem_ = process_.errorString();
            return Start::Failed;
        }
        QByteArray output;
        const QDeadlineTimer deadline(15000);
        // Reads output until a newline arrives, the child exits, or 15 seconds pass.
        while (!deadline.hasExpired()) {
            output += process_.readAllStandardOutput();
            if (output.contains('\n'))
                break;
            if (process_.state() == QProcess::NotRunning)
                break;
            // At least 1 ms, because Qt treats -1 as waiting forever and the remaining time can
            // reach zero or less.
            process_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        }
        // Without a newline, indexOf gives -1 and left(-1) keeps the whole buffer, so a partial
        // line still reaches the checks below.
        const QByteArray line = output.left(output.indexOf('\n')).trimmed();
        if (line.startsWith("ready ")) {
            // The port the script reports, for example 2525 from "ready 2525"; callers should use
            // port() rather than the port they asked for.
            port_ = quint16(line.mid(6).toUInt());
            return Start::Ready;
        }
        // Keeps the first line and whatever the child wrote to stderr, for the test's failure
        // message.
        problem_ = QString::fromUtf8(line + ' ' + process_.readAllStandardError());
        return line.startsWith("bind-error") ? Start::BindRefused : Start::Failed;
    }

    quint16 port() const { return port_; }
    std::string problem() const { return problem_.toStdString(); }

    // The commands the server handled that a client sends once the session is up (EHLO, AUTH), in order.
    QStringList commands() const
    {
        // An absent log gives an empty list.
        QFile file(maildir_.filePath(QStringLiteral("commands.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QJsonObject message(int n) const
    {
        // A missing or unparsable file gives an empty object.
        QFile file(maildir_.filePath(QStringLiteral("msg-%1.json").arg(n)));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

private:
    QString user_;
    QString password_;
    TestCertificate certificate_;
    QProcess process_;
    // The folder, with every recorded message, is removed when the server object is destroyed.
    QTemporaryDir maildir_;
    quint16 port_ = 0;
    QString problem_;
};

} // namespace kvu::mailtest
