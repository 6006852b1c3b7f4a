#pragma once

#include "core/Settings.h"

#include <QString>
#include <functional>

namespace kvu {

class Program;

// The values of the options dialog's controls; the dialog shows them and hands edits back.
struct OptionsForm
{
    bool CB_Autorun = false;
    bool CB_Tray = false;
    bool CB_Sync = false;
    bool CB_Sound = false;
    bool CB_EMail = false;
    bool CB_StartStop = false;
    bool CB_Reboot = false;
    bool CB_Conn = false;
    bool CB_ErrAHU = false;
    // Trend recording: the switch, minutes between samples and days kept.
    bool CB_SaveGraph = false;
    QString Ed_IntervalGraph;
    QString Ed_DaysGraph;
    QString Ed_Time;
    QString Ed_Inbox;
    int CB_ListServer = -1; // the selected server entry, -1 for none
    QString Ed_Server;
    QString Ed_Port;
    QString Ed_Outbox;
    QString Ed_Login;
    QString Ed_Pass;
    QString Ed_Name;
    // The four notice check boxes can be changed (mail notices are on).
    bool noticesEnabled = false;
    // "Сохранение истории невозможно, диск заполнен!" is shown.
    bool L_HistMsg = false;
    // "Test Mode" is shown.
    bool Label24 = false;
    // The bridge to the site's MQTT broker.
    bool CB_MQTT = false;
    QString Ed_MQTTHost;
    QString Ed_MQTTPort;
    bool CB_MQTTTLS = false;
    QString Ed_MQTTCAFile;
    QString Ed_MQTTUser;
    QString Ed_MQTTPass;
    QString Ed_MQTTClientId;
    QString Ed_MQTTBaseTopic;
    bool CB_MQTTDiscovery = true;
    QString Ed_MQTTPrefix;
    bool CB_MQTTCommands = false;
    // The fingerprint of the certificate the server in the fields presented in place of the remembered
    // one; empty when there is none to trust.
    QString certOffer;
};

// What a button of the dialog asks of it afterwards.
struct OptionsOutcome
{
    bool close = false;
    // A problem with the operator's input, for a message box over the dialog; empty when none.
    QString warning;
};

// The options dialog without its widgets: fills the controls from the settings in memory, takes them
// back, validates and mails the test notice, saves, and runs the hidden diagnostic switch.
class ProgramOptions
{
public:
    static constexpr int ClicksToToggleTest = 6;
    // Shown in place of a stored password, which never leaves the program.
    static const QString PassMask;

    explicit ProgramOptions(Program &program) : p_(program) {}

    OptionsForm form;

    // Every showing: the switch's count restarts and the controls show the settings.
    void FormShow();
    void ShowProgParam();
    void ShowServer();
    // The operator chose server entry index: its host and port, and an empty account.
    void ListServerChange(int index);
    void SetCBMail();
    void CheckDiskSizeForProgParam();
    // Takes the controls into the settings in memory. A port the field cannot hold gives the text
    // to show and takes nothing. The days kept are left as they are unless withDaysKept: fewer days
    // in memory would let the recorder delete rows before the operator has agreed to it.
    QString CopyDataFromForm(bool withDaysKept = true);

    OptionsOutcome Bt_SendClick();
    // The MQTT fields as settings, for the connection check; a port the field cannot hold gives the
    // text to show.
    QString MqttFromForm(Settings &s) const;
    // Whether the server and port in the fields have a refused certificate to trust (certOffer).
    void ShowCertOffer();
    // Trusts the certificate in certOffer for the server and port in the fields.
    OptionsOutcome Bt_TrustCertClick();
    // Asks the operator a yes-or-no question; true for OK.
    using Confirm = std::function<bool(const QString &question)>;
    // Saves. When the days kept shrink so that recorded days would be deleted, confirm is asked first
    // (no confirm counts as Cancel): Cancel leaves everything as it was and the dialog open.
    OptionsOutcome Bt_OKClick(const Confirm &confirm = {});
    // The question before a save that deletes recorded days, or empty when it deletes none.
    QString DaysKeptQuestion(int newDays);
    // Any closing: unsaved values are dropped by reading the settings file again.
    void FormHide();

    // A click on the hidden area over "Общие настройки".
    void TestAreaClick();
    int clicks() const { return clicks_; }

    // "1.02.03": the program's version and sub-version.
    static QString VersionText();
    static QString AutorunCaption();

private:
    // The numbers of the fields, checked.
    struct Numbers
    {
        int port = 0;
        int mailInterval = 1;
        int graphInterval = 0;
        int graphDays = 0;
        int mqttPort = 0;
    };
    // Checks the fields; the text to show for the first one refused, or empty.
    QString ReadNumbers(Numbers &n) const;
    void TakeForm(const Numbers &n, bool withDaysKept);

    Program &p_;
    int clicks_ = 0;
    // The name the start-at-log-on entry was made under, to remove it when the name changes.
    QString shownName_;
};

// "Параметры" of the service menu and of the unit window's menu.
void MainParClick(Program &program);

} // namespace kvu
