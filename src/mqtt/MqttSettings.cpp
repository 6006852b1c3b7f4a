/*
 * Reads and writes the MQTT section of the settings file and compares two sets of settings. It
 * also turns settings into a client configuration and checks them before a bridge or probe starts.
 * The default client id and base topic are built from the workstation's host name. TestMqttData
 * returns the message of the first rule that fails, so its order is the order in which the
 * operator meets the problems.
 */
#include "mqtt/MqttSettings.h"

#include "core/Error.h"
#include "core/IniFile.h"
#include "core/ZSub.h"
#include "mqtt/MqttClient.h"

#include <QFileInfo>
#include <QSysInfo>

using namespace Qt::Literals::StringLiterals;

namespace kvu {

namespace {

const QString Section = u"MQTT"_s;

// A topic level may not hold wildcards or separators; a client id is safest in plain ASCII.
bool badTopicText(const QString &t)
{
    // Used for client ids, base topics and discovery prefixes; '/' is checked separately because a
    // topic may hold it between levels.
    return t.contains(u'+') || t.contains(u'#') || t.contains(QChar(0));
}

} // namespace

QString MqttHostLabel()
{
    // Only the first DNS label is kept, lower-cased, and every character outside a-z, 0-9, '-' and
    // '_' becomes '_', so 'Office PC.lan' gives 'office_pc'.
    QString name = QSysInfo::machineHostName().section(u'.', 0, 0).toLower();
    QString label;
    for (const QChar c : name) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_')
            label += c;
        else
            label += u'_';
    }
    // Without this fallback, an empty name would give a base topic ending in '/', which
    // TestMqttData refuses.
    return label.isEmpty() ? u"workstation"_s : label;
}

QString DefaultMqttClientId()
{
    return u"klimavox-"_s + MqttHostLabel();
}

QString DefaultMqttBaseTopic()
{
    return u"klimavox/"_s + MqttHostLabel();
}

void ReadMqttSettings(IniFile &ini, Settings &s)
{
    s.IsMQTT = ini.ReadBool(Section, u"IsMQTT", false);
    s.MQTTHost = ini.ReadString(Section, u"MQTTHost", QString()).trimmed();
    s.MQTTTLS = ini.ReadBool(Section, u"MQTTTLS", false);
    // The TLS flag is read first because the port's default depends on it: 8883 with TLS, 1883
    // without.
    s.MQTTPort = ini.ReadInteger(Section, u"MQTTPort", s.MQTTTLS ? kDefaultMqttTlsPort : kDefaultMqttPort);
    s.MQTTCAFile = ini.ReadString(Section, u"MQTTCAFile", QString());
    s.MQTTUser = ini.ReadString(Section, u"MQTTUser", QString());
    // Cleared first so that a missing key or an undecodable value leaves no earlier password
    // behind.
    s.MQTTPass.clear();
    if (const auto stored = ini.ReadRaw(Section, u"MQTTPass")) {
        try {
            s.MQTTPass = DecodePass(*stored);
        } catch (const ConvertError &) {
            s.MQTTPass.clear();
        }
    }
    s.MQTTClientId = ini.ReadString(Section, u"MQTTClientId", DefaultMqttClientId());
    s.MQTTBaseTopic = ini.ReadString(Section, u"MQTTBaseTopic", DefaultMqttBaseTopic());
    s.MQTTDiscovery = ini.ReadBool(Section, u"MQTTDiscovery", true);
    s.MQTTDiscoveryPrefix = ini.ReadString(Section, u"MQTTDiscoveryPrefix", u"homeassistant"_s);
    s.MQTTCommands = ini.ReadBool(Section, u"MQTTCommands", false);
}

void WriteMqttSettings(IniFile &ini, const Settings &s)
{
    ini.WriteBool(Section, u"IsMQTT", s.IsMQTT);
    ini.WriteString(Section, u"MQTTHost", s.MQTTHost);
    ini.WriteInteger(Section, u"MQTTPort", s.MQTTPort);
    ini.WriteBool(Section, u"MQTTTLS", s.MQTTTLS);
    ini.WriteString(Section, u"MQTTCAFile", s.MQTTCAFile);
    ini.WriteString(Section, u"MQTTUser", s.MQTTUser);
    ini.WriteString(Section, u"MQTTPass", CodePass(s.MQTTPass));
    ini.WriteString(Section, u"MQTTClientId", s.MQTTClientId);
    ini.WriteString(Section, u"MQTTBaseTopic", s.MQTTBaseTopic);
    ini.WriteBool(Section, u"MQTTDiscovery", s.MQTTDiscovery);
    ini.WriteString(Section, u"MQTTDiscoveryPrefix", s.MQTTDiscoveryPrefix);
    ini.WriteBool(Section, u"MQTTCommands", s.MQTTCommands);
}

