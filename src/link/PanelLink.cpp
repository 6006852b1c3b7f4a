/*
 * Keeps one TCP connection per panel slot and turns socket events into changes of the shared unit
 * table in ProgramState. Each socket is created once per slot by the factory, and its signals are
 * routed to the CS handlers with the slot number attached. SendData adds the password to a
 * request, sends it and files it as the last request; CSRead clears the silence counters and
 * passes decoded replies on through replyReceived. Disconnects, errors and the tick's Supervise
 * checks all go through ConnectIsLost, which looks up the loss type, sets the unit's state and
 * message, and raises connectionLossReported only on the first loss after a good run.
 */
#include "link/PanelLink.h"

#include "core/Constants.h"
#include "core/Cp1251.h"
#include "core/ProgramState.h"
#include "link/LossTypes.h"
#include "link/Protocol.h"

#include <QTime>

using namespace Qt::Literals::StringLiterals;

namespace kvu {

namespace {

// Clock time with milliseconds, used to stamp the test log.
QString Stamp(const QDateTime &t)
{
    return t.time().toString(u"HH:mm:ss.zzz"_s);
}

} // namespace

PanelLink::PanelLink(ProgramState &state)
    : p_(state), factory_([](int) { return std::make_unique<TcpPanelSocket>(); }), port_(TCPPort)
{}

PanelLink::~PanelLink() = default;

PanelSocket *PanelLink::socket(int n) const
{
    // Slot 0 of each per-slot array is unused, so unit numbers serve directly as indexes; numbers
    // outside 1..kSlots give nullptr.
    return n >= 1 && n <= kSlots ? sockets_[std::size_t(n)].get() : nullptr;
}

PanelSocket *PanelLink::ensureSocket(int n)
{
    // A slot keeps its socket once created, so each socket's signals are connected only once.
    auto &slot = sockets_[std::size_t(n)];
    if (slot)
        return slot.get();
    slot = factory_(n);
    PanelSocket *s = slot.get();
    connect(s, &PanelSocket::lookup, this, [this, n] { CSLookup(n); });
    connect(s, &PanelSocket::connecting, this, [this, n] { CSConnecting(n); });
    connect(s, &PanelSocket::connected, this, [this, n] { CSConnect(n); });
    connect(s, &PanelSocket::readyRead, this, [this, n] { CSRead(n); });
    connect(s, &PanelSocket::canWrite, this, [this, n] { CSWrite(n); });
    connect(s, &PanelSocket::disconnected, this, [this, n] { CSDisconnect(n); });
    connect(s, &PanelSocket::error, this, [this, n](int code) { CSError(n, code); });
    return s;
}

void PanelLink::InitSockets(int n)
{
    // A unit is opened only when its IP is valid and it is shown; an already active socket is left
    // alone.
    if (n < 1 || n > MaxnAHU)
        return;
    UnitTable &u = p_.u;
    if (!u.IsCorrectIP[n] || !u.IsShowAHU[n])
        return;
    PanelSocket *s = ensureSocket(n);
    if (s->isActive())
        return;
    if (p_.s.IsTest == 1)
        p_.log.add(u":: Init Socket "_s + QString::number(n));
    // Clears the unit's connection state and pending request before the new attempt, so nothing
    // queued for the old connection is sent on the new one.
    u.StateTCPConn[n] = 0;
    u.StrForSend_woPass[n].clear();
    u.IsReqvChnData[n] = false;
    SetActiveCS(n, true);
    // Set after SetActiveCS, which clears the flag while the socket is not yet connected; with the
    // order swapped the flag would stay false and SuperviseOpen would call InitSockets again on
    // every tick.
    u.IsSocketsInint[n] = true;
}

void PanelLink::SetActiveCS(int n, bool open)
{
    if (n < 1 || n > kSlots)
        return;
    UnitTable &u = p_.u;
    if (open) {
        PanelSocket *s = ensureSocket(n);
        if (!s->isActive()) {
            if (p_.s.IsTest == 1)
                p_.log.add(u":: Open "_s + QString::number(n));
            // IPInt holds the four octets at indexes 1..4.
            const auto &ip = u.IPInt[std::size_t(n)];
            const QString host = u"%1.%2.%3.%4"_s.arg(ip[1]).arg(ip[2]).arg(ip[3]).arg(ip[4]);
            s->open(host, port_);
        }
    } else if (PanelSocket *s = socket(n); s && s->isActive()) {
        if (p_.s.IsTest == 1)
            p_.log.add(u":: Closed "_s + QString::number(n));
        s->close();
    }
    // Any slot whose socket is missing or not connected after the call is marked as not
    // initialised, whether it was being opened or closed.
    PanelSocket *s = socket(n);
    if (!s || !s->isActive())
        u.IsSocketsInint[n] = false;
}

void PanelLink::SendData(int n)
{
    UnitTable &u = p_.u;
    Sent &last = lastSent_[std::size_t(n)];
    // The panel gets the same request on every tick, so the password is inserted and the text
    // encoded again only when the request or the password changes. A request shorter than a code
    // gives a null wire, so it is rebuilt on every call and never sent.
    if (u.StrForSend_woPass[n] != last.woPass || u.PassPNL[n] != last.password || last.wire.isNull()) {
        last.woPass = u.StrForSend_woPass[n];
        last.password = u.PassPNL[n];
        last.wire = InsertPass(last.woPass, last.password);
        last.bytes = EncodeRequest(last.wire);
    }
    u.StrForSend[n] = last.wire;
    if (PanelSocket *s = socket(n); s && s->isActive() && !u.StrForSend[n].isEmpty())
        s->send(last.bytes);
    if (p_.s.IsTest == 1) {
        p_.log.add(Stamp(p_.clock().now()) + u' ' + QString::number(n) + u" > "_s + u.StrForSend[n] +
                   u" - "_s + QString::number(u.CntNoRecive[n]));
    }
    // The request is moved into the _Old fields and the current fields are cleared, so each
    // request goes out only once.
    u.StrForSend_Old[n] = u.StrForSend[n];
    u.StrForSend[n].clear();
    u.StrForSend_woPass_Old[n] = u.StrForSend_woPass[n];
    u.StrForSend_woPass[n].clear();
    // CntNoRecive starts at 1 unless it is already counting; CSRead sets both counters back to 0.
    u.CntWaitRecive[n] = 1;
    if (u.CntNoRecive[n] <= 0)
        u.CntNoRecive[n] = 1;
}

void PanelLink::CSLookup(int n)
{
    if (p_.s.IsTest == 1)
        p_.log.add(u":: Lookup "_s + QString::number(n));
}

void PanelLink::CSConnecting(int n)
{
    if (p_.s.IsTest == 1)
        p_.log.add(u":: Connecting "_s + QString::number(n));
}

void PanelLink::CSConnect(int n)
{
    if (p_.s.IsTest == 1)
        p_.log.add(u":: Connect "_s + QString::number(n));
    // The counters belong to the attempts before this connection, so they are cleared here.
    p_.u.StateTCPConn[n] = 2;
    p_.u.iNotConnCnt[n] = 0;
    p_.u.IsSocketFatalError[n] = false;
    // The silence counted on the lost connection is not this one's: a slow reconnect would
    // otherwise be reported as a silent panel at the first tick after it succeeds.
    p_.u.CntNoRecive[n] = 0;
}

void PanelLink::CSWrite(int n)
{
    if (p_.s.IsTest == 1)
        p_.log.add(u":: Write "_s + QString::number(n) + u" ::"_s);
    p_.u.WriteEnable[n] = true;
}

void PanelLink::CSRead(int n)
{
    PanelSocket *s = socket(n);
    if (!s)
        return;
    const QByteArray bytes = s->readAll();
    if (bytes.isEmpty())
        return;
    if (p_.s.IsTest == 1)
        p_.log.add(Stamp(p_.clock().now()) + u' ' + QString::number(n) + u" = "_s + QString::fromUtf8(bytes));
    // Any reply resets the silence counters, also in service mode, where the reply itself is
    // dropped.
    p_.u.CntWaitRecive[n] = 0;
    p_.u.CntNoRecive[n] = 0;
    if (p_.u.IsServiceMode)
        return;
    const auto slot = std::size_t(n);
    // A panel at rest repeats the same bytes, so the last decoded text is reused instead of
    // decoding again.
    if (bytes != lastBytes_[slot]) {
        lastBytes_[slot] = bytes;
        lastText_[slot] = DecodeReply(bytes);
    }
    Q_EMIT replyReceived(n, lastText_[slot]);
}

void PanelLink::CSDisconnect(int n)
{
    if (p_.s.IsTest == 1)
        p_.log.add(u":: Disconnect "_s + QString::number(n));
    p_.u.WriteEnable[n] = false;
    // SetActiveCS(false) closes nothing here, because the socket is already inactive; what it
    // still does is clear IsSocketsInint, so SuperviseOpen reopens the slot.
    SetActiveCS(n, false);
    if (p_.u.StateTCPConn[n] != -6)
        ConnectIsLost(n, 0);
}

void PanelLink::CSError(int n, int code)
{
    UnitTable &u = p_.u;
    // The count stops at 1000 so it cannot overflow; SuperviseOpen compares it with MaxNotConnCnt.
    if (u.iNotConnCnt[n] < 1000)
        ++u.iNotConnCnt[n];
    if (p_.s.IsTest == 1) {
        p_.log.add(u":: Error "_s + QString::number(n) + u" - "_s + QString::number(u.iNotConnCnt[n]) +
                   u" / "_s + QString::number(code));
    }
    u.WriteEnable[n] = false;
    SetActiveCS(n, false);
    // Once the unit is marked fatal, further errors leave its loss state as it is.
    if (!u.IsSocketFatalError[n] && u.StateTCPConn[n] != -6)
        ConnectIsLost(n, 0);
}

void PanelLink::ConnectIsLost(int n, int TypeLost)
{
    UnitTable &u = p_.u;
    if (u.IsServiceMode || n < 1 || n > kSlots)
        return;
    const LossType *loss = FindLossType(TypeLost);
    if (!loss)
        return;
    // iTCPGoodRun goes from 1 to 2 here, so a run of losses raises the notice only once. Type 0
    // only resets the state and never raises the notice.
    if (u.iTCPGoodRun[n] == 1 && TypeLost != 0) {
        u.iTCPGoodRun[n] = 2;
        if (p_.s.IsTest == 1) {
            p_.log.setLabel(2, Stamp(p_.clock().now()) + u" GenErrMsg "_s + QString::number(n) +
                                   u", TypeLost  "_s + QString::number(TypeLost));
        }
        Q_EMIT connectionLossReported(n, TypeLost);
    }
    u.StateTCPConn[n] = loss->State;
    u.MsgAHU[n] = loss->MsgAHU;
    p_.ShowLoss(n, TypeLost);
}

void PanelLink::AttConnect(int n)
{
    // Clears the fatal mark and the error count and puts the unit back into type-0 state;
    // SuperviseOpen then reopens it on the next tick.
    p_.u.IsSocketFatalError[n] = false;
    p_.u.iNotConnCnt[n] = 0;
    ConnectIsLost(n, 0);
}

void PanelLink::ClickAttConn(int n)
{
    UnitTable &u = p_.u;
    if (u.IsServiceMode || n < 1 || n > kSlots)
        return;
    if (u.IsSocketFatalError[n]) {
        if (ProgramView *v = p_.view())
            v->setWaitCursor(true);
        AttConnect(n);
        // The wait cursor stays for a few ticks while the new attempt starts.
        u.CntWaitCursor = 5;
    } else if (n <= u.nAHU && u.IsShowAHU[n] && u.iTCPGoodRun[n] == 1) {
        p_.SetVersionString(n);
        if (ProgramView *v = p_.view())
            v->showInformation(u.sVersionString);
    }
}

void PanelLink::CloseAll()
{
    for (int n = 1; n <= p_.u.nAHU; ++n)
        SetActiveCS(n, false);
}

void PanelLink::SuperviseOpen(int n)
{
    UnitTable &u = p_.u;
    if (!u.IsSocketsInint[n] && !u.IsSocketFatalError[n])
        InitSockets(n);
    // The unit is marked fatal only once, so type 6 is reported once; after that only
    // SupervisePeriodic or a click clears the mark.
    if (u.iNotConnCnt[n] >= MaxNotConnCnt && !u.IsSocketFatalError[n]) {
        u.IsSocketFatalError[n] = true;
        ConnectIsLost(n, 6);
    }
}

void PanelLink::SuperviseSilence(int n)
{
    // The unit must go more than 20 ticks without a reply while its state is positive before the
    // silence is reported.
    if (p_.u.CntNoRecive[n] > 20 && p_.u.StateTCPConn[n] > 0)
        ConnectIsLost(n, 7);
}

void PanelLink::SupervisePeriodic(int n)
{
    // The period depends on the unit number, so retries of different units fall on different
    // ticks: unit 1 retries every ResetTimeConn+5 ticks and unit 2 every ResetTimeConn+10.
    if (p_.u.IsSocketFatalError[n] && p_.u.TimerCounter % (5 * n + ResetTimeConn) == 0)
        AttConnect(n);
}

} // namespace kvu
