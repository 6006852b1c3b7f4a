/*
 * Tests the archive exchange of one unit: a save asks the panel for its protocol version and then
 * every record into a temporary file that becomes the archive only when complete, and a restore
 * checks a file whole, waits for confirmation at the panel and writes each record back.
 * ArchiveTest starts a program with two units, connects unit 1 to a fake panel socket and opens
 * the exchange for it. Each test plays the panel by replying and advances a fake clock 300 ms per
 * Tick. Helpers build checksummed record lines, list the exchange's record order and write
 * complete archives directly, bypassing a save.
 */
#include "app/ArchiveExchange.h"
#include "app/ArchiveFile.h"
#include "app/Program.h"
#include "core/Error.h"
#include "core/ZSub.h"
#include "link/PanelLink.h"
#include "link/Protocol.h"
#include "support/FakeSocket.h"
#include "support/StartedProgram.h"
#include "support/TempIni.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kvu;
using kvu::test::Units;

namespace {

// The panel's line for record n of group g, with its checksum; `fields` data fields (the group's own
// number by default).
QString record(int g, int n, int fields = -1, const QString &code = {})
{
    // Each data field is g*1000 + n*20 + k in hexadecimal, so fields differ between records and
    // groups: for g=2, n=10, k=0 the value is 2200, written "898".
    const ArchiveGroup &group = kArchiveGroups[std::size_t(g)];
    // A non-empty code replaces the group's own prefix; the index is the record number in
    // hexadecimal, so record 10 is "A" and record 16 is "10".
    QString line = (code.isEmpty() ? group.code.toString() : code) + u'_' + HexText(n);
    for (int k = 0; k < (fields < 0 ? group.dataFields : fields); ++k)
        line += u'_' + HexText(g * 1000 + n * 20 + k);
    // The checksum covers the whole line so far, code and index included, so changing any field or
    // the index breaks it.
    return line + u'_' + HexText(CalcCRC16(line));
}

// Read and write for the file's owner, nothing for anyone else (mode 0600).
bool ownerOnly(const QString &path)
{
    // The owner must have both read and write; any execute bit, or any group or other bit, fails
    // the check.
    constexpr QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    constexpr QFileDevice::Permissions others =
        QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions mode = QFile::permissions(path);
    return (mode & owner) == owner && !(mode & others);
}

// Every record in the order of the exchange, as {group, index}.
QList<std::pair<int, int>> allRecords()
{
    // Groups 0 to 3 in turn, each from record 0 up, which is the order the save requests them.
    QList<std::pair<int, int>> out;
    for (int g = 0; g < 4; ++g)
        for (int n = 0; n < kArchiveGroups[std::size_t(g)].records; ++n)
            out.append({g, n});
    return out;
}

class ArchiveTest : public test::StartedProgram
{
public:
    // A fixed clock makes the archive's file name predictable; unit 1 is made active and its fake
    // socket connected before the exchange opens for it.
    void SetUp() override
    {
        // 5 March 2025, 14:07 local time: the example of the file name.
        clock.set(QDateTime(QDate(2025, 3, 5), QTime(14, 7, 30)));
        start(Units(2));
        p->link().SetActiveCS(1, true);
        panel()->acceptConnect();
        ex = std::make_unique<ArchiveExchange>(*p);
        // The exchange is registered as the program's archive sink; TearDown clears it again after
        // destroying the exchange.
        p->archiveSink = ex.get();
        ex->Open(1);
        // Discards what opening sent, so each test's sent() shows only the requests it caused.
        panel()->takeSent();
    }
    void TearDown() override
    {
        ex.reset();
        p->archiveSink = nullptr;
    }

    // The fake sockets are indexed by unit number; unit 1 is the one under test.
    test::FakePanelSocket *panel() { return (*fakes)[1]; }
    // The requests sent since the last call, without their password field.
    QStringList sent()
    {
        // Drops characters 5 to 9 of each request, keeping the five-letter code and everything
        // after the password field.
        QStringList out;
        for (const QString &wire : panel()->takeSent())
            out << wire.left(5) + wire.mid(10);
        return out;
    }
    // The panel's answer arrives as Latin-1 bytes, as from the wire.
    void reply(const QString &text) { panel()->reply(text.toLatin1()); }
    // Each tick is 300 ms of fake time, so 10 ticks are 3 s, 35 ticks 10.5 s and 200 ticks 60 s.
    void ticks(int count)
    {
        for (int k = 0; k < count; ++k) {
            clock.advanceMs(300);
            ex->Tick();
        }
    }
    QString archDir() const { return p->ProgramDir + u"archdata"_s; }
    // "*.part*" matches both a ".part" file and one with a further suffix after ".part".
    QStringList archives() const { return QDir(archDir()).entryList({u"*.kvx"_s}, QDir::Files); }
    // The files of a save under way.
    QStringList temps() const { return QDir(archDir()).entryList({u"*.part*"_s}, QDir::Files); }

