#pragma once

#include "core/Settings.h"

#include <QString>

namespace kvu {

class IniFile;
struct MqttConfig;

inline constexpr int kDefaultMqttPort = 1883;
inline constexpr int kDefaultMqttTlsPort = 8883;

// The workstation's name as it may stand in a client id and a topic level: no topic wildcards,
// separators or blanks.
QString MqttHostLabel();
QString DefaultMqttClientId();
QString DefaultMqttBaseTopic();

// Section "MQTT" of the settings file. A missing key gives its default; the password is stored
// scrambled like the mail password, and a damaged one reads as empty.
void ReadMqttSettings(IniFile &ini, Settings &s);
void WriteMqttSettings(IniFile &ini, const Settings &s);

// The bridge settings of a and b are the same: a running bridge needs no restart.
bool SameMqttSettings(const Settings &a, const Settings &b);

// The connection the settings describe: broker, TLS, login and client id (no will).
MqttConfig MqttConfigFrom(const Settings &s);

// Checks the bridge settings in the order the operator is told about them; gives the first failure's
// text, or an empty text when the bridge can be started. With the bridge off nothing is checked.
QString TestMqttData(const Settings &s);

} // namespace kvu
