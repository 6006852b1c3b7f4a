#pragma once

#include "core/Settings.h"

#include <QByteArray>
#include <QString>
#include <array>

namespace kvu {

struct MailPreset
{
    QString name;
    QString host;
    int port = 0;
};

// Preset mail servers of the options dialog; the last entry is "other" without host and port.
extern const std::array<MailPreset, 5> MailPresets;
inline constexpr int kMailPresetOther = 4;

// Stored defaults of the mail settings.
inline constexpr int kDefaultMailServerIndex = 1;
inline constexpr int kDefaultMailPort = 465;
QString DefaultMailServer();
QString DefaultMailPass();
QString DefaultMailAddress();

// Checks the mail settings in the order the operator is told about them; gives the first failure's
// text, or an empty text when the settings can be used for mailing.
QString TestMailData(const Settings &s);

// The certificate remembered for a mail server that the system's trust store does not vouch for
// ("Mail"/"MailCertPin"). Stored as "host:port" and the certificate's SHA-256 in hexadecimal, separated
// by a blank, so that a pin never applies to another server or port.
struct ServerCertPin
{
    QString server;
    int port = 0;
    QByteArray sha256; // raw digest, 32 bytes

    bool isValid() const { return sha256.size() == 32 && !server.isEmpty() && port > 0; }
    bool isFor(const QString &host, int port) const;
    QString toStored() const;
    static ServerCertPin fromStored(const QString &text);
};

// The pin that applies to the mail server the settings name; empty when none does.
QByteArray MailCertPinFor(const Settings &s);
// A SHA-256 fingerprint as the operator reads it: hexadecimal byte pairs separated by colons.
QString FingerprintText(const QByteArray &sha256);
// The options dialog's button that trusts a mail server's new certificate.
QString TrustNewCertificateCaption();

} // namespace kvu