    // Saves every record; gives the file's path.
    QString saveAll(const QString &name = u"office"_s)
    {
        // Replies come back to back without ticks; the requests they caused are discarded.
        ex->Save(name);
        reply(u"VRPrt_6B"_s);
        for (const auto &[g, n] : allRecords())
            reply(record(g, n));
        sent();
        return ex->FullNameArchFile;
    }
    // A sound archive written the way a save writes it, in archdata.
    QString soundArchive(const QString &fileName = u"good_01-01-2025_10-00.kvx"_s)
    {
        // Written with the current fake time, the current protocol version and every record under
        // its key; the default name carries another date than a save would, so it never clashes
        // with one.
        QDir().mkpath(archDir());
        const QString path = archDir() + u'/' + fileName;
        ArchiveFile f(path);
        f.WriteHeader(clock.now());
        f.WriteProtVers(ProtVers);
        for (const auto &[g, n] : allRecords())
            f.WriteRecord(ArchiveFile::RecordKey(g, n), record(g, n));
        return path;
    }
    // Starts a restore of a sound archive up to the panel's confirmation.
    void restoreConfirmed()
    {
        // An ASSERT failure here leaves only this helper, so the calling test goes on and fails on
        // its own checks.
        ex->Restore(soundArchive());
        ASSERT_EQ(sent(), QStringList{u"VWrte_6B"_s});
        reply(u"VWrtY"_s);
    }

    std::unique_ptr<ArchiveExchange> ex;
};

// Covers the normal save end to end: request order, progress, final message, counters, file name,
// mode, content and the lock on a second start.
TEST_F(ArchiveTest, SaveAsksEveryRecordInOrderAndKeepsACompleteFile)
{
    // Opening the exchange for unit 1 marks that unit as busy with archive data.
    EXPECT_TRUE(p->u.IsArchDataProc[1]);
    ex->Save(u"office"_s);
    EXPECT_EQ(ex->FullNameArchFile, archDir() + u"/office_05-03-2025_14-07.kvx"_s);
    // The first request asks for the protocol version; nothing else goes out before the answer.
    EXPECT_EQ(sent(), QStringList{u"VRPrt"_s});
    EXPECT_FALSE(ex->canStart());
    reply(u"VRPrt_6B"_s);

    // Each sound record is answered by exactly one request, for the next record in the order of
    // allRecords().
    QStringList requests = sent();
    QList<int> percents;
    for (const auto &[g, n] : allRecords()) {
        reply(record(g, n));
        requests << sent();
        ticks(1);
        // The progress percentage is the last word of LRes with its "%" removed.
        percents << ex->LRes.section(u' ', -1).chopped(1).toInt();
    }
    // The expected order: VRSD1 and VRSD2 with 9 records each, VRVD1 with 20 (indices 0 to 13 hex)
    // and VRFD1 with one, 39 in all.
    QStringList expected;
    for (const char *code : {"VRSD1_", "VRSD2_"})
        for (int n = 0; n < 9; ++n)
            expected << QString::fromLatin1(code) + QString::number(n);
    for (const char *index : {"0", "1", "2", "3", "4", "5", "6",  "7",  "8",  "9",
                              "A", "B", "C", "D", "E", "F", "10", "11", "12", "13"})
        expected << u"VRVD1_"_s + QString::fromLatin1(index);
    expected << u"VRFD1_0"_s;
    EXPECT_EQ(requests, expected);
    // The expected values match the share of 39 records rounded: 1, 2 and 3 records give 2.6, 5.1
    // and 7.7, so 3, 5 and 8; 38 records give 97.4, so 97.
    EXPECT_EQ(percents.mid(0, 3), QList<int>({3, 5, 8}));
    EXPECT_EQ(percents[37], 97);
    EXPECT_EQ(ex->LRes, u"Данные успешно сохранены"_s);
    EXPECT_EQ(ex->SaveBtnDn, 0);
    EXPECT_EQ(p->u.iCntArchData[1], 0);

    EXPECT_EQ(archives(), QStringList{u"office_05-03-2025_14-07.kvx"_s});
    EXPECT_TRUE(temps().isEmpty());
#ifdef Q_OS_UNIX
    // Only its owner may read the panel's data.
    EXPECT_TRUE(ownerOnly(ex->FullNameArchFile));
#endif
    // The finished file is read back: version, header texts, one record and the whole-file check,
    // where an empty string means no fault.
    ArchiveFile f(ex->FullNameArchFile);
    EXPECT_EQ(f.ReadProtVers(), ProtVers);
    EXPECT_EQ(f.ini().ReadString(u"General", u"About", {}), u"Архив данных пульта Klimavox"_s);
    EXPECT_EQ(f.ini().ReadInteger(u"General", u"Version", 0), VerProg);
    EXPECT_EQ(f.ini().ReadInteger(u"General", u"SubVerProg", 0), SubVerProg);
    EXPECT_EQ(f.ReadRecord(2, 10), record(2, 10));
    EXPECT_EQ(f.CheckWhole(), QString());

    // Both buttons do nothing until the window is opened again.
    ex->Save(u"again"_s);
    // After a success neither a save nor a restore sends anything, and no second archive appears.
    ex->Restore(ex->FullNameArchFile);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(archives().size(), 1);
    // Closing clears the unit's busy mark; reopening allows a new start.
    ex->Close();
    EXPECT_FALSE(p->u.IsArchDataProc[1]);
    ex->Open(1);
    EXPECT_TRUE(ex->canStart());
}

// A bad line leaves the save on the same record: the same request goes out again and nothing is
// stored for it.
TEST_F(ArchiveTest, ABadRecordIsAskedForAgainAndNotStored)
{
    // err is the IsRAErr value the exchange sets for the line.
    struct Case
    {
        const char *what;
        QString line;
        int err;
    };
    QString badCrc = record(0, 0);
    // Replaces the first digit of the checksum field.
    badCrc.replace(badCrc.lastIndexOf(u'_') + 1, 1, badCrc.back() == u'0' ? u"1"_s : u"0"_s);
    // Fields and checksum check out, but the file would hold a blank for the line break and the
    // restore would refuse the record.
    QString lineBreak = record(0, 0).section(u'_', 0, -2);
    lineBreak.replace(lineBreak.indexOf(u'_', 8), 1, u'\n');
    lineBreak += u'_' + HexText(CalcCRC16(lineBreak));
    const Case cases[] = {
        {"a field missing", record(0, 0, 6), 3},
        {"a field too many", record(0, 0, 8), 3},
        {"checksum wrong", badCrc, 2},
        {"index not hexadecimal", u"VRSD1_Q_1_2_3_4_5_6_7_0"_s, 3},
        {"another index", record(0, 1), 4},
        {"another group's line", record(1, 0), 3},
        {"fields split by a line break", lineBreak, 2},
    };
    ex->Save(u"office"_s);
    sent();
    reply(u"VRPrt_6B"_s);
    // After the version answer the first record request is VRSD1_0.
    EXPECT_EQ(sent(), QStringList{u"VRSD1_0"_s});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reply(c.line);
        EXPECT_EQ(sent(), QStringList{u"VRSD1_0"_s});
        EXPECT_EQ(ex->IsRAErr, c.err);
        // The count of stored records stays 0 through all bad lines.
        EXPECT_EQ(ex->iCntArchProc, 0);
    }
    // The record being saved goes into the temporary file named by TempPath, which must not hold
    // it.
    const QString temp = ArchiveFile::TempPath(ex->FullNameArchFile);
    EXPECT_FALSE(ArchiveFile(temp).ini().ValueExists(u"ArchData", u"VRSD1_0"));
    // A sound line then moves on; a line end after it is not part of the record.
    reply(record(0, 0) + u"\r\n"_s);
    EXPECT_EQ(ex->IsRAErr, 0);
    EXPECT_EQ(sent(), QStringList{u"VRSD1_1"_s});
    EXPECT_EQ(ArchiveFile(temp).ReadRecord(0, 0), record(0, 0));
}

