/*
 * Runs the options window over a plain form model: showing copies the settings into the form, and
 * the buttons read the form back. ReadNumbers checks every numeric field before TakeForm copies
 * anything, so a refused value changes no setting. OK then asks about shortening trend storage,
 * updates the autorun entry, saves the settings file and restarts the MQTT bridge when its
 * settings changed. Send and trust-certificate take the form into memory without saving, and
 * hiding the window rereads the file over such values. Passwords appear as a mask, and a field
 * still holding the mask keeps the stored password.
 */
#include "app/ProgramOptions.h"

#include "app/Program.h"
#include "core/Constants.h"
#include "core/Error.h"
#include "core/ZSub.h"
#include "mail/MailQueue.h"
#include "mail/MailSettings.h"
#include "mqtt/MqttBridge.h"
#include "mqtt/MqttSettings.h"
#include "trend/TrendRecorder.h"
#include "trend/TrendStore.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace kvu {

// Shown in place of a stored password; a password field still equal to it leaves the password
// unchanged when the form is taken.
const QString ProgramOptions::PassMask = u"*****"_s;

namespace {

constexpr int kMaxPort = 65535;

bool allDigits(const QString &text)
{
    // An empty string passes, so callers test for emptiness themselves.
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// A whole number of the trend fields: empty gives the default, anything else is held to 1..max.
int trendNumber(const QString &text, int fallback, int max, bool zeroIsFallback = false)
{
    // With a maximum M: "" gives the fallback, "12a" gives -1 (refused), ten digits give M,
    // anything above M gives M, and "0" gives 1 or, for the days kept, the fallback.
    if (text.isEmpty())
        return fallback;
    if (!allDigits(text))
        return -1;
    // More digits than an int holds is simply too much.
    if (text.size() > 9)
        return max;
    // For the days kept, 0 means the default in the settings file too; storing it as 1 would throw
    // away nearly all recorded values at the next start.
    const int value = text.toInt();
    return value == 0 && zeroIsFallback ? fallback : std::clamp(value, 1, max);
}

} // namespace

void ProgramOptions::FormShow()
{
    // The hidden test toggle's click count restarts, and the current name is remembered for the
    // autorun entry.
    clicks_ = 0;
    shownName_ = p_.s.ProgramName;
    ShowProgParam();
    form.Label24 = p_.s.IsTest > 0;
}

void ProgramOptions::ShowProgParam()
{
    const Settings &s = p_.s;
    // A stored index outside 0..kMailPresetOther selects no list entry.
    form.CB_ListServer = s.iMailServer >= 0 && s.iMailServer <= kMailPresetOther ? s.iMailServer : -1;
    // ShowServer also writes the list index back into the settings.
    ShowServer();

    form.CB_Autorun = s.IsAutorun;
    form.CB_Tray = s.IsTrayMinimize;
    form.CB_Sync = s.IsSyncroTime;
    form.CB_Sound = s.IsSound;
    form.CB_EMail = s.IsMailActive;
    form.CB_StartStop = s.IsSendMailStartStop;
    form.CB_Reboot = s.IsSendMailReboot;
    form.CB_Conn = s.IsSendMailConnErr;
    form.CB_ErrAHU = s.IsSendMailAHUErr;
    form.CB_SaveGraph = s.IsSaveGraph;
    // The interval and days shown are the recorder's effective values for the stored settings.
    form.Ed_IntervalGraph = QString::number(TrendRecorder::intervalMinutes(s.IntervalRecGraph));
    form.Ed_DaysGraph = QString::number(TrendRecorder::daysKept(s.MaxNDayGraph));

    form.Ed_Time = QString::number(s.MailSendInterval);
    form.Ed_Inbox = s.MailRecivAddr;
    form.Ed_Outbox = s.MailSenderAddr;
    form.Ed_Login = s.MailLogin;
    // An empty password shows an empty field; any other password shows only the mask.
    form.Ed_Pass = s.MailPass.isEmpty() ? QString() : PassMask;
    form.Ed_Name = s.ProgramName;

    form.CB_MQTT = s.IsMQTT;
    form.Ed_MQTTHost = s.MQTTHost;
    form.Ed_MQTTPort = QString::number(s.MQTTPort);
    form.CB_MQTTTLS = s.MQTTTLS;
    form.Ed_MQTTCAFile = s.MQTTCAFile;
    form.Ed_MQTTUser = s.MQTTUser;
    form.Ed_MQTTPass = s.MQTTPass.isEmpty() ? QString() : PassMask;
    form.Ed_MQTTClientId = s.MQTTClientId;
    form.Ed_MQTTBaseTopic = s.MQTTBaseTopic;
    form.CB_MQTTDiscovery = s.MQTTDiscovery;
    form.Ed_MQTTPrefix = s.MQTTDiscoveryPrefix;
    form.CB_MQTTCommands = s.MQTTCommands;

    SetCBMail();
    CheckDiskSizeForProgParam();
    ShowCertOffer();
}

void ProgramOptions::ShowServer()
{
    Settings &s = p_.s;
    const int entry = form.CB_ListServer;
    s.iMailServer = entry;
    // Preset entries show their fixed host and port. The kMailPresetOther entry, or no entry,
    // shows the stored server, with an empty port when that port is not positive.
    if (entry >= 0 && entry < kMailPresetOther) {
        const MailPreset &preset = MailPresets[std::size_t(entry)];
        form.Ed_Server = preset.host;
        form.Ed_Port = QString::number(preset.port);
    } else {
        form.Ed_Server = s.MailServer;
        form.Ed_Port = s.MailPort > 0 ? QString::number(s.MailPort) : QString();
    }
}

void ProgramOptions::ListServerChange(int index)
{
    form.CB_ListServer = index >= 0 && index <= kMailPresetOther ? index : -1;
    ShowServer();
    // The password field is left empty rather than masked, so unless a new password is typed,
    // taking the form stores an empty one.
    form.Ed_Outbox.clear();
    form.Ed_Login.clear();
    form.Ed_Pass.clear();
}

void ProgramOptions::SetCBMail()
{
    form.noticesEnabled = form.CB_EMail;
}

void ProgramOptions::CheckDiskSizeForProgParam()
{
    // Disk space is checked silently and only while history is saved; otherwise the warning label
    // is hidden.
    if (p_.s.IsSaveHistory) {
        p_.u.IsGoodDiskSpace = p_.CheckDiskSize(false);
        form.L_HistMsg = !p_.u.IsGoodDiskSpace;
    } else {
        form.L_HistMsg = false;
    }
}

QString ProgramOptions::ReadNumbers(Numbers &n) const
{
    // An empty mail port leaves n.port as Numbers gives it. Otherwise only digits up to 65535
    // pass, so 0 is allowed and "99999" is refused; a string too long for an int fails toInt.
    if (!form.Ed_Port.isEmpty()) {
        bool ok = allDigits(form.Ed_Port);
        n.port = ok ? form.Ed_Port.toInt(&ok) : 0;
        if (!ok || n.port > kMaxPort) {
            return u"Неверный номер порта \"%1\": порт сервера — целое число от 0 до %2"_s.arg(form.Ed_Port)
                .arg(kMaxPort);
        }
    }
    // Any whole number of minutes passes; an empty field leaves the Numbers default.
    if (!form.Ed_Time.isEmpty()) {
        bool ok = allDigits(form.Ed_Time);
        n.mailInterval = ok ? form.Ed_Time.toInt(&ok) : 0;
        if (!ok)
            return u"Неверный интервал отправки писем \"%1\": нужно целое число минут"_s.arg(form.Ed_Time);
    }
    {
        // Unlike the mail port, the MQTT port must be present and within 1..65535.
        bool ok = allDigits(form.Ed_MQTTPort) && !form.Ed_MQTTPort.isEmpty();
        n.mqttPort = ok ? form.Ed_MQTTPort.toInt(&ok) : 0;
        if (!ok || n.mqttPort < 1 || n.mqttPort > kMaxPort)
            return u"Неверный номер порта MQTT \"%1\": порт брокера — целое число от 1 до %2"_s
                .arg(form.Ed_MQTTPort)
                .arg(kMaxPort);
    }
    n.graphInterval = trendNumber(form.Ed_IntervalGraph, TrendRecorder::kDefaultIntervalMin,
                                  TrendRecorder::kMaxIntervalMin);
    // trendNumber gives -1 only for text that is not all digits.
    if (n.graphInterval < 0)
        return u"Неверный интервал записи графиков \"%1\": нужно целое число минут"_s.arg(
            form.Ed_IntervalGraph);
    // For the days kept, 0 means the recorder's default.
    n.graphDays =
        trendNumber(form.Ed_DaysGraph, TrendRecorder::kDefaultDaysKept, TrendRecorder::kMaxDaysKept, true);
    if (n.graphDays < 0)
        return u"Неверный срок хранения графиков \"%1\": нужно целое число дней"_s.arg(form.Ed_DaysGraph);
    return QString();
}

QString ProgramOptions::CopyDataFromForm(bool withDaysKept)
{
    // Every field is checked first so that a refused value leaves every setting as it was.
    Numbers n;
    if (QString problem = ReadNumbers(n); !problem.isEmpty())
        return problem;
    TakeForm(n, withDaysKept);
    return QString();
}

void ProgramOptions::TakeForm(const Numbers &n, bool withDaysKept)
{
    // The certificate check below must run before MailServer and MailPort are overwritten further
    // down; it ignores letter case and surrounding blanks of the host.
    Settings &s = p_.s;
    // The remembered certificate belongs to one server and port; another server starts afresh.
    if (form.Ed_Server.trimmed().compare(s.MailServer.trimmed(), Qt::CaseInsensitive) != 0 ||
        n.port != s.MailPort)
        s.MailCertPin.clear();
    s.IsSaveGraph = form.CB_SaveGraph;
    s.IntervalRecGraph = n.graphInterval;
    // The days kept change only through OK, which first asks about deleting older records.
    if (withDaysKept)
        s.MaxNDayGraph = n.graphDays;
    s.MailRecivAddr = form.Ed_Inbox;
    s.MailLogin = form.Ed_Login;
    s.MailServer = form.Ed_Server;
    if (form.Ed_Pass != PassMask)
        s.MailPass = form.Ed_Pass;
    s.MailSenderAddr = form.Ed_Outbox;
    s.IsAutorun = form.CB_Autorun;
    s.IsSyncroTime = form.CB_Sync;
    s.IsSound = form.CB_Sound;
    s.IsTrayMinimize = form.CB_Tray;
    s.iMailServer = form.CB_ListServer;
    s.IsMailActive = form.CB_EMail;
    s.IsSendMailStartStop = form.CB_StartStop;
    s.IsSendMailConnErr = form.CB_Conn;
    s.IsSendMailAHUErr = form.CB_ErrAHU;
    s.IsSendMailReboot = form.CB_Reboot;
    s.MailPort = n.port;
    s.MailSendInterval = n.mailInterval;
    s.ProgramName = form.Ed_Name;
    s.MQTTPort = n.mqttPort;
    // The port was already checked in ReadNumbers, so MqttFromForm's own check passes here.
    MqttFromForm(s);
}

QString ProgramOptions::MqttFromForm(Settings &s) const
{
    // Returns before changing any field when the port is bad, so a refused port leaves s as it
    // was.
    bool ok = allDigits(form.Ed_MQTTPort) && !form.Ed_MQTTPort.isEmpty();
    const int port = ok ? form.Ed_MQTTPort.toInt(&ok) : 0;
    if (!ok || port < 1 || port > kMaxPort)
        return u"Неверный номер порта MQTT \"%1\": порт брокера — целое число от 1 до %2"_s
            .arg(form.Ed_MQTTPort)
            .arg(kMaxPort);
    s.MQTTPort = port;
    s.IsMQTT = form.CB_MQTT;
    // Text fields are trimmed; the password is taken as typed.
    s.MQTTHost = form.Ed_MQTTHost.trimmed();
    s.MQTTTLS = form.CB_MQTTTLS;
    s.MQTTCAFile = form.Ed_MQTTCAFile.trimmed();
    s.MQTTUser = form.Ed_MQTTUser.trimmed();
    if (form.Ed_MQTTPass != PassMask)
        s.MQTTPass = form.Ed_MQTTPass;
    s.MQTTClientId = form.Ed_MQTTClientId.trimmed();
    s.MQTTBaseTopic = form.Ed_MQTTBaseTopic.trimmed();
    s.MQTTDiscovery = form.CB_MQTTDiscovery;
    s.MQTTDiscoveryPrefix = form.Ed_MQTTPrefix.trimmed();
    s.MQTTCommands = form.CB_MQTTCommands;
    return QString();
}

OptionsOutcome ProgramOptions::Bt_SendClick()
{
    // The days kept are not taken, because this path asks no question about deleting records.
    if (QString problem = CopyDataFromForm(false); !problem.isEmpty())
        return {false, problem};
    // The form is now in memory only; the file is not written here. TestMailData reports its own
    // failure, and the test mail goes out only when it passes.
    if (p_.TestMailData(true)) {
        p_.s.IsMailDataGood = true;
        p_.mail().SendTestEmail();
    }
    return {};
}

void ProgramOptions::ShowCertOffer()
{
    form.certOffer.clear();
    bool ok = false;
    // A port field that is not a number shows no offer.
    const int port = form.Ed_Port.toInt(&ok);
    if (!ok)
        return;
    if (const auto offer = p_.mail().offeredCertificate(form.Ed_Server, port))
        form.certOffer = FingerprintText(offer->sha256);
}

OptionsOutcome ProgramOptions::Bt_TrustCertClick()
{
    if (QString problem = CopyDataFromForm(false); !problem.isEmpty())
        return {false, problem};
    // Uses the server and port just taken from the form; refused when no certificate has been
    // offered for them.
    if (!p_.mail().trustOfferedCertificate(p_.s.MailServer, p_.s.MailPort))
        return {false,
                u"Новый сертификат сервера %1:%2 не получен: отправьте тестовое письмо"_s.arg(p_.s.MailServer)
                    .arg(p_.s.MailPort)};
    ShowCertOffer();
    return {};
}

QString ProgramOptions::DaysKeptQuestion(int newDays)
{
    // Only a period shorter than the present effective one can delete anything.
    if (newDays >= TrendRecorder::daysKept(p_.s.MaxNDayGraph))
        return QString();
    // No file, or one the store refuses, has nothing the recorder would delete; the store is not
    // asked to make a file that does not exist.
    TrendRecorder &trend = p_.trend();
    if (!QFileInfo::exists(trend.filePath()))
        return QString();
    TrendStore &db = trend.store();
    if (!db.isOpen() && !db.open())
        return QString();
    // The cut-off is now minus newDays whole days: for 7 days that is 604800000 ms back.
    // daysBefore gives the number of days of records before it.
    const qint64 beforeMs = p_.clock().now().toMSecsSinceEpoch() - qint64(newDays) * 24 * 60 * 60 * 1000;
    const int days = db.daysBefore(beforeMs);
    if (days <= 0)
        return QString();
    return u"Срок хранения графиков сокращается до %1 дн. Записанные значения старше %1 дн. будут удалены: "
           u"это записи за %2 дн.\n\nПродолжить?"_s.arg(newDays)
               .arg(days);
}

OptionsOutcome ProgramOptions::Bt_OKClick(const Confirm &confirm)
{
    Numbers n;
    if (QString problem = ReadNumbers(n); !problem.isEmpty())
        return {false, problem};
    // Asked before anything is taken: Cancel leaves the settings, in memory and in the file, as they were.
    // The bridge's fields are checked like the mail fields, before anything is taken.
    {
        // The MQTT fields are checked on a copy, so a refusal leaves the real settings untouched.
        Settings mqtt = p_.s;
        MqttFromForm(mqtt);
        if (const QString problem = TestMqttData(mqtt); !problem.isEmpty())
            return {false, problem};
    }
    if (const QString question = DaysKeptQuestion(n.graphDays); !question.isEmpty()) {
        // A missing confirm function counts as Cancel.
        if (!confirm || !confirm(question))
            return {};
    }
    // The settings before the change are kept to decide afterwards whether the bridge must be
    // reapplied.
    const Settings before = p_.s;
    TakeForm(n, true);

    // The data folder is passed on only when it is not the program's own folder, where the program
    // looks by default.
    const QString programDir = QFileInfo(p_.ProgramPath).absolutePath();
    // Folders are compared as directories, so different spellings of the same path count as one
    // folder.
    const bool ownFolder = !p_.ProgramPath.isEmpty() && QDir(programDir) == QDir(p_.ProgramDir);
    const QString dataDir = ownFolder ? QString() : p_.ProgramDir;
    try {
        // The entry is named after the program; under a new name the old entry would stay behind.
        if (shownName_ != p_.s.ProgramName)
            Autorun(false, shownName_, p_.ProgramPath, dataDir);
        Autorun(p_.s.IsAutorun, p_.s.ProgramName, p_.ProgramPath, dataDir);
    } catch (const Error &e) {
        return {false, e.text()};
    }
    shownName_ = p_.s.ProgramName;
    // A failed save has already been reported by SaveDataToIniFile, and the bridge is left alone.
    if (!p_.SaveDataToIniFile())
        return {};
    // The bridge starts, stops or reconnects with what was saved.
    if (!SameMqttSettings(before, p_.s) || p_.s.IsMQTT != p_.mqtt().running())
        p_.mqtt().applySettings();
    return {true, {}};
}

void ProgramOptions::FormHide()
{
    p_.ReadDataFromIniFile();
}

void ProgramOptions::TestAreaClick()
{
    // Every ClicksToToggleTest-th click flips test mode; switching it on also opens the diagnostic
    // window.
    if (++clicks_ < ClicksToToggleTest)
        return;
    clicks_ = 0;
    if (p_.s.IsTest != 0) {
        p_.s.IsTest = 0;
        form.Label24 = false;
    } else {
        p_.s.IsTest = 1;
        form.Label24 = true;
        if (ProgramView *v = p_.view())
            v->showDiagnosticWindow();
        p_.IsTestFormReady = true;
    }
    // The new value is written only when a settings file is open.
    if (IniFile *ini = p_.iniFile())
        p_.tryWrite([&] { ini->WriteInteger(u"General", u"IsTest", p_.s.IsTest); });
}

QString ProgramOptions::VersionText()
{
    // VerProg 312 with SubVerProg 5 gives "3.12.05".
    return u"%1.%2.%3"_s.arg(VerProg / 100)
        .arg(VerProg % 100, 2, 10, QLatin1Char('0'))
        .arg(SubVerProg, 2, 10, QLatin1Char('0'));
}

QString ProgramOptions::AutorunCaption()
{
#ifdef Q_OS_WIN
    return u"Запускать программу при старте Windows"_s;
#else
    return u"Запускать программу при входе в систему"_s;
#endif
}

void MainParClick(Program &program)
{
    if (ProgramView *v = program.view())
        v->openOptions();
}

} // namespace kvu
