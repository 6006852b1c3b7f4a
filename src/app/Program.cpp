/*
 * Builds and wires the program's subsystems and runs the main window's life. Start-up reads the
 * settings file and the unit table. Showing the window starts the MQTT bridge and reopens unit
 * windows. Closing stops the timer, the links and the bridge and writes the clean-exit marker. The
 * constructor creates the subsystems in dependency order, and they talk through signals: panel
 * replies go to the decoder, history lines to the event log and the bridge, and lost connections
 * to the mail queue. The poll cycle calls back through TickWork for per-unit events, the tray and
 * periodic work. FormClose does nothing unless FormCreate opened and read the settings file.
 */
#include "app/Program.h"

#include "app/ArchiveFile.h"
#include "app/MainRows.h"
#include "app/MqttCommands.h"
#include "app/SoloForms.h"
#include "core/Constants.h"
#include "core/Error.h"
#include "decode/Decoder.h"
#include "history/History.h"
#include "link/PanelLink.h"
#include "link/PollCycle.h"
#include "mail/MailQueue.h"
#include "mail/MailSettings.h"
#include "mqtt/MqttBridge.h"
#include "mqtt/MqttSettings.h"
#include "trend/EventLog.h"
#include "trend/TrendRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QNetworkInterface>

using namespace Qt::Literals::StringLiterals;

