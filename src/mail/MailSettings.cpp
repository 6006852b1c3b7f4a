/*
 * Holds the preset mail servers, the stored defaults and the check of the mail settings, and turns
 * remembered server certificates between their stored text and ServerCertPin. A pin is stored as
 * "host:port" and a hexadecimal digest, and MailCertPinFor only hands back its digest while the
 * settings still name that host and port. Both parsing and matching go through pinHost, so host
 * names compare without regard to case or surrounding blanks.
 */
#include "mail/MailSettings.h"

using namespace Qt::Literals::StringLiterals;

namespace kvu {

const std::array<MailPreset, 5> MailPresets = {{
    {u"Яндекс"_s, u"smtp.yandex.ru"_s, 465},
    {u"Mail.ru"_s, u"smtp.mail.ru"_s, 465},
    {u"Rambler"_s, u"smtp.rambler.ru"_s, 465},
    {u"Gmail"_s, u"smtp.gmail.com"_s, 465},
    {u"Другой"_s, QString(), 0},
}};

// kDefaultMailServerIndex is 1, so the default is the host of the second preset.
QString DefaultMailServer()
{
    return MailPresets[kDefaultMailServerIndex].host;
}

// No account is built in: the operator enters the mailbox the program sends from, and until then
// the mail settings check keeps mailing off.
QString DefaultMailPass()
{
    return QString();
}

QString DefaultMailAddress()
{
    return QString();
}

// The checks run in a fixed order and the first failure wins, so the recipient's format is only
// judged after the login is filled in. An address only needs a dot and an '@' somewhere: "a@b"
// fails for lacking a dot, while "a.b@c" passes. A port of 0 counts as empty, and any other value
// passes here.
QString TestMailData(const Settings &s)
{
    const auto badAddress = [](const QString &a) {
        return !a.contains(u'.') || !a.contains(u'@');
    };
    if (s.MailServer.isEmpty())
        return u"Не заполнено поле \"Сервер\""_s;
    if (!s.MailServer.contains(u'.'))
        return u"Неверный формат поля \"Сервер\""_s;
    if (s.MailPass.isEmpty())
        return u"Не заполнено поле \"Пароль\""_s;
    if (s.MailSenderAddr.isEmpty())
        return u"Не заполнено поле \"Адрес исходящей почты\""_s;
    if (badAddress(s.MailSenderAddr))
        return u"Неверный формат поля \"Адрес исходящей почты\""_s;
    if (s.MailRecivAddr.isEmpty())
        return u"Не заполнено поле \"Адрес получателя\""_s;
    if (s.MailLogin.isEmpty())
        return u"Не заполнено поле \"Логин\""_s;
    if (badAddress(s.MailRecivAddr))
        return u"Неверный формат поля \"Адрес получателя\""_s;
    if (s.MailPort == 0)
        return u"Не заполнено поле \"Порт\""_s;
    if (s.ProgramName.isEmpty())
        return u"Не заполнено поле \"Имя\" (произвольное имя отправителя)"_s;
    return QString();
}

namespace {

// With this, "  Smtp.Host.RU " and "smtp.host.ru" name the same pin.
QString pinHost(const QString &host)
{
    return host.trimmed().toLower();
}

} // namespace

bool ServerCertPin::isFor(const QString &host, int p) const
{
    return isValid() && port == p && server == pinHost(host);
}

QString ServerCertPin::toStored() const
{
    if (!isValid())
        return QString();
    // Gives "host:465 " followed by 64 uppercase hex digits; an invalid pin gives an empty text.
    return server + u':' + QString::number(port) + u' ' + QString::fromLatin1(sha256.toHex().toUpper());
}

ServerCertPin ServerCertPin::fromStored(const QString &text)
{
    ServerCertPin pin;
    const QString trimmed = text.trimmed();
    // The last blank splits off the digest, and the last colon before it splits host from port, so
    // the host part may itself hold colons. For "h:465 AB…", blank is 5 and colon is 1, and mid(2,
    // 3) gives "465". A colon at index 0 means an empty host and is rejected.
    const qsizetype blank = trimmed.lastIndexOf(u' ');
    const qsizetype colon = trimmed.lastIndexOf(u':', blank);
    if (blank < 0 || colon <= 0)
        return {};
    bool ok = false;
    const int port = trimmed.mid(colon + 1, blank - colon - 1).toInt(&ok);
    const QByteArray hex = trimmed.mid(blank + 1).toLatin1();
    const QByteArray digest = QByteArray::fromHex(hex);
    // fromHex skips what is not a digit; a damaged value must not turn into another digest.
    if (!ok || hex.size() != 64 || digest.toHex().toUpper() != hex.toUpper())
        return {};
    pin.server = pinHost(trimmed.left(colon));
    pin.port = port;
    pin.sha256 = digest;
    // isValid also rejects a port of 0 or below, which toInt accepted.
    return pin.isValid() ? pin : ServerCertPin();
}

// Empty when the stored text is damaged or belongs to another host or port. For example, a pin
// made for port 465 stops applying once the port becomes 587.
QByteArray MailCertPinFor(const Settings &s)
{
    const ServerCertPin pin = ServerCertPin::fromStored(s.MailCertPin);
    return pin.isFor(s.MailServer, s.MailPort) ? pin.sha256 : QByteArray();
}

// 32 bytes give 32 uppercase pairs such as "AB:CD:…".
QString FingerprintText(const QByteArray &sha256)
{
    return QString::fromLatin1(sha256.toHex(':').toUpper());
}

QString TrustNewCertificateCaption()
{
    return u"Доверять новому сертификату сервера"_s;
}

} // namespace kvu