// A different version, a non-hexadecimal version and no version at all each end the save the same
// way.
TEST_F(ArchiveTest, AnotherProtocolVersionDeletesTheNewFile)
{
    for (const QString &answer : {u"VRPrt_6A"_s, u"VRPrt_XY"_s, u"VRPrt"_s}) {
        SCOPED_TRACE(answer.toStdString());
        // Reopening first puts the exchange back in a state where a save may start.
        ex->Open(1);
        ex->Save(u"office"_s);
        // The temporary file exists from the moment the save starts, before any answer.
        ASSERT_EQ(temps().size(), 1);
        reply(answer);
        EXPECT_EQ(ex->LRes, u"Версии протоколов не совпадают!"_s);
        EXPECT_EQ(ex->LResComm, u"Сохранение данных невозможно! "_s);
        // The mismatch deletes the temporary file and leaves no archive, and a new save may start.
        EXPECT_TRUE(temps().isEmpty());
        EXPECT_TRUE(archives().isEmpty());
        EXPECT_EQ(ex->SaveBtnDn, 0);
        EXPECT_TRUE(ex->canStart());
    }
}

// SaveBtnDn is 1 while the version is awaited, 2 while records are read and 0 when idle, as these
// checks show.
TEST_F(ArchiveTest, SaveTimeLimitsDeleteTheFile)
{
    // Ten ticks without the next record.
    ex->Save(u"office"_s);
    reply(u"VRPrt_6B"_s);
    // Nine ticks are 2.7 s without a record: still running; the tenth reaches 3 s and ends the
    // save.
    ticks(9);
    EXPECT_EQ(ex->SaveBtnDn, 2);
    ticks(1);
    EXPECT_EQ(ex->LRes, u"Данные НЕ сохранены!"_s);
    EXPECT_EQ(ex->LResComm, u"Истёк период ожидания"_s);
    EXPECT_TRUE(archives().isEmpty());

    // A panel that keeps answering with bad records: 60 seconds from the start.
    clock.advanceSecs(60);
    ex->Save(u"office"_s);
    reply(u"VRPrt_6B"_s);
    // 199 ticks are 59.7 s, still inside the limit; two more pass 60 s.
    for (int k = 0; k < 199; ++k) {
        reply(record(0, 0, 2));
        ticks(1);
    }
    EXPECT_EQ(ex->SaveBtnDn, 2) << "59.7 s";
    reply(record(0, 0, 2));
    ticks(2);
    EXPECT_EQ(ex->LResComm, u"Истёк период ожидания"_s);
    EXPECT_TRUE(archives().isEmpty());

    // No limit while the version is awaited.
    ex->Save(u"late"_s);
    ticks(300);
    EXPECT_EQ(ex->SaveBtnDn, 1);
}