MqttConfig MqttConfigFrom(const Settings &s)
{
    MqttConfig config;
    config.host = s.MQTTHost;
    config.port = s.MQTTPort;
    config.tls = s.MQTTTLS;
    config.caFile = s.MQTTCAFile;
    config.user = s.MQTTUser;
    config.pass = s.MQTTPass;
    config.clientId = s.MQTTClientId;
    return config;
}

bool SameMqttSettings(const Settings &a, const Settings &b)
{
    // Every stored MQTT field takes part, including the base topic and discovery options that
    // MqttConfigFrom leaves out.
    return a.IsMQTT == b.IsMQTT && a.MQTTHost == b.MQTTHost && a.MQTTPort == b.MQTTPort &&
           a.MQTTTLS == b.MQTTTLS && a.MQTTCAFile == b.MQTTCAFile && a.MQTTUser == b.MQTTUser &&
           a.MQTTPass == b.MQTTPass && a.MQTTClientId == b.MQTTClientId &&
           a.MQTTBaseTopic == b.MQTTBaseTopic && a.MQTTDiscovery == b.MQTTDiscovery &&
           a.MQTTDiscoveryPrefix == b.MQTTDiscoveryPrefix && a.MQTTCommands == b.MQTTCommands;
}

QString TestMqttData(const Settings &s)
{
    // With the bridge off nothing is checked, so disabled settings always pass.
    if (!s.IsMQTT)
        return QString();
    if (s.MQTTHost.isEmpty())
        return u"Не заполнено поле \"Брокер MQTT\""_s;
    if (s.MQTTHost.contains(u' ') || s.MQTTHost.contains(u'/'))
        return u"Неверный формат поля \"Брокер MQTT\""_s;
    if (s.MQTTPort < 1 || s.MQTTPort > 65535)
        return u"Неверный формат поля \"Порт MQTT\""_s;
    // An empty CA file passes; only a named file that cannot be read fails, and only with TLS on.
    if (s.MQTTTLS && !s.MQTTCAFile.isEmpty() && !QFileInfo(s.MQTTCAFile).isReadable())
        return u"Не найден файл сертификата центра (поле \"Сертификат центра\")"_s;
    // A password needs a login, while a login without a password passes.
    if (!s.MQTTPass.isEmpty() && s.MQTTUser.isEmpty())
        return u"Не заполнено поле \"Логин MQTT\""_s;
    if (s.MQTTClientId.isEmpty())
        return u"Не заполнено поле \"Имя клиента\""_s;
    // 65535 bytes of UTF-8 is the longest string MQTT can carry behind its two-byte length prefix.
    if (s.MQTTClientId.toUtf8().size() > 65535 || badTopicText(s.MQTTClientId) ||
        s.MQTTClientId.contains(u'/') || s.MQTTClientId.contains(u' '))
        return u"Неверный формат поля \"Имя клиента\""_s;
    if (s.MQTTBaseTopic.isEmpty())
        return u"Не заполнено поле \"Базовый топик\""_s;
    // A leading or trailing '/' would give empty topic levels, and MQTT reserves topics starting
    // with '$' for the broker.
    if (badTopicText(s.MQTTBaseTopic) || s.MQTTBaseTopic.startsWith(u'/') || s.MQTTBaseTopic.endsWith(u'/') ||
        s.MQTTBaseTopic.startsWith(u'$'))
        return u"Неверный формат поля \"Базовый топик\""_s;
    if (s.MQTTDiscovery) {
        // The prefix is checked only when discovery is on.
        if (s.MQTTDiscoveryPrefix.isEmpty())
            return u"Не заполнено поле \"Префикс обнаружения\""_s;
        if (badTopicText(s.MQTTDiscoveryPrefix) || s.MQTTDiscoveryPrefix.startsWith(u'/') ||
            s.MQTTDiscoveryPrefix.endsWith(u'/'))
            return u"Неверный формат поля \"Префикс обнаружения\""_s;
    }
    return QString();
}

} // namespace kvu
