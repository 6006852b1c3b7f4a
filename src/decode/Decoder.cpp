/*
 * Decodes the text replies that a panel link delivers for unit n into the shared unit table, and
 * tells the windows about them. ParsData passes each reply to dispatch, which picks a parser by
 * the first five characters, or by the first three for "OK_" and "VZL". Archive and restore
 * replies go to the archive sink once it exists, and some error replies become a loss of link.
 * Every parser runs inside guarded, which ignores unit numbers outside 1..nAHUOnPage and logs any
 * thrown error instead of passing it on. A status reply identical to the last one decoded for that
 * unit is skipped, and any other reply except a zone reading clears that memory.
 */
#include "decode/Decoder.h"

#include "core/ArchiveSink.h"
#include "core/Constants.h"
#include "core/Cp1251.h"
#include "core/Error.h"
#include "core/ProgramState.h"
#include "core/ZSub.h"
#include "decode/Items.h"
#include "link/PanelLink.h"
#include "link/Protocol.h"

#include <array>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace kvu {

namespace {

// Codes forwarded to the sink's ParserArch; the next list goes to ParserRestore. Both are matched
// only while p_.archiveSink is set, so before that these replies are dropped.
constexpr std::array<QStringView, 5> kArchReplies = {u"VRPrt", u"VRSD1", u"VRSD2", u"VRVD1", u"VRFD1"};
constexpr std::array<QStringView, 10> kRestoreReplies = {u"VASD1", u"VASD2", u"VAVD1", u"VAFD1", u"VAFOK",
                                                         u"VAFEr", u"VWrtN", u"VWrtT", u"VADat", u"VWrtY"};

template <std::size_t N> bool isOneOf(QStringView code, const std::array<QStringView, N> &codes)
{
    for (QStringView c : codes) {
        if (code == c)
            return true;
    }
    return false;
}

// Longest panel message kept, counted in UTF-16 units after conversion.
constexpr qsizetype kMaxPanelMessage = 256;

// An empty view counts as ASCII.
bool isAscii(QStringView s)
{
    for (QChar c : s) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// The panel writes its messages in UTF-8, which reached us one character per byte: turn the item
// back into its bytes and read those as UTF-8. Plain ASCII needs no conversion.
void appendPanelText(QString &out, QStringView item)
{
    if (isAscii(item))
        out.append(item);
    else
        out.append(QString::fromUtf8(toCp1251(item)));
}

bool isBit(quint32 word, int bit)
{
    return (word >> bit) & 1u;
}

// count must stay below 32, because shifting 1u by 32 is undefined. Example: bits(0x1C0, 6, 3)
// gives 7.
int bits(quint32 word, int first, int count)
{
    return int((word >> first) & ((1u << count) - 1u));
}

// Two decimal digits of a zone number (one digit when the text ends early), or -1.
int zoneNumber(QStringView code)
{
    // Needs at least three characters; the only caller passes an item already checked to start
    // with "VZL". "VZL07" and "VZL7" both give 7, while "VZL" and "VZL1x" give -1.
    const QStringView digits = code.sliced(3).first(qMin<qsizetype>(2, code.size() - 3));
    if (digits.isEmpty())
        return -1;
    int value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

// Nested guarded calls are fine, because the innermost one catches first. Exceptions that are
// neither kvu::Error nor std::exception still propagate.
template <class Work> void Decoder::guarded(int n, Work &&work)
{
    if (n < 1 || n > nAHUOnPage)
        return;
    try {
        work();
    } catch (const Error &e) {
        p_.log.add(u":: Decode "_s + QString::number(n) + u" :: "_s + e.text());
    } catch (const std::exception &e) {
        p_.log.add(u":: Decode "_s + QString::number(n) + u" :: "_s + QString::fromUtf8(e.what()));
    }
}

void Decoder::ParsData(int n, const QString &text)
{
    guarded(n, [&] { dispatch(n, text); });
}

void Decoder::dispatch(int n, const QString &text)
{
    // A reply shorter than five characters gives a shorter code, and an empty reply gives an empty
    // code that matches no branch.
    const QStringView code = QStringView(text).first(qMin<qsizetype>(5, text.size()));
    const QStringView prefix = code.first(qMin<qsizetype>(3, code.size()));

    // Zone readings touch nothing a status reply decodes; any other reply may, so the next status
    // reply is decoded in full.
    if (code != u"VSt07" && prefix != u"VZL")
        lastStatus_[std::size_t(n)].clear();

    // Replies matching no branch are ignored. "VECd1_VPr07" is compared as the whole text, so
    // other "VECd1" replies fall through unhandled. Loss types are 3 for VEPas, 2 for VECon and 4
    // for that text.
    if (prefix == u"OK_")
        CheckResp(n, text);
    else if (code == u"VSt07")
        ParserVStat(n, text);
    else if (code == u"VScIc")
        ParserVScIc(n, text);
    else if (code == u"VSens")
        ParserVSens(n, text);
    else if (code == u"VEPas")
        link_.ConnectIsLost(n, 3);
    else if (code == u"VECon")
        link_.ConnectIsLost(n, 2);
    else if (text == u"VECd1_VPr07")
        link_.ConnectIsLost(n, 4);
    else if (code == u"VPr07")
        ParserParam(n, text);
    else if (code == u"VDErr")
        ParserErrorData(n, text);
    else if (prefix == u"VZL")
        ParserVZone(n, text);
    else if (p_.archiveSink && isOneOf(code, kArchReplies))
        p_.archiveSink->ParserArch(n, text);
    else if (p_.archiveSink && isOneOf(code, kRestoreReplies))
        p_.archiveSink->ParserRestore(n, text);
}

// The reply must be exactly "OK_" followed by the last request sent without password: for a sent
// "XYZ", only "OK_XYZ" matches. A match clears the retry count and the pending flag and emits
// requestAcknowledged. With or without a match, a running wait-cursor count is cut to 1.
void Decoder::CheckResp(int n, const QString &text)
{
    guarded(n, [&] {
        UnitTable &u = p_.u;
        const QString &sent = u.StrForSend_woPass_Old[n];
        if (text.size() == 3 + sent.size() && text.startsWith(u"OK_") &&
            QStringView(text).sliced(3) == sent) {
            u.iReqvCnt[n] = 0;
            u.IsReqvChnData[n] = false;
            Q_EMIT p_.requestAcknowledged(n, sent);
        }
        if (u.CntWaitCursor > 0)
            u.CntWaitCursor = 1;
    });
}

// Acts only in seconds 25..35 of minute n+5 past three, so units are checked one minute apart;
// unit 2 is checked at 03:07. The check is skipped when already done tonight or when another
// request is waiting to be sent.
void Decoder::CheckTime(int n, int minute, int hour, int day, int month, int year2)
{
    guarded(n, [&] {
        UnitTable &u = p_.u;
        const QDateTime now = p_.clock().now();
        const QTime t = now.time();
        const QDate d = now.date();
        const int H = t.hour();
        const int M = t.minute();
        const int S = t.second();

        // Two hours after the check the flag is cleared for the next night.
        if (H == 5 && M == n + 5) {
            u.IsSetTimeDone[n] = false;
            return;
        }
        if (H != 3 || M != n + 5 || S <= 24 || S >= 36 || u.IsSetTimeDone[n] ||
            !u.StrForSend_woPass[n].isEmpty())
            return;

        // The panel's clock counts as correct when hour, day and month match, year2 plus 2000
        // equals the year, and the minute differs by at most one.
        const bool correct = hour == H && std::abs(minute - M) <= 1 && day == d.day() && month == d.month() &&
                             year2 + 2000 == d.year();
        if (correct)
            return;

        // The request is stored both as the text to send and as the "Old" copy, so that CheckResp
        // can match the panel's "OK_" echo. The retry count starts at NRequestMax.
        const QString request = CmdSetClock(now);
        u.StrForSend_woPass[n] = request;
        u.IsReqvChnData[n] = true;
        u.iReqvCnt[n] = NRequestMax;
        u.StrForSend_woPass_Old[n] = request;
        u.IsSetTimeDone[n] = true;
        if (p_.s.IsTest == 1)
            p_.log.add(u":: SetDT "_s + QString::number(n) + u" :: "_s);
    });
}

void Decoder::ParserVStat(int n, const QString &text)
{
    guarded(n, [&] { statusReply(n, text); });
}

// Decodes a full status reply: eleven items, where items 1..9 are hex words and item 10 starts the
// panel message, which runs on through the remaining items.
void Decoder::statusReply(int n, const QString &text)
{
    UnitTable &u = p_.u;
    const auto slot = std::size_t(n);
    // A panel at rest sends the same reply tick after tick. Only a status reply sets the link state 1
    // and every loss or other reply changes it or forgets the text, so while it holds, the unit table
    // and the windows show this reply already: only the link and the clock check are renewed.
    if (u.StateTCPConn[n] == 1 && !u.IsServiceMode && text == lastStatus_[slot]) {
        const StatusExtras &e = lastExtras_[slot];
        if (p_.s.IsSyncroTime)
            CheckTime(n, e.minute, e.hour, e.day, e.month, e.year2);
        u.iTCPGoodRun[n] = 1;
        return;
    }
    // Cleared before decoding, so a reply that returns early is never taken as shown. The text is
    // stored again only at the end, after ShowStatus.
    lastStatus_[slot].clear();

    // Three blanks in a row after the first ten characters end the reply; what follows is padding.
    QStringView reply(text);
    // A cut below 10, including "not found", leaves the reply whole.
    const qsizetype cut = reply.indexOf(u"   ");
    if (cut >= 10)
        reply = reply.first(cut);

    // With fewer than eleven items the reply is dropped, and the unit table keeps its old values.
    ItemReader reader(reply);
    std::array<Item, 11> items;
    for (Item &item : items) {
        if (!reader.next(item))
            return;
    }

    // w[0] is never filled. One unreadable hex word drops the whole reply before anything is
    // written.
    std::array<quint32, 10> w{};
    try {
        for (std::size_t i = 1; i <= 9; ++i)
            w[i] = quint32(HexToDec(items[i].text()));
    } catch (const ConvertError &) {
        return;
    }

    // Items after the code word are joined with single blanks until the message reaches
    // kMaxPanelMessage, and only then is it cut to that length.
    QString codeWord;
    appendPanelText(codeWord, items[10].text());
    QString message = codeWord;
    Item item;
    while (message.size() < kMaxPanelMessage && reader.next(item)) {
        message.append(u' ');
        appendPanelText(message, item.text());
    }
    // No panel's display line comes near this; a longer message would only bloat the history, the
    // labels and the mails. The cut is made after the conversion and never splits a surrogate pair.
    if (message.size() > kMaxPanelMessage)
        message.truncate(message.at(kMaxPanelMessage - 1).isHighSurrogate() ? kMaxPanelMessage - 1
                                                                            : kMaxPanelMessage);

    u.MsgAHU[n] = message;

    const quint32 f1 = w[1];
    u.PwrBtnState[n] = bits(f1, 0, 1);
    u.IsErrorAHU[n] = isBit(f1, 1) || isBit(f1, 2);
    u.IsFatalErrorAHU[n] = isBit(f1, 2);
    u.IsDangerOverheat[n] = isBit(f1, 3);
    u.IsAutoOff[n] = isBit(f1, 4);
    u.IsChangeFilterAHU[n] = isBit(f1, 5);
    // Three bits, so ModeSetAHU ranges from 0 to 7.
    u.ModeSetAHU[n] = bits(f1, 6, 3);
    u.HumidModeAHU[n] = bits(f1, 9, 1);
    u.IsSpeedDown[n] = isBit(f1, 10);
    u.IsFuncRestart[n] = isBit(f1, 11);
    u.IsFuncComfort[n] = isBit(f1, 12);
    u.IsHumidAuto[n] = isBit(f1, 13);
    u.IsScenBlock[n] = isBit(f1, 14);
    u.IsBtnPwrBlockByRC[n] = isBit(f1, 15);

    // The error code is read from the code word as hex only when an error bit is set; otherwise,
    // or when it cannot be read, it is 0.
    u.CodeErrorAHU[n] = 0;
    if (u.IsErrorAHU[n]) {
        try {
            u.CodeErrorAHU[n] = HexToDec(codeWord);
        } catch (const ConvertError &) {
            u.CodeErrorAHU[n] = 0;
        }
    }

    const quint32 f2 = w[2];
    // PwrAHU is the low bit of StateAHU. Example: f2 = 3 gives state 3 and power 1.
    u.PwrAHU[n] = bits(f2, 0, 1);
    u.StateAHU[n] = bits(f2, 0, 2);
    u.ScenAllowAHU[n] = isBit(f2, 2);
    u.ModeAHU[n] = bits(f2, 3, 3);
    u.NumActiveScenAHU[n] = bits(f2, 6, 4);
    u.WhoActivateScenAHU[n] = bits(f2, 10, 3);
    u.NumIcoHF[n] = bits(f2, 13, 3);

    u.TemperAHU[n] = SignCharToInt(int(w[3]));
    u.TemperTargetAHU[n] = bits(w[3], 8, 8);
    u.HumidAHU[n] = bits(w[4], 0, 8);
    u.HumidTargetAHU[n] = bits(w[4], 8, 8);
    u.SpeedAHU[n] = bits(w[5], 0, 4);
    u.SpeedTargetAHU[n] = bits(w[5], 4, 4);
    u.SpeedProcFact[n] = bits(w[5], 8, 8);
    // ParserParam also sets TemperMinAHU, from a different word, so whichever reply is decoded
    // last wins.
    u.TemperMinAHU[n] = bits(w[6], 0, 4);
    u.FilterProcDust[n] = bits(w[6], 8, 8);

    // Words 7..9 each pack two bytes, low then high: minute and hour, day and month, weekday and
    // year2. Example: w[7] = 0x0E1E gives minute 30 and hour 14.
    StatusExtras extras;
    extras.minute = int(w[7] % 256);
    extras.hour = int(w[7] / 256);
    extras.day = int(w[8] % 256);
    extras.month = int(w[8] / 256);
    extras.weekday = int(w[9] % 256);
    extras.year2 = int(w[9] / 256);
    extras.msgIcon = bits(w[6], 4, 2);
    extras.lamp = bits(w[6], 6, 2);

    if (p_.s.IsSyncroTime)
        CheckTime(n, extras.minute, extras.hour, extras.day, extras.month, extras.year2);

    // Link state 1 is what the repeat shortcut at the top of this method relies on.
    u.StateTCPConn[n] = 1;
    u.iTCPGoodRun[n] = 1;

    // If ShowStatus throws, guarded logs the error and the text is never remembered, so the next
    // identical reply is decoded in full again.
    p_.ShowStatus(n, extras);
    lastStatus_[slot] = text;
    lastExtras_[slot] = extras;
}

// Four hex words, each holding two scenario icons with the low byte first: word k fills icons 2k-2
// and 2k-1. A bad word stops the loop, icons already written stay, and IsScIcoReady stays unset.
void Decoder::ParserVScIc(int n, const QString &text)
{
    guarded(n, [&] {
        const Items items = SplitItems(text, 5);
        if (!items.exactly(5))
            return;
        UnitTable &u = p_.u;
        for (int k = 1; k <= 4; ++k) {
            int word = 0;
            try {
                word = HexToDec(items[k]);
            } catch (const ConvertError &) {
                return;
            }
            u.ScenIco[n][2 * k - 2] = bits(quint32(word), 0, 8);
            u.ScenIco[n][2 * k - 1] = bits(quint32(word), 8, 8);
        }
        u.IsScIcoReady[n] = true;
    });
}

// Eight hex words are read in the order of the columns table below. Temperatures pass through
// SignWordToInt; humidities and the power factor are kept unsigned. A bad word stops the loop, and
// earlier columns keep their new values.
void Decoder::ParserVSens(int n, const QString &text)
{
    guarded(n, [&] {
        const Items items = SplitItems(text, 9);
        if (!items.exactly(9))
            return;
        UnitTable &u = p_.u;
        struct Column
        {
            PerUnit<int> UnitTable::*column;
            bool isSigned;
        };
        static constexpr std::array<Column, 8> columns = {{
            {&UnitTable::TInf, true},
            {&UnitTable::HInf, false},
            {&UnitTable::TRoom, true},
            {&UnitTable::HRoom, false},
            {&UnitTable::TOut, true},
            {&UnitTable::HOut, false},
            {&UnitTable::THF, true},
            {&UnitTable::PwrFact, false},
        }};
        for (std::size_t i = 0; i < columns.size(); ++i) {
            int value = 0;
            try {
                value = HexToDec(items[qsizetype(i) + 1]);
            } catch (const ConvertError &) {
                return;
            }
            (u.*columns[i].column)[n] = columns[i].isSigned ? SignWordToInt(value) : value;
        }
    });
}

// Reads seven hex words: words 1..6 are cut to 16 bits, and word 7 is kept whole as the controller
// version.
void Decoder::ParserParam(int n, const QString &text)
{
    guarded(n, [&] {
        const Items items = SplitItems(text, 8);
        if (!items.exactly(8))
            return;
        std::array<quint32, 8> w{};
        try {
            for (std::size_t i = 1; i <= 7; ++i)
                w[i] = quint32(HexToDec(items[qsizetype(i)]));
        } catch (const ConvertError &) {
            return;
        }
        for (std::size_t i = 1; i <= 6; ++i)
            w[i] &= 0xFFFFu;

        UnitTable &u = p_.u;
        u.TemperMinAHU[n] = bits(w[1], 0, 8);
        u.TemperMaxAHU[n] = bits(w[1], 8, 8);
        u.SpeedMinAHU[n] = bits(w[2], 0, 5);
        u.SpeedMaxAHU[n] = bits(w[2], 8, 5);
        u.HumidMinAHU[n] = bits(w[3], 0, 8);
        u.HumidMaxAHU[n] = bits(w[3], 8, 8);
        u.NVAVZoneAHU[n] = bits(w[4], 0, 5);
        u.IsVAV[n] = isBit(w[4], 8);
        u.IsRegPressVAVAHU[n] = isBit(w[4], 9);
        u.IsShowHum[n] = isBit(w[4], 10);
        u.IsCascRegAHUT[n] = isBit(w[4], 11);
        u.IsCascRegAHUH[n] = isBit(w[4], 12);
        u.IsHumidAHU[n] = isBit(w[4], 13);
        u.IsCoolerAHU[n] = isBit(w[4], 14);
        u.IsSensAutoAHU[n] = isBit(w[4], 15);
        u.ProtPNL[n] = bits(w[5], 8, 8);
        u.SubProtPNL[n] = bits(w[5], 0, 8);
        u.VerPNL1[n] = bits(w[6], 8, 8);
        u.VerPNL2[n] = bits(w[6], 0, 8);
        u.VerController[n] = int(w[7]);
        // VerPNL1 4 gives type 1, 5 gives type 2, anything else 0.
        u.TypeOfController[n] = u.VerPNL1[n] == 4 ? 1 : u.VerPNL1[n] == 5 ? 2 : 0;

        // Only the major protocol versions must agree.
        if (u.ProtPNL[n] < ProtVers) {
            // Older major version: state 4 and loss type 4. Newer: state 4 and loss type 5. Equal:
            // state 3.
            u.StateTCPConn[n] = 4;
            link_.ConnectIsLost(n, 4);
        } else if (u.ProtPNL[n] > ProtVers) {
            u.StateTCPConn[n] = 4;
            link_.ConnectIsLost(n, 5);
        } else {
            u.StateTCPConn[n] = 3;
        }
    });
}

// Item 0 "VZLnn" names zone nn, stored at index nn-1, so only zones 1..kMaxZones are accepted.
// Each of the three words may hold at most four hex digits.
void Decoder::ParserVZone(int n, const QString &text)
{
    guarded(n, [&] {
        const Items items = SplitItems(text, 4);
        if (!items.exactly(4) || !items[0].startsWith(u"VZL"))
            return;
        const int z = zoneNumber(items[0]) - 1;
        if (z < 0 || z >= kMaxZones)
            return;
        for (qsizetype i = 1; i <= 3; ++i) {
            if (items[i].size() > 4)
                return;
        }
        quint32 d = 0, c = 0, b = 0;
        try {
            d = quint32(HexToDec(items[1])) & 0xFFFFu;
            c = quint32(HexToDec(items[2])) & 0xFFFFu;
            b = quint32(HexToDec(items[3])) & 0xFFFFu;
        } catch (const ConvertError &) {
            return;
        }
        UnitTable &u = p_.u;
        const auto zi = std::size_t(z);
        u.ZStateV[n][zi] = bits(d, 0, 3);
        u.ZTypeCont[n][zi] = bits(d, 4, 2);
        u.ZTypeMix[n][zi] = bits(d, 8, 1);
        u.ZIco[n][zi] = bits(d, 9, 5);
        u.LZFact[n][zi] = bits(c, 0, 7);
        u.LZTarg[n][zi] = bits(c, 8, 7);
        u.ZCO2F[n][zi] = int(b);
        u.TimeZoneRead[n][zi] = p_.clock().now();
        // Zone changes are allowed only for controller type 1 or 2.
        u.ZAllowCh[n][zi] = u.ZTypeCont[n][zi] == 1 || u.ZTypeCont[n][zi] == 2;
    });
}

void Decoder::ParserErrorData(int n, const QString &text)
{
    guarded(n, [&] {
        const Items items = SplitItems(text, 19);
        if (items.exactly(19)) {
            // The record is only read, never kept; a bad field leaves the request standing so that
            // the poll cycle asks again until its count runs out.
            try {
                for (qsizetype i = 1; i <= 18; ++i)
                    HexToDec(items[i]);
            } catch (const ConvertError &e) {
                p_.log.add(u":: VDErr "_s + QString::number(n) + u" :: "_s + e.text());
                return;
            }
        }
        // Reached both for a good record and for a reply with any other item count. Only a bad
        // field in a 19-item record returns before the flags are cleared.
        p_.u.IsNewErrorAHU[n] = false;
        p_.u.iCntNewError[n] = 0;
    });
}

} // namespace kvu