// Covers a full restore: the noted restore time, the kept file mode, the confirmation wait, each
// record's write and acknowledgement, and the final verdict.
TEST_F(ArchiveTest, RestoreWritesEveryRecordBackAndGetsTheVerdict)
{
    const QString path = soundArchive();
    // The file is written over with the time of the restore and keeps the mode it had.
    const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadUser | QFileDevice::WriteUser |
                                          QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(path, mode));
    ex->Restore(path);
    EXPECT_EQ(ex->LRes, u"Подтвердите восстановление на пульте"_s);
    EXPECT_EQ(sent(), QStringList{u"VWrte_6B"_s});
    EXPECT_EQ(p->u.iCntArchData[1], 0);
    // Starting a restore rewrites the file with RestoreDT set to the current time.
    EXPECT_EQ(ArchiveFile(path).ini().ReadDateTime(u"General", u"RestoreDT", {}), clock.now());
#ifdef Q_OS_UNIX
    EXPECT_EQ(QFile::permissions(path), mode);
#endif
    // The confirmation is awaited with the keep-alive going.
    ticks(50);
    EXPECT_EQ(ex->WaitRestore, 1);
    EXPECT_EQ(sent(), QStringList{u"VStat"_s});
    // Replies that belong to other phases are ignored.
    for (const QString &early : {u"VAFOK"_s, u"VAFEr"_s, u"VWrtN"_s, u"VADat"_s, u"VASD1_0"_s, u"VRSD1_0"_s})
        reply(early);
    EXPECT_EQ(ex->WaitRestore, 1);
    EXPECT_TRUE(sent().isEmpty());

    // After the confirmation the progress starts at 0%.
    reply(u"VWrtY"_s);
    EXPECT_EQ(ex->LRes, u"Восстановление данных, выполнено 0%"_s);
    for (const auto &[g, n] : allRecords()) {
        // Each record goes back with its second letter changed to 'A', so VRSD1_0 is written as
        // VASD1_0.
        QString expected = record(g, n);
        expected[1] = u'A';
        ASSERT_EQ(sent(), QStringList{expected});
        // A stray acknowledgement moves nothing.
        reply(expected.section(u'_', 0, 0) + u'_' + HexText(n + 1));
        EXPECT_TRUE(sent().isEmpty());
        // The acknowledgement is the code and index of the record just written.
        reply(expected.section(u'_', 0, 1));
        ticks(1);
    }
    // After the last record the exchange sends VAFin_1 and waits for the panel's verdict,
    // WaitRestore 3.
    EXPECT_EQ(sent(), QStringList{u"VAFin_1"_s});
    EXPECT_EQ(ex->WaitRestore, 3);
    reply(u"VAFOK"_s);
    EXPECT_EQ(ex->LRes, u"Данные успешно восстановлены"_s);
    EXPECT_EQ(ex->RestoreBtnDn, 0);
    // After a successful restore, both kinds of start are refused.
    ex->Restore(path);
    ex->Save(u"x"_s);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_FALSE(ex->canStart());
}