namespace kvu {

namespace {

// Section names of the settings file.
const QString General = u"General"_s;
const QString Options = u"Options"_s;
const QString Mail = u"Mail"_s;

// Per-unit key: Key("NameAHU", 3) gives "NameAHU3".
QString Key(const QString &name, int n)
{
    return name + QString::number(n);
}

} // namespace

Program::Program(Clock &clock, const QString &dataDir, QObject *parent)
    : ProgramState(clock, dataDir, parent), diskQuery_(QueryDiskSpace)
{
    // Without an application object, as in tests, the program path stays empty.
    ProgramPath = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    FullNameIniFile = ProgramDir + QLatin1StringView(kIniFileName);
    for (int r = 1; r <= nAHUOnPage; ++r)
        rows[std::size_t(r)] = DefaultRowView(r);
    // The link comes first because the poll cycle and the decoder take references to it. The trend
    // recorder precedes the event log, which works on the recorder's store. The commands exist
    // before the bridge that is given a pointer to them.
    link_ = std::make_unique<PanelLink>(*this);
    poll_ = std::make_unique<PollCycle>(*this, *link_, static_cast<TickWork &>(*this));
    decoder_ = std::make_unique<Decoder>(*this, *link_);
    history_ = std::make_unique<History>(*this);
    mail_ = std::make_unique<MailQueue>(*this);
    mainRows_ = std::make_unique<MainRows>(*this);
    soloForms_ = std::make_unique<SoloForms>(*this);
    trend_ = std::make_unique<TrendRecorder>(*this);
    events_ = std::make_unique<EventLog>(trend_->store());
    // The event table keeps every line beyond the history list's bound.
    connect(
        this, &ProgramState::historyLineAdded, events_.get(),
        [this](int, int, const QString &, const QDateTime &, const QString &line) { events_->add(line); });
    connect(events_.get(), &EventLog::notice, this, &ProgramState::ShowErrorMsg);
    mqttCommands_ = std::make_unique<MqttCommands>(*this);
    mqtt_ = std::make_unique<MqttBridge>(*this, mqttCommands_.get());
    connect(this, &ProgramState::historyLineAdded, mqtt_.get(), &MqttBridge::historyLine);
    connect(this, &ProgramState::requestAcknowledged, mqtt_.get(), &MqttBridge::commandAcknowledged);
    // A lost connection is mailed only when both that notice kind and mail as a whole are enabled.
    connect(link_.get(), &PanelLink::connectionLossReported, this, [this](int n, int TypeLost) {
        if (s.IsSendMailConnErr && s.IsMailActive)
            mail_->GenMsgLostConn(n, TypeLost);
    });
    // Every panel reply is handed to the decoder together with its unit number.
    connect(link_.get(), &PanelLink::replyReceived, this,
            [this](int n, const QString &reply) { decoder_->ParsData(n, reply); });
    Timer1.setInterval(Timer1IntervalMs);
    // A failure inside a tick (a history file the disk refuses) ends that tick only; the operator is
    // told as by the top-level error report, and the next tick runs as usual.
    connect(&Timer1, &QTimer::timeout, this, [this] {
        try {
            poll_->Timer1Timer();
        } catch (const Error &e) {
            if (ProgramView *v = view())
                v->reportError(e.text());
        }
    });
}

Program::~Program()
{
    // The bridge goes first: its commands act on the rest.
    mqtt_.reset();
}

void Program::ShowStatus(int n, const StatusExtras &extras)
{
    // Extras are kept only for slots 1..kWindowSlots-1, so a unit window opened between replies
    // can draw them; the row is drawn whatever n is.
    if (n >= 1 && n < kWindowSlots)
        soloExtras[std::size_t(n)] = extras;
    ShowStatusInRow(*this, n);
    if (SoloShown(n))
        ShowStatusInSolo(*this, n, extras);
    ProgramState::ShowStatus(n, extras);
    // The bridge is told last, after the row, the unit window and the base state have taken the
    // new status.
    mqtt_->unitChanged(n);
}

void Program::ShowLoss(int n, int TypeLost)
{
    ShowLossInRow(*this, n, TypeLost);
    if (SoloShown(n))
        ShowLossInSolo(*this, n, TypeLost);
    ProgramState::ShowLoss(n, TypeLost);
    mqtt_->unitChanged(n);
}

bool Program::OpenUnitWindow(int n)
{
    if (!view())
        return false;
    // The window's contents are drawn from the present state before the view opens it.
    ShowPresentInSolo(*this, n);
    return view()->openUnitWindow(n);
}

// Alarm notices and history lines of unit n; they compare with the previous tick's copies, so they run
// before the copies are renewed.
void Program::unitEvents(int n)
{
    // Alarm mail needs both the unit-error setting and mail as a whole enabled.
    if (s.IsSendMailAHUErr && s.IsMailActive)
        mail_->TickUnit(n);
    history_->GenHistoryMsg(n);
}

void Program::trayTick()
{
    mainRows_->TrayTick();
}

// Mailing the notice queue when it is due, the periodic history save, and trend recording.
void Program::periodicWork()
{
    mail_->TickMail();
    history_->TickSave();
    trend_->tick();
    // Event-table upkeep gets the current time in milliseconds and the days-kept setting.
    events_->tick(clock().now().toMSecsSinceEpoch(), s.MaxNDayGraph);
    mqtt_->tick();
}

void Program::FormCreate()
{
    // Start-up counters and the start time are reset before anything is read.
    u.TimerCounter = TimerCounterStart;
    IsTestFormReady = false;
    StartTD = clock().now();

    // The local address and the screen size are found before the settings file is opened.
    DetermineMyIP();
    CheckDispRes();

    // The data folder is created if missing, so the settings file can be written there.
    QDir().mkpath(ProgramDir);
    IniFile_ = std::make_unique<IniFile>(FullNameIniFile);
    // Without its settings the run would start as a first run and its first write would wipe every
    // address and password: nothing more happens, and the caller ends the program.
    settingsReadError = IniFile_->readFailure();
    if (!settingsReadError.isEmpty())
        return;

    // Version, protocol and the time of this start are stamped into General on every run.
    tryWrite([&] {
        IniFile_->WriteInteger(General, u"Version", VerProg);
        IniFile_->WriteInteger(General, u"SubVerProg", SubVerProg);
        IniFile_->WriteInteger(General, u"ProtVers", ProtVers);
        IniFile_->WriteDateTime(General, u"LastRun", StartTD);
    });
    // IsTest is written straight back, so the key is in the file even after a first run.
    s.IsTest = IniFile_->ReadInteger(General, u"IsTest", 0);
    tryWrite([&] { IniFile_->WriteInteger(General, u"IsTest", s.IsTest); });

    ReadAHUParamFromIniFile();

    // IsRun is written true at start and false at a clean close; finding it still true means the
    // previous run ended without closing.
    IsRunAfterReboot = IniFile_->ReadBool(General, u"IsRun", false);
    StartedAfterCrash = IsRunAfterReboot;

    // The reboot notice and the start notice exclude each other: a run after an unclean end
    // reports the reboot, any other run reports a start.
    if (s.IsMailActive) {
        if (IsRunAfterReboot && s.IsSendMailReboot)
            mail_->GenMsgReboot();
        if (!IsRunAfterReboot && s.IsSendMailStartStop)
            mail_->GenMsgStartStop(true);
    }

    // The running marker is set only after the previous run's marker has been read.
    tryWrite([&] { IniFile_->WriteBool(General, u"IsRun", true); });

    // A first run, with no unit having a complete address, starts in service mode.
    u.IsServiceMode = IsFirstRun;
    u.IsShowIcoAlert = false;

    u.DHeightForm = 63;
    u.FullHeightForm = 728;
    mainRows_->ShowServiceMode();
    // The main window is placed only when there is more than one unit. A saved position is used
    // when both coordinates are positive; otherwise the window is centred and that position is
    // kept in LeftForm and TopForm.
    if (u.LeftForm > 0 && u.TopForm > 0 && u.nAHU > 1) {
        if (view())
            view()->moveMainWindow(QPoint(u.LeftForm, u.TopForm));
    } else if (u.nAHU > 1 && view()) {
        const QPoint p = view()->centreMainWindow();
        u.LeftForm = p.x();
        u.TopForm = p.y();
    }

    // The flag is set in every case, but low disk space is reported to the operator only when
    // history or trends are saved.
    u.IsGoodDiskSpace = CheckDiskSize(s.IsSaveHistory || s.IsSaveGraph);
    // Saves that broke off (a crash, a power cut) leave their temporary files in the archive folder.
    ArchiveFile::RemoveLeftovers(ProgramDir + QLatin1StringView(kArchDirName));

    // History file names are set before loading, and both happen before the event table's import
    // reads the history folder.
    history_->SetHistFileNames();
    history_->LoadHistFiles();
    // The event table is kept whether or not trends are recorded; at its first start it takes in what
    // the history files hold.
    if (events_->open()) {
        if (events_->importNeeded())
            events_->startImport(history_->FullNameHistDir);
    } else {
        ShowErrorMsg(u"Журнал событий не открыт (%1): %2"_s.arg(trend_->filePath(), events_->lastError()));
        // A damaged file is set aside at the first tick; the import then goes into the new one.
        if (trend_->store().damaged())
            events_->startImport(history_->FullNameHistDir);
    }
    // Code 502 marks a start after an unclean end, 501 a normal start.
    if (IsRunAfterReboot)
        history_->ComposeHistoryMsg(0, 502, u"Перезагр. прогр."_s, false);
    else
        history_->ComposeHistoryMsg(0, 501, u"Старт прогр."_s, false);

    // Cleared once start-up has used it; StartedAfterCrash keeps the fact.
    IsRunAfterReboot = false;
}

void Program::ReadAHUParamFromIniFile()
{
    IniFile &ini = *IniFile_;
    // The program's own editing keeps the count within 1..5; a hand-edited value is taken at the
    // nearest bound so that every loop over the units stays inside the table.
    u.nAHU = std::clamp(ini.ReadInteger(Options, u"nAHU", MaxnAHU), 1, MaxnAHU);
    u.LeftForm = ini.ReadInteger(Options, u"LeftForm", -1);
    u.TopForm = ini.ReadInteger(Options, u"TopForm", -1);

    // Window positions and visibility are read only for the page's units; -1 means no saved
    // position.
    for (int n = 1; n <= nAHUOnPage; ++n) {
        u.LeftSoloForm[n] = ini.ReadInteger(Options, Key(u"LeftSoloForm"_s, n), -1);
        u.TopSoloForm[n] = ini.ReadInteger(Options, Key(u"TopSoloForm"_s, n), -1);
        u.IsShowSolo[n] = ini.ReadBool(Options, Key(u"IsShowSolo"_s, n), false);
    }

    // General settings are read between the window keys and the unit table.
    ReadDataFromIniFile();

    // IsFirstRun stays true until some unit has all four octets within 0..255.
    IsFirstRun = true;
    int shown = 0;
    // A default 86400 days in the past, for send times missing from the file.
    const QDateTime longAgo = clock().now().addDays(-86400);
    // The loop covers every slot up to MaxnAHU, not only the nAHU in use, so units beyond the
    // count also get their stored names and addresses.
    for (int n = 1; n <= MaxnAHU; ++n) {
        u.NameAHU[n] = ini.ReadString(Options, Key(u"NameAHU"_s, n), u"-"_s);

        bool complete = true;
        for (int k = 1; k <= 4; ++k) {
            const int v = ini.ReadInteger(Options, u"IPInt%1_%2"_s.arg(k).arg(n), -1);
            u.IPInt[n][k] = v;
            // An octet above 255 cannot be connected to either: such an address counts as not set.
            if (v < 0 || v > 255)
                complete = false;
        }
        u.IsCorrectIP[n] = complete;
        if (complete)
            IsFirstRun = false;

        // Reset before reading, so a missing key leaves no earlier password behind.
        u.PassPNL[n] = 0;
        if (const auto stored = ini.ReadRaw(Options, Key(u"PassPNL"_s, n))) {
            // A damaged value gives no password for this unit; the rest of the file is still read.
            try {
                bool ok = false;
                // The decoded text must be a whole number; anything else leaves 0.
                const int pass = DecodePass(*stored).trimmed().toInt(&ok);
                u.PassPNL[n] = ok ? pass : 0;
            } catch (const ConvertError &) {
                u.PassPNL[n] = 0;
            }
        }

        u.IsShowAHU[n] = ini.ReadBool(Options, Key(u"IsShowAHU"_s, n), true);
        // Shown units are numbered in order, hidden ones get -1, and slot 0 holds the count. With
        // unit 2 hidden among three units, ShowNumber becomes 1, -1, 2 and ShowNumber[0] is 2.
        if (u.IsShowAHU[n])
            u.ShowNumber[n] = ++shown;
        else
            u.ShowNumber[n] = -1;

        u.iNumMS[n] = ini.ReadInteger(Options, Key(u"iNumMS"_s, n), 0);
        u.LastSendFWTD[n] = ini.ReadDateTime(Mail, Key(u"LastSendFWTD"_s, n), longAgo);
    }
    u.ShowNumber[0] = shown;
}

void Program::ReadDataFromIniFile()
{
    IniFile &ini = *IniFile_;
    // The same far-past default as in ReadAHUParamFromIniFile, for missing send times.
    const QDateTime longAgo = clock().now().addDays(-86400);
    // A ConvertError stops reading at the failing key. Settings after that key keep their previous
    // values, and the operator is told.
    try {
        s.ProgramName = ini.ReadString(General, u"ProgramName", u"Klimavox KVU"_s);
        s.IsSyncroTime = ini.ReadBool(Options, u"IsSyncroTime", true);
        s.IsSound = ini.ReadBool(Options, u"IsSound", true);
        s.IsTrayMinimize = ini.ReadBool(Options, u"IsTrayMinimize", true);
        s.IsAutorun = ini.ReadBool(Options, u"IsAutorun", false);
        s.iMailServer = ini.ReadInteger(Mail, u"iMailServer", kDefaultMailServerIndex);
        s.MaxLenStringList = ini.ReadInteger(Options, u"MaxLenStringList", 2000);
        s.IsSaveHistory = ini.ReadBool(Options, u"IsSaveHistory", true);
        s.MaxNDayGraph = ini.ReadInteger(Options, u"MaxNDayGraph", 30);
        s.IntervalRecGraph = ini.ReadInteger(Options, u"IntervalRecGraph", 2);
        s.IsSaveGraph = ini.ReadBool(Options, u"IsSaveGraph", false);
        s.MailServer = ini.ReadString(Mail, u"MailServer", DefaultMailServer());
        s.MailPort = ini.ReadInteger(Mail, u"iMailPort", kDefaultMailPort);
        // A stored mail password is decoded; without the key the default password is used.
        if (const auto stored = ini.ReadRaw(Mail, u"MailPass"))
            s.MailPass = DecodePass(*stored);
        else
            s.MailPass = DefaultMailPass();
        s.MailSenderAddr = ini.ReadString(Mail, u"MailSenderAddr", DefaultMailAddress());
        s.MailLogin = ini.ReadString(Mail, u"MailLogin", DefaultMailAddress());
        s.MailRecivAddr = ini.ReadString(Mail, u"MailRecivAddr", QString());
        // Checked without a message, against the server, port, password and addresses read just
        // above.
        s.IsMailDataGood = TestMailData(false);
        s.IsSendMailStartStop = ini.ReadBool(Mail, u"IsSendMailStartStop", false);
        s.IsSendMailConnErr = ini.ReadBool(Mail, u"IsSendMailConnErr", false);
        s.IsSendMailAHUErr = ini.ReadBool(Mail, u"IsSendMailAHUErr", false);
        s.IsSendMailReboot = ini.ReadBool(Mail, u"IsSendMailReboot", false);
        s.IsMailActive = ini.ReadBool(Mail, u"IsMailActive", false);
        s.MailSendInterval = ini.ReadInteger(Mail, u"MailSendInterval", 15);
        s.LastSendTD = ini.ReadDateTime(Mail, u"LastSendTD", longAgo);
        s.MsgTDBeg = ini.ReadDateTime(Mail, u"MsgTDBeg", longAgo);
        s.MsgTDEnd = ini.ReadDateTime(Mail, u"MsgTDEnd", longAgo);
        s.MailCertPin = ini.ReadString(Mail, u"MailCertPin", QString());
        // MQTT settings are read last, under the same error handling.
        ReadMqttSettings(ini, s);
    } catch (const ConvertError &e) {
        ShowErrorMsg(u"Ошибка при чтении INI файла: "_s + e.text());
    }
}

bool Program::SaveDataToIniFile()
{
    // Only general, mail and MQTT settings are written here; unit addresses, passwords and window
    // positions are not part of this save.
    IniFile &ini = *IniFile_;
    try {
        ini.WriteString(General, u"ProgramName", s.ProgramName);
        ini.WriteBool(Options, u"IsSyncroTime", s.IsSyncroTime);
        ini.WriteBool(Options, u"IsSound", s.IsSound);
        ini.WriteBool(Options, u"IsTrayMinimize", s.IsTrayMinimize);
        ini.WriteBool(Options, u"IsAutorun", s.IsAutorun);
        ini.WriteInteger(Mail, u"iMailServer", s.iMailServer);
        ini.WriteInteger(Mail, u"iMailPort", s.MailPort);
        ini.WriteInteger(Options, u"MaxLenStringList", s.MaxLenStringList);
        ini.WriteBool(Options, u"IsSaveHistory", s.IsSaveHistory);
        ini.WriteInteger(Options, u"MaxNDayGraph", s.MaxNDayGraph);
        ini.WriteInteger(Options, u"IntervalRecGraph", s.IntervalRecGraph);
        ini.WriteBool(Options, u"IsSaveGraph", s.IsSaveGraph);
        ini.WriteString(Mail, u"MailServer", s.MailServer);
        // The password is stored coded, in the form that DecodePass reads back.
        ini.WriteString(Mail, u"MailPass", CodePass(s.MailPass));
        ini.WriteString(Mail, u"MailSenderAddr", s.MailSenderAddr);
        ini.WriteString(Mail, u"MailLogin", s.MailLogin);
        ini.WriteString(Mail, u"MailRecivAddr", s.MailRecivAddr);
        ini.WriteBool(Mail, u"IsSendMailStartStop", s.IsSendMailStartStop);
        ini.WriteBool(Mail, u"IsSendMailConnErr", s.IsSendMailConnErr);
        ini.WriteBool(Mail, u"IsSendMailAHUErr", s.IsSendMailAHUErr);
        ini.WriteBool(Mail, u"IsSendMailReboot", s.IsSendMailReboot);
        ini.WriteBool(Mail, u"IsMailActive", s.IsMailActive);
        ini.WriteInteger(Mail, u"MailSendInterval", s.MailSendInterval);
        ini.WriteString(Mail, u"MailCertPin", s.MailCertPin);
        WriteMqttSettings(ini, s);
    } catch (const Error &e) {
        ShowErrorMsg(u"Ошибка при записи INI файла: "_s + e.text());
        return false;
    }
    return true;
}

void Program::FormShow()
{
    // The diagnostic window opens only in test mode and outside service mode.
    if (s.IsTest != 0 && !u.IsServiceMode) {
        if (view())
            view()->showDiagnosticWindow();
        IsTestFormReady = true;
    }
    if (view())
        view()->restoreMainWindow();
    // Per-unit connection counters and flags start afresh for slots 1..30 each time the window is
    // shown.
    for (int n = 1; n <= 30; ++n) {
        u.iNotConnCnt[n] = 0;
        u.IsSocketFatalError[n] = false;
        u.iTCPGoodRun[n] = -1;
        u.IsReqVAVPar[n] = false;
        u.iZoneRead[n] = 1;
        u.IsNewErrorAHU[n] = false;
        u.iCntNewError[n] = 0;
        u.IsScIcoReady[n] = false;
        u.IsRegZoneVAVAHU[n] = true;
    }
    // The bridge starts with the poll: its first states follow the links coming up.
    mqtt_->applySettings();
    // Remembered unit windows are reopened only with two or more units, and only for the page's
    // units.
    if (u.nAHU >= 2 && view()) {
        for (int n = 1; n <= nAHUOnPage && n <= u.nAHU; ++n) {
            if (u.IsShowSolo[n])
                OpenUnitWindow(n);
        }
    }
}

void Program::FormPaint()
{
    // The unit window stands in for the main window; without one the main window stays.
    if (u.nAHU == 1 && !u.IsMinimizeFor1AHU)
        soloForms_->ShowSingleUnit();
}

void Program::FormClose()
{
    // Nothing is done on a second close, on a start that never opened the settings file, or on one
    // that failed to read it; in those cases nothing is written over the settings.
    if (IsClosed || !IniFile_ || !settingsReadError.isEmpty())
        return;
    IsClosed = true;
    // The timer stops first, so no tick runs while links and files are closing.
    Timer1.stop();

    mail_->MailAtShutdown();
    mqtt_->stop();

    link_->CloseAll();
    if (s.IsTest == 1)
        log.add(u" :: All Sockets Closed ::"_s);

    try {
        IniFile_->WriteBool(General, u"IsRun", false);
        if (s.IsSaveHistory) {
            // The marker is read back after it is written. The stop is logged only when it reads
            // false and history is kept.
            StopConfirmed = !IniFile_->ReadBool(General, u"IsRun", true);
            if (StopConfirmed)
                history_->ComposeHistoryMsg(0, 503, u"Остановка прогр."_s, false);
        }
    } catch (const Error &e) {
        ShowErrorMsg(u"Ошибка при записи INI файла: "_s + e.text());
    }
    // The settings file is closed before the history save; any later FormClose stops at the guard
    // above.
    IniFile_.reset();

    // The last lines reach the file; a refusal is told and the rest of the shutdown still runs.
    try {
        history_->SaveIfPending();
    } catch (const Error &e) {
        ShowErrorMsg(e.text());
    }
    // After the save come, in order: releasing the history, finishing the event import, flushing
    // the event table and closing the trend file.
    history_->Release();
    events_->waitForImport(true);
    events_->flush();
    trend_->close();
}

bool Program::CheckDiskSize(bool report)
{
    // diskQuery_ is QueryDiskSpace unless replaced through setDiskQuery; EvaluateDiskSpace turns
    // its answer into a verdict and a message.
    const DiskCheck check = EvaluateDiskSpace(diskQuery_(ProgramDir));
    if (!check.good && report)
        ShowErrorMsg(check.message);
    return check.good;
}

bool Program::TestMailData(bool IsSM)
{
    // The free function of the same name gives the failure text, empty when the mail settings are
    // usable; IsSM decides whether that text is shown.
    const QString failure = kvu::TestMailData(s);
    if (!failure.isEmpty() && IsSM)
        ShowErrorMsg(failure);
    return failure.isEmpty();
}

QString Program::BtnChn()
{
    StateTBtn = !StateTBtn;
    // After shutdown the timer stays stopped whatever the button says.
    if (StateTBtn && !IsClosed)
        Timer1.start();
    else if (!StateTBtn)
        Timer1.stop();
    return StateTBtn ? u"Stop"_s : u"Start"_s;
}

void Program::CheckDispRes()
{
    // Without a view, a 1920 by 1080 screen is assumed.
    const QSize size = view() ? view()->screenSize() : QSize(1920, 1080);
    HorRes = size.width();
    VerRes = size.height();
}

void Program::DetermineMyIP()
{
    // Falls back to the loopback address when no other IPv4 address is found.
    MyIP = u"127.0.0.1"_s;
    const auto addresses = QNetworkInterface::allAddresses();
    // The first non-loopback IPv4 address, in the order the system lists them, is taken.
    for (const QHostAddress &a : addresses) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
            MyIP = a.toString();
            break;
        }
    }
    const QStringList parts = MyIP.split(u'.');
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        MyIPData[std::size_t(i + 1)] = parts[i].toInt();
}

} // namespace kvu
