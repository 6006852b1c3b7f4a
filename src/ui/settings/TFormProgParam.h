#pragma once

#include "app/ProgramOptions.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kvu {

class MqttProbe;
class Program;

// "Параметры программы": the program-wide options and the mail settings. Created once and reused;
// every showing fills the controls from the settings, every closing rereads the settings file.
class TFormProgParam : public QDialog
{
    Q_OBJECT
public:
    TFormProgParam(Program &program, QWidget *parent);

    // Shows the dialog modally; returns once it is closed.
    int run();
    const ProgramOptions &options() const { return options_; }

    QCheckBox *CB_Autorun = nullptr;
    QCheckBox *CB_Tray = nullptr;
    QCheckBox *CB_Sync = nullptr;
    QCheckBox *CB_Sound = nullptr;
    QCheckBox *CB_EMail = nullptr;
    QCheckBox *CB_StartStop = nullptr;
    QCheckBox *CB_Reboot = nullptr;
    QCheckBox *CB_Conn = nullptr;
    QCheckBox *CB_ErrAHU = nullptr;
    QCheckBox *CB_SaveGraph = nullptr;
    QLineEdit *Ed_IntervalGraph = nullptr;
    QLineEdit *Ed_DaysGraph = nullptr;
    QLineEdit *Ed_Time = nullptr;
    QLineEdit *Ed_Inbox = nullptr;
    QComboBox *CB_ListServer = nullptr;
    QLineEdit *Ed_Server = nullptr;
    QLineEdit *Ed_Port = nullptr;
    QLineEdit *Ed_Outbox = nullptr;
    QLineEdit *Ed_Login = nullptr;
    QLineEdit *Ed_Pass = nullptr;
    QLineEdit *Ed_Name = nullptr;
    QLabel *L_version = nullptr;
    QLabel *L_HistMsg = nullptr;
    QLabel *Label24 = nullptr;
    QPushButton *Bt_Send = nullptr;
    // Trusts the certificate a mail server presented in place of the remembered one.
    QPushButton *Bt_TrustCert = nullptr;
    QPushButton *Bt_Help = nullptr;
    QPushButton *Bt_OK = nullptr;
    QPushButton *Bt_Cancel = nullptr;
    // The bridge to the site's MQTT broker.
    QCheckBox *CB_MQTT = nullptr;
    QLineEdit *Ed_MQTTHost = nullptr;
    QLineEdit *Ed_MQTTPort = nullptr;
    QCheckBox *CB_MQTTTLS = nullptr;
    QLineEdit *Ed_MQTTCAFile = nullptr;
    QLineEdit *Ed_MQTTUser = nullptr;
    QLineEdit *Ed_MQTTPass = nullptr;
    QLineEdit *Ed_MQTTClientId = nullptr;
    QLineEdit *Ed_MQTTBaseTopic = nullptr;
    QCheckBox *CB_MQTTDiscovery = nullptr;
    QLineEdit *Ed_MQTTPrefix = nullptr;
    QCheckBox *CB_MQTTCommands = nullptr;
    QPushButton *Bt_MQTTCheck = nullptr;
    // The outcome of the last connection check.
    QLabel *L_MQTTCheck = nullptr;
    MqttProbe *mqttProbe = nullptr;
    // The hidden click area over "Общие настройки".
    QWidget *TestArea = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    // Controls from the form values and back.
    void showForm();
    void takeForm();
    void warn(const QString &text);
    void placeTestArea();
    // The trust button follows the refused certificate of the server and port in the fields.
    void showCertOffer();
    void showCertButton();
    void trustCertificate();
    QWidget *buildMqtt();
    void checkMqtt();
    // The bridge's fields matter only while it is on; the authority with TLS, the prefix with discovery.
    void enableMqttFields();

    Program &program_;
    ProgramOptions options_;
    QLabel *generalHeading_ = nullptr;
    // The trend interval and days fields with their labels, enabled while recording is on.
    QWidget *graphRow_ = nullptr;
};

} // namespace kvu