// Each failure ends the restore with the same message; only some send the cancel VACns_1, and only
// the wrong record count blocks a new start.
TEST_F(ArchiveTest, RestoreFailures)
{
    struct Case
    {
        const char *what;
        std::function<void(ArchiveTest &)> act;
        QString comm;
        bool cancelSent;
        bool blocked;
    };
    const Case cases[] = {
        {"panel refuses data", [](ArchiveTest &t) { t.reply(u"VWrtN"_s); }, u"Пульт не принимает данные"_s,
         false, false},
        {"panel timed out", [](ArchiveTest &t) { t.reply(u"VWrtT"_s); }, u"Таймаут пульта"_s, false, false},
        {"silent ten ticks", [](ArchiveTest &t) { t.ticks(10); }, u"Истёк период ожидания"_s, true, false},
        {"six data errors",
         [](ArchiveTest &t) {
             // Five data errors resend the same record; the sixth ends the restore.
             for (int k = 0; k < 5; ++k) {
                 t.reply(u"VADat"_s);
                 QString again = record(0, 0);
                 again[1] = u'A';
                 EXPECT_EQ(t.sent(), QStringList{again}) << k;
             }
             t.reply(u"VADat"_s);
         },
         u"Ошибка в принятых данных"_s, true, false},
        {"wrong record count",
         [](ArchiveTest &t) {
             // Every record is acknowledged without any being written here, and the panel then
             // reports a wrong count.
             for (const auto &[g, n] : allRecords())
                 t.reply(kArchiveGroups[std::size_t(g)].code.toString().replace(1, 1, u"A"_s) + u'_' +
                         HexText(n));
             EXPECT_EQ(t.sent().last(), u"VAFin_1"_s);
             t.reply(u"VAFEr"_s);
         },
         u"Неверное кол-во строк данных"_s, false, true},
        {"entry gone from the file",
         [](ArchiveTest &t) {
             // The file loses a record after it was checked.
             for (int n = 0; n < 8; ++n)
                 t.reply(u"VASD1_"_s + HexText(n));
             // The default archive is rewritten and loses VRSD2_0 after the restore checked it;
             // the next record after VASD1_8 is that one.
             ArchiveFile(t.soundArchive()).ini().DeleteKey(u"ArchData", u"VRSD2_0");
             t.reply(u"VASD1_8"_s);
         },
         u"Ошибка в файле данных"_s, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Reopening before each case puts the exchange back into a state where a restore may
        // start.
        ex->Open(1);
        restoreConfirmed();
        sent();
        c.act(*this);
        EXPECT_EQ(ex->LRes, u"Данные НЕ восстановлены!"_s);
        EXPECT_EQ(ex->LResComm, c.comm);
        EXPECT_EQ(ex->RestoreBtnDn, 0);
        EXPECT_EQ(ex->WaitRestore, 0);
        EXPECT_EQ(sent().contains(u"VACns_1"_s), c.cancelSent);
        EXPECT_EQ(ex->canStart(), !c.blocked);
        EXPECT_EQ(p->u.iCntArchData[1], 0);
        // The panel acknowledges the cancel, so the next restore's announcement goes out at once.
        if (c.cancelSent)
            reply(u"OK_VACns_1"_s);
    }
}

// 200 ticks are exactly 60 s and the wait goes on; the 201st tick ends it and cancels on the
// panel.
TEST_F(ArchiveTest, AConfirmationThatNeverComesEndsAfterSixtySeconds)
{
    ex->Restore(soundArchive());
    sent();
    ticks(200); // 60 s
    EXPECT_EQ(ex->WaitRestore, 1);
    ticks(1);
    EXPECT_EQ(ex->LResComm, u"Истёк период ожидания"_s);
    EXPECT_TRUE(sent().contains(u"VACns_1"_s));
}

// The cases cover both kinds of start behind an answered poll, and a restore behind a poll the
// panel never answers.
TEST_F(ArchiveTest, TheFirstRequestWaitsForTheAnswerToTheLastPoll)
{
    // A reply is what one read delivers: sent behind an unanswered poll, the exchange's request
    // could be answered in the same read as the poll and its answer lost.
    struct Case
    {
        const char *name;
        bool restore;
        bool panelAnswers;
    };
    for (const Case &c :
         {Case{"restore, poll answered", true, true}, Case{"save, poll answered", false, true},
          Case{"restore, panel silent", true, false}}) {
        SCOPED_TRACE(c.name);
        ex->Open(1);
        // A poll is sent by the link and left unanswered before the exchange's first request.
        p->u.StrForSend_woPass[1] = u"VSt07"_s;
        p->link().SendData(1);
        ASSERT_EQ(sent(), QStringList{u"VSt07"_s});
        const QString first = c.restore ? u"VWrte_6B"_s : u"VRPrt"_s;
        if (c.restore)
            ex->Restore(soundArchive());
        else
            ex->Save(u"office"_s);
        EXPECT_TRUE(sent().isEmpty());
        // Once the poll is answered, the first request waits for the next tick.
        if (c.panelAnswers) {
            reply(u"VSt07_0"_s);
            EXPECT_TRUE(sent().isEmpty());
            ticks(1);
        } else {
            // With the panel silent, two ticks still hold the request and the third lets it go.
            ticks(2);
            EXPECT_TRUE(sent().isEmpty());
            ticks(1);
        }
        EXPECT_EQ(sent(), QStringList{first});
        // The wait for the person at the panel is still not counted as silence.
        EXPECT_EQ(p->u.iCntArchData[1], c.restore ? 0 : 1);
        ex->Close();
        sent();
    }
}

// A keep-alive VStat goes out every 35 ticks (10.5 s) of idleness without touching iCntArchData.
TEST_F(ArchiveTest, KeepAliveEvery35TicksWhileNothingIsOutstanding)
{
    ticks(34);
    EXPECT_TRUE(sent().isEmpty());
    ticks(1);
    EXPECT_EQ(sent(), QStringList{u"VStat"_s});
    EXPECT_EQ(p->u.iCntArchData[1], 0);
    ticks(35);
    EXPECT_EQ(sent(), QStringList{u"VStat"_s});
    // Not while a record is awaited.
    ex->Save(u"office"_s);
    reply(u"VRPrt_6B"_s);
    sent();
    // Forty ticks, more than one interval, of bad one-field records: the record is outstanding
    // throughout and no VStat goes out.
    for (int k = 0; k < 40; ++k) {
        reply(record(0, 0, 1));
        ticks(1);
    }
    EXPECT_FALSE(sent().contains(u"VStat"_s));
}

// During a save ExitClick asks first; refusing the question lets the save go on, accepting it
// deletes the temporary file and closes without telling the panel.
TEST_F(ArchiveTest, CancelQuestion)
{
    ex->Save(u"office"_s);
    reply(u"VRPrt_6B"_s);
    reply(record(0, 0));
    EXPECT_EQ(ex->ExitClick(), ArchiveExchange::Exit::Ask);
    EXPECT_FALSE(ex->CancelAnswer(false));
    sent();
    reply(record(0, 1));
    EXPECT_EQ(sent(), QStringList{u"VRSD1_2"_s});
    EXPECT_EQ(temps().size(), 1);

    EXPECT_EQ(ex->ExitClick(), ArchiveExchange::Exit::Ask);
    EXPECT_TRUE(ex->CancelAnswer(true));
    EXPECT_TRUE(temps().isEmpty());
    EXPECT_FALSE(ex->isOpen());
    EXPECT_FALSE(p->u.IsArchDataProc[1]);
    EXPECT_EQ(p->u.iCntArchData[1], 0);
    EXPECT_FALSE(sent().contains(u"VACns_1"_s));
    // The answer to the cancelled save's last request still comes.
    reply(record(0, 2));

    // A restore cancelled at any phase tells the panel; nothing running closes at once.
    ex->Open(1);
    restoreConfirmed();
    EXPECT_EQ(ex->ExitClick(), ArchiveExchange::Exit::Ask);
    EXPECT_TRUE(ex->CancelAnswer(true));
    // A cancelled restore sends VACns_1 as its last request.
    EXPECT_EQ(sent().last(), u"VACns_1"_s);
    ex->Open(1);
    // With nothing running, ExitClick closes at once without asking.
    EXPECT_EQ(ex->ExitClick(), ArchiveExchange::Exit::Closed);
    EXPECT_FALSE(p->u.IsArchDataProc[1]);
}

// Every damaged or foreign file is refused before anything is sent, and the file keeps every byte.
TEST_F(ArchiveTest, ADamagedFileIsRefusedBeforeThePanelIsAsked)
{
    struct Case
    {
        const char *what;
        std::function<void(ArchiveFile &)> damage;
        QString res, comm;
    };
    const Case cases[] = {
        {"a record missing", [](ArchiveFile &f) { f.ini().DeleteKey(u"ArchData", u"VRVD1_A"); },
         u"Файл архива повреждён!"_s, u"Нет записи VRVD1_A"_s},
        {"a record too short", [](ArchiveFile &f) { f.WriteRecord(u"VRFD1_0"_s, u"VRFD"_s); },
         u"Файл архива повреждён!"_s, u"Нет записи VRFD1_0"_s},
        {"a field missing", [](ArchiveFile &f) { f.WriteRecord(u"VRSD2_3"_s, record(1, 3, 14)); },
         u"Файл архива повреждён!"_s, u"Неверное число полей: VRSD2_3"_s},
        {"a hand-edited value",
         [](ArchiveFile &f) { f.WriteRecord(u"VRSD1_0"_s, record(0, 0).replace(u"_1_"_s, u"_7_"_s)); },
         u"Файл архива повреждён!"_s, u"Неверная контр. сумма: VRSD1_0"_s},
        {"another record's line", [](ArchiveFile &f) { f.WriteRecord(u"VRSD1_1"_s, record(0, 2)); },
         u"Файл архива повреждён!"_s, u"Запись не на своём месте: VRSD1_1"_s},
        {"no protocol version", [](ArchiveFile &f) { f.ini().DeleteKey(u"General", u"ProtVers"); },
         u"Версии протоколов не совпадают!"_s, u"Восстановление данных невозможно! "_s},
        {"another protocol version", [](ArchiveFile &f) { f.WriteProtVers(106); },
         u"Версии протоколов не совпадают!"_s, u"Восстановление данных невозможно! "_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh sound archive under the default name and damages it
        // through ArchiveFile.
        const QString path = soundArchive();
        ArchiveFile f(path);
        c.damage(f);
        const QByteArray before = test::readFile(path);
        // One second later a noted restore time would differ from the one written into the header,
        // so the byte comparison would catch it.
        clock.advanceSecs(1);
        ex->Restore(path);
        EXPECT_EQ(ex->LRes, c.res);
        EXPECT_EQ(ex->LResComm, c.comm);
        EXPECT_TRUE(sent().isEmpty());
        EXPECT_EQ(ex->RestoreBtnDn, 0);
        EXPECT_TRUE(ex->canStart());
        // A file that is not a sound archive is not changed by a byte.
        EXPECT_EQ(test::readFile(path), before);
        QFile::remove(path);
    }

    // Files that are no archives at all, and one too large to be one.
    QByteArray binary(4096, '\0');
    for (int k = 0; k < binary.size(); ++k)
        binary[k] = char((k * 37 + 11) & 0xFF);
    struct Foreign
    {
        const char *what;
        QByteArray bytes;
        qint64 size; // grown to this size when above 0
        const char *notice;
    };
    const Foreign foreign[] = {
        {"binary", binary, 0, nullptr},
        {"text with CRLF", "line one\r\nline two\r\n", 0, nullptr},
        {"over the size limit", "[General]\r\nProtVers=107\r\n", ArchiveFile::kMaxFileSize + 1,
         "Ошибка при чтении файла архива: файл «"},
    };
    for (const Foreign &f : foreign) {
        SCOPED_TRACE(f.what);
        const QString path = archDir() + u"/foreign.kvx"_s;
        test::writeFile(path, f.bytes);
        // The file is enlarged after writing so only its size breaks the limit.
        if (f.size > 0)
            QFile(path).resize(f.size);
        const QByteArray before = test::readFile(path);
        ex->Restore(path);
        EXPECT_EQ(test::readFile(path), before);
        EXPECT_TRUE(sent().isEmpty());
        const QString notice = ex->takeNotice();
        if (f.notice) {
            EXPECT_TRUE(notice.startsWith(QString::fromUtf8(f.notice))) << notice.toStdString();
            EXPECT_TRUE(notice.contains(u"слишком велик для файла архива"_s)) << notice.toStdString();
            // The notice speaks of the archive file, not of the settings.
            EXPECT_FALSE(notice.contains(u"настроек"_s)) << notice.toStdString();
        } else {
            // Files that parse as no archive end as a version mismatch.
            EXPECT_EQ(ex->LRes, u"Версии протоколов не совпадают!"_s);
        }
        QFile::remove(path);
    }

    // A file that is not there.
    ex->Restore(archDir() + u"/gone.kvx"_s);
    EXPECT_TRUE(ex->takeNotice().startsWith(u"Ошибка при чтении файла архива: "_s));
    EXPECT_TRUE(sent().isEmpty());
}

// When noting the restore time fails, the restore still goes ahead: the file stays unchanged, no
// notice is shown and the log's last line names RestoreDT and the error.
TEST_F(ArchiveTest, AnArchiveThatCannotBeWrittenStillRestores)
{
    // Read-only media: the time of the restore cannot be noted.
    const QString path = soundArchive();
    const QByteArray before = test::readFile(path);
    // The saver replaces the function that writes files and throws on every call.
    ex->setFileSaver([](const QString &, const QByteArray &) {
        throw Error(u"Не удалось записать файл: Read-only file system"_s);
    });
    ex->Restore(path);
    EXPECT_EQ(sent(), QStringList{u"VWrte_6B"_s});
    EXPECT_EQ(ex->LRes, u"Подтвердите восстановление на пульте"_s);
    EXPECT_TRUE(ex->takeNotice().isEmpty());
    EXPECT_EQ(test::readFile(path), before);
    EXPECT_TRUE(p->log.lastLine().contains(u"RestoreDT"_s));
    EXPECT_TRUE(p->log.lastLine().contains(u"Read-only file system"_s));
    reply(u"VWrtY"_s);
    QString first = record(0, 0);
    first[1] = u'A';
    EXPECT_EQ(sent(), QStringList{first});
}

// Names with path separators, a drive colon, wildcards, quotes, angle brackets, a pipe, a tab, "."
// or ".." give a notice, start nothing and leave no file.
TEST_F(ArchiveTest, TypedNamesThatCannotBeFileNamesAreRefused)
{
    for (const QString &name : {u"../up"_s, u"a/b"_s, u"a\\b"_s, u"c:"_s, u"a*"_s, u"what?"_s, u"\"q\""_s,
                                u"<x>"_s, u"a|b"_s, u"tab\there"_s, u"."_s, u".."_s}) {
        SCOPED_TRACE(name.toStdString());
        ex->Save(name);
        EXPECT_FALSE(ex->takeNotice().isEmpty());
        EXPECT_EQ(ex->SaveBtnDn, 0);
        EXPECT_TRUE(sent().isEmpty());
    }
    // No archive appears in archdata nor in the program directory.
    EXPECT_FALSE(QDir(archDir()).exists() && !archives().isEmpty());
    EXPECT_TRUE(QDir(p->ProgramDir).entryList({u"*.kvx"_s}).isEmpty());

    // Nothing typed: nothing happens.
    ex->Save(QString());
    EXPECT_TRUE(ex->takeNotice().isEmpty());
    EXPECT_TRUE(sent().isEmpty());

    // Russian names and blanks are fine.
    ex->Save(u"Офис 2"_s);
    EXPECT_EQ(sent(), QStringList{u"VRPrt"_s});
    EXPECT_EQ(temps(), QStringList{u"Офис 2_05-03-2025_14-07.kvx.part"_s});
}

// A second save under the same name in the same minute fails at creation and leaves the first
// archive unchanged.
TEST_F(ArchiveTest, AnExistingArchiveOfTheSameNameIsNeverWrittenInto)
{
    const QString first = saveAll();
    const QByteArray before = test::readFile(first);
    ex->Open(1);
    ex->Save(u"office"_s);
    EXPECT_TRUE(ex->takeNotice().startsWith(
        u"Ошибка при создании файла архива: файл «office_05-03-2025_14-07.kvx»"_s));
    EXPECT_EQ(ex->LRes, u"Данные НЕ сохранены!"_s);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(test::readFile(first), before);
    EXPECT_TRUE(ex->canStart());
}

// The fake disk query reports a full disk; the refusal blocks both buttons until Close and Open
// clear ArchErr.
TEST_F(ArchiveTest, AFullDiskRefusesBothButtonsUntilTheWindowCloses)
{
    p->setDiskQuery([](const QString &) { return DiskSpace{true, 1000, 0, {}}; });
    ex->Save(u"office"_s);
    EXPECT_EQ(ex->LRes, u"Диск заполнен, запись невозможна!"_s);
    EXPECT_EQ(ex->ArchErr, 1);
    EXPECT_FALSE(p->u.IsGoodDiskSpace);
    // The check comes before archdata is even created.
    EXPECT_FALSE(QDir(archDir()).exists());
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_FALSE(ex->canStart());
    ex->Restore(soundArchive());
    EXPECT_TRUE(sent().isEmpty());
    ex->Close();
    ex->Open(1);
    EXPECT_EQ(ex->ArchErr, 0);
    EXPECT_TRUE(ex->canStart());
}

// The saver fails from the second record on; the save ends with a notice and removes its temporary
// file.
TEST_F(ArchiveTest, AFileThatCannotBeWrittenEndsTheSaveWithoutAFile)
{
    bool full = false;
    ex->setFileSaver([&full](const QString &path, const QByteArray &content) {
        if (full)
            throw Error(u"нет места на диске"_s);
        // Until then, files are written through IniFile::SaveAtomically.
        IniFile::SaveAtomically(path, content);
    });
    ex->Save(u"office"_s);
    reply(u"VRPrt_6B"_s);
    reply(record(0, 0));
    full = true;
    reply(record(0, 1));
    EXPECT_EQ(ex->SaveBtnDn, 0);
    EXPECT_TRUE(ex->takeNotice().startsWith(u"Ошибка при создании файла архива: "_s));
    EXPECT_EQ(ex->LRes, u"Данные НЕ сохранены!"_s);
    EXPECT_TRUE(archives().isEmpty());
    EXPECT_TRUE(temps().isEmpty());
}

// The archive appears under its final name only with the last record; before that only the
// owner-only temporary file exists.
TEST_F(ArchiveTest, ASaveIsWholeOrAbsent)
{
    // Until the last record the save's file does not look like an archive.
    ex->Save(u"office"_s);
    reply(u"VRPrt_6B"_s);
    const QList<std::pair<int, int>> records = allRecords();
    for (qsizetype k = 0; k + 1 < records.size(); ++k)
        reply(record(records[k].first, records[k].second));
    EXPECT_TRUE(archives().isEmpty());
    EXPECT_EQ(temps(), QStringList{u"office_05-03-2025_14-07.kvx.part"_s});
#ifdef Q_OS_UNIX
    EXPECT_TRUE(ownerOnly(archDir() + u'/' + temps().value(0)));
#endif
    // An archive that took the name meanwhile is not replaced: the save fails and says why.
    test::writeFile(ex->FullNameArchFile, "theirs");
    reply(record(3, 0));
    EXPECT_EQ(ex->LRes, u"Данные НЕ сохранены!"_s);
    EXPECT_TRUE(ex->takeNotice().startsWith(
        u"Ошибка при создании файла архива: файл «office_05-03-2025_14-07.kvx»"_s));
    EXPECT_EQ(test::readFile(ex->FullNameArchFile), QByteArray("theirs"));
    EXPECT_TRUE(temps().isEmpty());
}

// At start, leftover temporary files of the form "<name>.kvx.part" and "<name>.kvx.part.<suffix>"
// are removed; "notes.part" and "old.kvx.bak" are kept.
TEST_F(ArchiveTest, TheTemporaryFilesOfBrokenOffSavesGoAtTheNextStart)
{
    QDir().mkpath(archDir());
    const QStringList left = {u"office_05-03-2025_14-07.kvx.part"_s,
                              u"office_05-03-2025_14-07.kvx.part.Ab12Cd"_s};
    const QStringList kept = {u"good_01-01-2025_10-00.kvx"_s, u"notes.part"_s, u"old.kvx.bak"_s};
    for (const QString &name : left + kept)
        test::writeFile(archDir() + u'/' + name, "x");
    EXPECT_TRUE(ArchiveFile::IsTempName(left[0]));
    EXPECT_FALSE(ArchiveFile::IsTempName(kept[0]));
    // The exchange and the sink go first, so restarting the program leaves no pointer to a
    // destroyed exchange.
    ex.reset();
    p->archiveSink = nullptr;
    start(Units(2));
    QStringList all = QDir(archDir()).entryList(QDir::Files);
    all.sort();
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(all, expected);
}

TEST_F(ArchiveTest, ClosingDuringASaveDeletesItsFileAndRepliesOfOtherUnitsAreIgnored)
{
    ex->Save(u"office"_s);
    reply(u"VRPrt_6B"_s);
    // A record for unit 2 is not counted, while the same line from unit 1 is.
    ex->ParserArch(2, record(0, 0));
    EXPECT_EQ(ex->iCntArchProc, 0);
    reply(record(0, 0));
    EXPECT_EQ(ex->iCntArchProc, 1);
    // Closing mid-save leaves no archive and clears the unit's busy mark; a later record sends
    // nothing.
    ex->Close();
    EXPECT_TRUE(archives().isEmpty());
    EXPECT_FALSE(p->u.IsArchDataProc[1]);
    // After closing nothing is handled.
    sent();
    reply(record(0, 1));
    EXPECT_TRUE(sent().isEmpty());
}

// The stored fuzz corpus samples check as their file names say; the field_missing sample reads
// protocol version 0.
TEST(ArchiveFileTest, TheStoredSamplesCheckAsTheirNamesSay)
{
    const QString dir = QStringLiteral(KVU_SOURCE_DIR "/fuzz/corpus/archfile/");
    EXPECT_EQ(ArchiveFile(dir + u"sound.kvx"_s).CheckWhole(), QString());
    EXPECT_EQ(ArchiveFile(dir + u"sound.kvx"_s).ReadProtVers(), ProtVers);
    EXPECT_EQ(ArchiveFile(dir + u"missing_record.kvx"_s).CheckWhole(), u"Нет записи VRVD1_A"_s);
    EXPECT_EQ(ArchiveFile(dir + u"bad_checksum.kvx"_s).CheckWhole(), u"Неверная контр. сумма: VRSD1_0"_s);
    EXPECT_EQ(ArchiveFile(dir + u"field_missing.kvx"_s).CheckWhole(), u"Неверное число полей: VRSD2_3"_s);
    EXPECT_EQ(ArchiveFile(dir + u"field_missing.kvx"_s).ReadProtVers(), 0);
}

} // namespace
