/*
 * Builds the text of panel requests and commands: each starts with a five-character code, and
 * numeric fields follow as upper-case hex after underscores. InsertPass places the password after
 * the code to make the text that goes out, and EncodeRequest and DecodeReply convert between that
 * text and CP1251 bytes.
 */
#include "link/Protocol.h"

#include "core/Cp1251.h"

#include <QDate>
#include <QTime>

#include <algorithm>

namespace kvu {
namespace {

// Length of the leading code in every request and command.
constexpr qsizetype kCodeLength = 5;

QString withField(const QString &prefix, int value)
{
    return prefix + HexText(value);
}

} // namespace

QString InsertPass(const QString &text, int password)
{
    // Text shorter than a code gives a null string, which SendData does not send.
    if (text.size() < kCodeLength)
        return QString();
    // Built in one piece: every request of every tick goes through here.
    const quint32 p = static_cast<quint32>(qMax(password, kPasswordFloor)) & 0xFFFFu;
    QString wire(text.size() + 5, Qt::Uninitialized);
    QChar *out = wire.data();
    std::copy_n(text.constData(), kCodeLength, out);
    out[kCodeLength] = u'_';
    for (int i = 0; i < 4; ++i)
        out[kCodeLength + 1 + i] = QLatin1Char("0123456789ABCDEF"[(p >> (12 - 4 * i)) & 0xFu]);
    std::copy(text.constData() + kCodeLength, text.constData() + text.size(), out + kCodeLength + 5);
    return wire;
}

QString HexText(int value)
{
    // Negative values go through quint32 and so come out in two's complement: -1 gives "FFFFFFFF".
    return QString::number(static_cast<quint32>(value), 16).toUpper();
}

QString ArchAreaCode(ArchArea area)
{
    switch (area) {
    case ArchArea::SD1:
        return QStringLiteral("VRSD1");
    case ArchArea::SD2:
        return QStringLiteral("VRSD2");
    case ArchArea::VD1:
        return QStringLiteral("VRVD1");
    case ArchArea::FD1:
        return QStringLiteral("VRFD1");
    }
    return QString();
}

// Number of blocks in each archive area, used when requests for blocks 0..count-1 are built with
// ReqArchBlock.
int ArchAreaBlockCount(ArchArea area)
{
    switch (area) {
    case ArchArea::SD1:
    case ArchArea::SD2:
        return 9;
    case ArchArea::VD1:
        return 20;
    case ArchArea::FD1:
        return 1;
    }
    return 0;
}

QString ReqParam()
{
    return QStringLiteral("VPr07");
}

QString ReqStatus()
{
    return QStringLiteral("VSt07");
}

QString ReqScenIcons()
{
    return QStringLiteral("VScIc");
}

QString ReqErrorData()
{
    return QStringLiteral("VDErr");
}

QString ReqZone(int zone)
{
    // The zone is clamped to 0..99 and padded to two digits: 7 gives "VZL07" and 150 gives
    // "VZL99".
    return QStringLiteral("VZL") + QString::number(qBound(0, zone, 99)).rightJustified(2, u'0');
}

QString CmdPower(bool on)
{
    return on ? QStringLiteral("VWPwr_B") : QStringLiteral("VWPwr_A");
}

QString CmdTemperature(int value)
{
    return withField(QStringLiteral("VWTmp_"), value);
}

QString CmdSpeed(int value)
{
    return withField(QStringLiteral("VWSpd_"), value);
}

QString CmdMode(int code)
{
    return withField(QStringLiteral("VWFtr_"), code);
}

QString CmdScenario(int code)
{
    return withField(QStringLiteral("VWScn_"), code);
}

QString CmdSetClock(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QString();
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    // Each field packs two values as high*256+low. For example 14:05 gives 14*256+5 = 3589,
    // written as "E05".
    return QStringLiteral("VWSdt_") + HexText(t.hour() * 256 + t.minute()) + u'_' +
           HexText(d.dayOfWeek() * 256 + t.second()) + u'_' + HexText(d.month() * 256 + d.day()) + u'_' +
           HexText(d.year());
}

QString CmdZoneTarget(int slot, int value)
{
    return QStringLiteral("VWZon_F_") + HexText(slot) + u'_' + HexText(value);
}

QString ReqArchProtocol()
{
    return QStringLiteral("VRPrt");
}

QString ReqArchBlock(ArchArea area, int block)
{
    return ArchAreaCode(area) + u'_' + HexText(block);
}

QString CmdRestoreStart(int protVers)
{
    return withField(QStringLiteral("VWrte_"), protVers);
}

QString RestoreLine(const QString &storedReply)
{
    QString line = storedReply;
    // Only the character after the first "VR" is changed, so a stored "VRSD1_3…" reply becomes
    // "VASD1_3…". A reply with no "VR" comes back unchanged.
    const qsizetype at = line.indexOf(QStringLiteral("VR"));
    if (at >= 0)
        line[at + 1] = u'A';
    return line;
}

QString CmdRestoreEnd()
{
    return QStringLiteral("VAFin_1");
}

QString CmdRestoreCancel()
{
    return QStringLiteral("VACns_1");
}

QString ReqKeepAlive()
{
    return QStringLiteral("VStat");
}

QByteArray EncodeRequest(const QString &wire)
{
    return toCp1251(wire);
}

QString DecodeReply(const QByteArray &bytes)
{
    return fromCp1251(bytes);
}

} // namespace kvu
