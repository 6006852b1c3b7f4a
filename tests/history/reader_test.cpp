/*
 * Tests the history reader: splitting the writer's tab-separated lines into twelve fields,
 * classifying records by code and error marker, reading stamps, decoding files in several
 * encodings, merging a folder's history files with lines held in memory newest first, filtering,
 * and exporting CSV. ReaderTest composes five lines in SetUp through the fixture's clock and
 * ComposeHistoryMsg. Most tests parse those lines, or write them to disk and load the folder, and
 * compare the message texts against kNewestFirst. Each file-based case empties and recreates the
 * history folder before writing, so no file from an earlier case is merged in. A glibc-only test
 * measures the heap a load holds after reading a file larger than the reader's bound.
 */
#include "HistoryFixture.h"

#include "core/Cp1251.h"
#include "history/HistoryFile.h"
#include "history/HistoryReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace kvu::test {
namespace {

// Lines the way the program writes them: a link that came up on unit 2, its target temperature, an
// alarm on unit 3 with a message holding a separator and a quote, a link lost, and the program's start.
class ReaderTest : public HistoryFixture
{
protected:
    void SetUp() override
    {
        h().SetHistFileNames();
        // The clock is set before each ComposeHistoryMsg so each line carries the stamp checked
        // later, e.g. 08:00:05 on 1 March for the link line of unit 2.
        at(QDateTime(QDate(2026, 3, 1), QTime(8, 0, 0)));
        h().ComposeHistoryMsg(0, 501, u"Старт прогр."_s, false);
        at(QDateTime(QDate(2026, 3, 1), QTime(8, 0, 5)));
        // State 1 appears as "Вкл" in field 4 and the two temperatures as "21° 23°" in field 7 of
        // both unit 2 lines, as the first test expects.
        p.u.StateAHU[2] = 1;
        p.u.TemperAHU[2] = 21;
        p.u.TemperTargetAHU[2] = 23;
        h().ComposeHistoryMsg(2, 101, u"Связь установл."_s, false);
        at(QDateTime(QDate(2026, 3, 2), QTime(9, 30, 0)));
        h().ComposeHistoryMsg(2, 5, u"Задание Т 23°"_s, false);
        at(QDateTime(QDate(2026, 3, 3), QTime(10, 0, 0)));
        // The error code and message reach the alarm line as "#ERR#3#1A" in field 11 and as field
        // 10 with its ";" written as ","; the later 301 line of unit 3 carries the same message in
        // field 10.
        p.u.CodeErrorAHU[3] = 0x1A;
        p.u.MsgAHU[3] = u"Авария; \"Пожар\" ЁЛКА"_s;
        h().ComposeHistoryMsg(3, 1, u"Авария"_s, true);
        at(QDateTime(QDate(2026, 3, 4), QTime(11, 0, 0)));
        h().ComposeHistoryMsg(3, 301, u"Нет связи"_s, false);
        // The writer's list holds the newest line first, so when it is joined into a file the
        // oldest line, the program start, ends up last.
        lines = h().SLHist;
    }

    // Sets the fixture's clock, which ComposeHistoryMsg uses for the stamp.
    void at(const QDateTime &t) { clock.set(t); }

    // Reads only the folder, with no current file named and no lines from memory, so every history
    // file in histDir is merged.
    HistLoad load() const
    {
        HistFolderRead r;
        r.folder = histDir();
        return LoadHistFolder(r);
    }

    // Writes the bytes unchanged so tests can supply encodings and damage that WriteHistFile does
    // not produce; a failed open returns only from this helper.
    void writeRaw(const QString &name, const QByteArray &bytes) const
    {
        QFile f(QDir(histDir()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QStringList lines;
};

// Field 3 is the message text; collecting it in record order makes a whole load comparable with
// kNewestFirst.
QStringList texts(const HistLoad &l)
{
    QStringList out;
    for (const HistRecord &r : l.records)
        out << r.field(3);
    return out;
}

// Unit 0 and an unset kind, dates and text leave the records unnarrowed, as the "nothing set" case
// shows.
HistFilter filter(int unit = 0, std::optional<HistKind> kind = {}, QDate from = {}, QDate to = {},
                  const QString &text = {})
{
    HistFilter f;
    f.unit = unit;
    f.kind = kind;
    f.from = from;
    f.to = to;
    f.text = text;
    return f;
}

// Message texts of the five SetUp lines, newest first.
const QStringList kNewestFirst{u"Нет связи"_s, u"Авария"_s, u"Задание Т 23°"_s, u"Связь установл."_s,
                               u"Старт прогр."_s};

TEST_F(ReaderTest, SplitsTheWritersLinesIntoTwelveFieldsAndClassifiesThem)
{
    const HistLoad l = ParseHistLines(lines);
    ASSERT_EQ(l.records.size(), 5);
    EXPECT_EQ(l.skipped, 0);
    struct Case
    {
        int code;
        int unit;
        HistKind kind;
        std::array<QString, kHistFields> field;
    };
    // Cases follow the records' order, newest first, so index k pairs a record with its case. The
    // program line has "-" as its unit field and yields unit 0, and the 301 line keeps "-" in
    // every state field.
    const Case cases[] = {
        {301,
         3,
         HistKind::Link,
         {u"301"_s, u"04.03.26 11:00:00"_s, u"3"_s, u"Нет связи"_s, u"-"_s, u"-"_s, u"-"_s, u"-"_s, u"-"_s,
          u"-"_s, u"Авария, \"Пожар\" ЁЛКА"_s, u"-"_s}},
        {1,
         3,
         HistKind::Alarm,
         {u"1"_s, u"03.03.26 10:00:00"_s, u"3"_s, u"Авария"_s, u"Откл"_s, u"Обг"_s, u"0 0"_s, u"0° 0°"_s,
          u"-"_s, u"х "_s, u"Авария, \"Пожар\" ЁЛКА"_s, u"#ERR#3#1A"_s}},
        {5,
         2,
         HistKind::State,
         {u"5"_s, u"02.03.26 09:30:00"_s, u"2"_s, u"Задание Т 23°"_s, u"Вкл"_s, u"Обг"_s, u"0 0"_s,
          u"21° 23°"_s, u"-"_s, u"х "_s, u""_s, u"-"_s}},
        {101,
         2,
         HistKind::Link,
         {u"101"_s, u"01.03.26 08:00:05"_s, u"2"_s, u"Связь установл."_s, u"Вкл"_s, u"Обг"_s, u"0 0"_s,
          u"21° 23°"_s, u"-"_s, u"х "_s, u""_s, u"-"_s}},
        {501,
         0,
         HistKind::Program,
         {u"501"_s, u"01.03.26 08:00:00"_s, u"-"_s, u"Старт прогр."_s, u"-"_s, u"-"_s, u"-"_s, u"-"_s, u"-"_s,
          u"-"_s, u""_s, u"-"_s}},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        const HistRecord &r = l.records[qsizetype(k)];
        EXPECT_EQ(r.code, cases[k].code);
        EXPECT_EQ(r.unit, cases[k].unit);
        EXPECT_EQ(r.kind, cases[k].kind);
        EXPECT_EQ(r.fields(), cases[k].field);
        EXPECT_FALSE(r.damaged);
    }
    // The stamp is read as UTC; records[1] is the alarm of 3 March.
    EXPECT_EQ(l.records[1].when, QDateTime(QDate(2026, 3, 3), QTime(10, 0, 0), Qt::UTC));
}

TEST(HistKindTest, KindFollowsTheCodeAndTheErrorMarker)
{
    struct Case
    {
        int code;
        const char16_t *marker;
        HistKind kind;
    };
    // Codes 1 and 2 are alarms even without a marker, and any code with an "#ERR#" marker, such as
    // 7, is an alarm too; 3 to 10 are states, 101 and 301 links, 501 and 504 program events, and 0
    // and -1 fall to Other.
    const Case cases[] = {
        {1, u"#ERR#1#5", HistKind::Alarm}, {2, u"-", HistKind::Alarm},     {3, u"-", HistKind::State},
        {10, u"-", HistKind::State},       {101, u"-", HistKind::Link},    {301, u"-", HistKind::Link},
        {501, u"-", HistKind::Program},    {504, u"-", HistKind::Program}, {7, u"#ERR#2#3", HistKind::Alarm},
        {-1, u"-", HistKind::Other},       {0, u"-", HistKind::Other},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(HistKindOf(c.code, QStringView(c.marker)), c.kind);
    }
}

TEST(HistStampTest, ReadsTwoDigitYearsIntoThisCenturyAndRefusesNonsense)
{
    EXPECT_EQ(ParseHistStamp(u"05.03.17 14:07:09"), QDateTime(QDate(2017, 3, 5), QTime(14, 7, 9), Qt::UTC));
    // A two-digit year always lands in this century: "99" reads as 2099, not 1999.
    EXPECT_EQ(ParseHistStamp(u"31.12.99 23:59:59"),
              QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59), Qt::UTC));
    // Refused: an empty string, missing seconds, day 32, hour 25, dashes for dots, letters in the
    // day and a trailing space.
    for (const char16_t *bad : {u"", u"05.03.17 14:07", u"32.01.17 10:00:00", u"05.03.17 25:00:00",
                                u"05-03-17 14:07:09", u"aa.03.17 14:07:09", u"05.03.17 14:07:09 "})
        EXPECT_FALSE(ParseHistStamp(QStringView(bad)).isValid()) << QString::fromUtf16(bad).toStdString();
}

TEST_F(ReaderTest, ReadsEveryEncodingTheFileMayBeIn)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"cp1251", {}},
        {"utf8 bom", {}},
        {"utf16le bom", {}},
        {"utf16be bom", {}},
        {"utf8 without bom", (lines.join(u"\r\n"_s) + u"\r\n"_s).toUtf8()},
        {"cp1251 with lf only", toCp1251(lines.join(u'\n'))},
    };
    // The first four cases are written by WriteHistFile in the matching encoding; the last two are
    // raw bytes, UTF-8 with no byte order mark and Windows-1251 with bare line feeds and no final
    // line end.
    const HistEncoding written[] = {HistEncoding::Cp1251, HistEncoding::Utf8Bom, HistEncoding::Utf16LeBom,
                                    HistEncoding::Utf16BeBom};
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        // Each case starts from an empty folder so only its own file is loaded.
        QDir(histDir()).removeRecursively();
        QDir().mkpath(histDir());
        if (k < std::size(written))
            WriteHistFile(histFile(), lines, written[k]);
        else
            writeRaw(u"history001.txt"_s, cases[k].bytes);
        const HistLoad l = load();
        EXPECT_EQ(texts(l), kNewestFirst);
        EXPECT_TRUE(l.errors.isEmpty());
        ASSERT_EQ(l.records.size(), 5);
        // The Cyrillic, the quotes and the "Ё" coming back intact shows the encoding was
        // recognised in every case.
        EXPECT_EQ(l.records[1].field(10), u"Авария, \"Пожар\" ЁЛКА"_s);
    }
}

TEST_F(ReaderTest, ADamagedLastLineCostsNothingElse)
{
    // The oldest line is last in the file; cut it in the middle of a Cyrillic letter of a UTF-8 file,
    // and after its third field in a Windows-1251 file, and add binary garbage after a whole file.
    const QByteArray utf8 = (lines.join(u"\r\n"_s)).toUtf8();
    // Byte offset in the UTF-8 text: "С" takes bytes 0 and 1 and "т" bytes 2 and 3, so cutting at
    // +3 keeps only the first byte of "т".
    const qsizetype cutAt = utf8.lastIndexOf("Старт") + 3; // inside "т"
    // The four newer lines whole, then the oldest line stopped after its code, stamp and unit
    // fields.
    const QByteArray cp = toCp1251(lines.mid(0, 4).join(u"\r\n"_s) + u"\r\n501\t\"01.03.26 08:00:00\"\t-"_s);
    // A cut last line still yields a record, marked damaged, so five records remain; a garbage
    // line after a whole file yields no record, so the count is still five and the last record is
    // whole.
    const struct
    {
        const char *name;
        QByteArray bytes;
        int records;
        bool lastDamaged;
    } cases[] = {
        {"utf8 cut in a letter", utf8.first(cutAt), 5, true},
        {"cp1251 cut after a field", cp, 5, true},
        {"garbage line", toCp1251(lines.join(u"\r\n"_s) + u"\r\n"_s) + QByteArray("\x01\x02\xff\xfe garbage"),
         5, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(histDir()).removeRecursively();
        QDir().mkpath(histDir());
        writeRaw(u"history001.txt"_s, c.bytes);
        const HistLoad l = load();
        ASSERT_EQ(l.records.size(), c.records);
        EXPECT_EQ(texts(l).mid(0, 4), kNewestFirst.mid(0, 4));
        // The Cyrillic of the whole lines survives: the cut did not change how the file is decoded.
        EXPECT_EQ(l.records[1].field(10), u"Авария, \"Пожар\" ЁЛКА"_s);
        EXPECT_EQ(l.records.back().damaged, c.lastDamaged);
        // The oldest record is still classified from its code 501, whether damaged or not.
        EXPECT_EQ(l.records.back().kind, HistKind::Program);
    }
}

TEST_F(ReaderTest, MergesEveryHistoryFileAndTheUnsavedLinesNewestFirst)
{
    // An older file kept by the operator, the current file with the first three lines, and two lines
    // only in memory; a file of another name is not history.
    WriteHistFile(QDir(histDir()).filePath(u"history000.txt"_s),
                  {u"503\t\"28.02.26 18:00:00\"\t-\t\"Остановка прогр.\"\t-\t-\t-\t-\t-\t-\t\"\"\t-"_s},
                  HistEncoding::Cp1251);
    // The last three lines of the newest-first list are the three oldest, the ones written first.
    WriteHistFile(histFile(), lines.mid(2), HistEncoding::Cp1251);
    WriteHistFile(QDir(histDir()).filePath(u"notes.txt"_s), lines, HistEncoding::Cp1251);

    HistFolderRead r;
    r.folder = histDir();
    r.current = histFile();
    // The lines in memory stand in for the current file's contents, so all five lines appear
    // although the file holds three.
    r.currentLines = lines;
    std::atomic<int> progress = 0;
    r.progressPercent = &progress;
    const HistLoad l = LoadHistFolder(r);
    // The operator's older file adds its one line after the five, and the file of another name
    // adds nothing.
    EXPECT_EQ(texts(l), kNewestFirst + QStringList{u"Остановка прогр."_s});
    // Only the two history files count; notes.txt is ignored.
    EXPECT_EQ(l.files.size(), 2);
    EXPECT_EQ(progress.load(), 100);
    EXPECT_TRUE(l.cut.isEmpty());

    // Without the memory list the file on disk is read: only its three lines.
    r.currentLines.reset();
    EXPECT_EQ(texts(LoadHistFolder(r)), kNewestFirst.mid(2) + QStringList{u"Остановка прогр."_s});

    // A file over the bound is read from its top and named as cut.
    const QStringList whole = texts(LoadHistFolder(r));
    // Ten bytes short of the file's size is enough to lose its last line, so exactly one record
    // fewer is read and the file is listed in cut.
    r.maxBytes = QFileInfo(histFile()).size() - 10;
    const HistLoad top = LoadHistFolder(r);
    EXPECT_EQ(top.cut, QStringList{QFileInfo(histFile()).absoluteFilePath()});
    EXPECT_EQ(texts(top).size(), whole.size() - 1);
}

#if defined(__GLIBC__)
// Bytes the allocator has handed out and not had back, small blocks and mapped ones alike.
qint64 heapInUse()
{
    // In glibc's mallinfo2, uordblks counts bytes in allocated heap chunks and hblkhd bytes in
    // mapped blocks.
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
}

TEST_F(ReaderTest, WhatAFileAtTheBoundLeavesHeldIsASmallMultipleOfItsText)
{
    // About 60 MB of the writer's lines, one a minute for a year and more: twice the reader's bound.
    constexpr qint64 kTarget = 60LL * 1024 * 1024;
    QByteArray bytes;
    bytes.reserve(kTarget + 4096);
    QDateTime t(QDate(2026, 3, 4), QTime(12, 0, 0));
    // Cycles through the five SetUp lines, each given a stamp a minute earlier than the one
    // before, so the file stays newest first until it reaches 60 MB.
    for (qint64 k = 0; bytes.size() < kTarget; ++k) {
        QStringList f = lines[k % lines.size()].split(u'\t');
        f[1] = u"\"%1\""_s.arg(t.toString(u"dd.MM.yy HH:mm:ss"_s));
        t = t.addSecs(-60);
        bytes += toCp1251(f.join(u'\t'));
        bytes += "\r\n";
    }
    writeRaw(u"history001.txt"_s, bytes);
    // Frees the 60 MB buffer before the first measurement so only what the load holds is counted.
    bytes = QByteArray();

    HistFolderRead r;
    r.folder = histDir();
    const qint64 before = heapInUse();
    HistLoad l = LoadHistFolder(r);
    const qint64 held = heapInUse() - before;
    // One cut file shows the file exceeded the default bound, which r.maxBytes still holds and the
    // ratio below is taken against.
    ASSERT_EQ(l.cut.size(), 1);
    ASSERT_GT(l.records.size(), 300000);
    // Searching and the CSV still see every field of the lines held.
    const qsizetype alarms = FilterHist(l.records, filter(3, HistKind::Alarm, {}, {}, u"ёлка"_s)).size();
    EXPECT_GE(alarms, l.records.size() / 5);
    EXPECT_LE(alarms, l.records.size() / 5 + 1);
    std::printf("read %lld bytes in %lld lines, held %lld bytes (%.2f x)\n",
                static_cast<long long>(r.maxBytes), static_cast<long long>(l.records.size()),
                static_cast<long long>(held), double(held) / double(r.maxBytes));
    EXPECT_LT(held, 3 * r.maxBytes);
}
#endif

TEST(HistLineTest, FieldsComeFromTheLineAsWrittenAndTheSearchSeesAllOfIt)
{
    using Fields = std::array<QString, kHistFields>;
    struct Case
    {
        const char *name;
        QString line;
        Fields fields;
        bool damaged;
    };
    const Case cases[] = {
        {"twelve fields",
         u"3\t\"01.01.26 10:00:00\"\t1\t\"Вкл\"\t\"Вкл\"\t\"Обг\"\t\"1 1\"\t\"20° 22°\"\t-\t\"х \"\t\"\"\t-"_s,
         {u"3"_s, u"01.01.26 10:00:00"_s, u"1"_s, u"Вкл"_s, u"Вкл"_s, u"Обг"_s, u"1 1"_s, u"20° 22°"_s,
          u"-"_s, u"х "_s, u""_s, u"-"_s},
         false},
        {"tabs inside the message",
         u"1\t\"01.01.26 10:00:00\"\t2\tА\t-\t-\t-\t-\t-\t-\t\"Фильтр\tзасорён\tсильно\"\t#ERR#2#5"_s,
         {u"1"_s, u"01.01.26 10:00:00"_s, u"2"_s, u"А"_s, u"-"_s, u"-"_s, u"-"_s, u"-"_s, u"-"_s, u"-"_s,
          u"Фильтр\tзасорён\tсильно"_s, u"#ERR#2#5"_s},
         false},
        {"cut after three fields",
         u"501\t\"01.01.26 10:00:00\"\t-"_s,
         {u"501"_s, u"01.01.26 10:00:00"_s, u"-"_s, {}, {}, {}, {}, {}, {}, {}, {}, {}},
         true},
        {"a letter outside the basic plane",
         u"5\t\"01.01.26 10:00:00\"\t4\t\"𐐀 Ёж\"\t-\t-\t-\t-\t-\t-\t\"\"\t-"_s,
         {u"5"_s, u"01.01.26 10:00:00"_s, u"4"_s, u"𐐀 Ёж"_s, u"-"_s, u"-"_s, u"-"_s, u"-"_s, u"-"_s, u"-"_s,
          u""_s, u"-"_s},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = ParseHistLine(c.line);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->fields(), c.fields);
        for (int k = 0; k < kHistFields; ++k)
            EXPECT_EQ(r->field(k), c.fields[std::size_t(k)]);
        EXPECT_EQ(r->damaged, c.damaged);
    }
    EXPECT_EQ(ParseHistLine(cases[1].line)->kind, HistKind::Alarm);

    // The search folds the case of every letter (also beyond the basic plane, in the needle as in the
    // line) and reads "ё" as "е".
    QList<HistRecord> records;
    for (const Case &c : cases)
        records << *ParseHistLine(c.line);
    const auto found = [&](const QString &text) {
        HistFilter f;
        f.text = text;
        return FilterHist(records, f);
    };
    // The needle's tab matches the tabs kept inside the quoted message.
    EXPECT_EQ(found(u"ЗАСОРЕН\tСИЛЬНО"_s), QList<int>{1});
    // "𐐨" is the lower case of "𐐀", and "е" matches "Ё" after folding.
    EXPECT_EQ(found(u"𐐨 еЖ"_s), QList<int>{3});
    // The search runs over the line as written, quotes and tabs included; only the cut line has a
    // "-" right after its stamp.
    EXPECT_EQ(found(u"\"01.01.26 10:00:00\"\t-"_s), QList<int>{2});
    EXPECT_EQ(found(u"вкл\"\t\"обг"_s), QList<int>{0});
    EXPECT_EQ(found(u"нет такого"_s), QList<int>{});
}

// Records with equal stamps keep their input order (b before d), an older year sorts later, and a
// line whose stamp cannot be read goes last.
TEST(HistSortTest, NewestFirstIsStableAndPutsUndatedLast)
{
    QStringList in{
        u"3\t\"01.01.26 10:00:00\"\t1\t\"a\""_s,
        u"3\t\"01.01.26 12:00:00\"\t1\t\"b\""_s,
        u"3\t\"garbled\"\t1\t\"c\""_s,
        u"3\t\"01.01.26 12:00:00\"\t1\t\"d\""_s,
        u"x\t\"01.01.25 12:00:00\""_s, // a stamp without a code is still a line
        u"   "_s,                      // blank: not counted
        u"nonsense"_s,                 // neither code nor stamp: skipped
    };
    HistLoad l = ParseHistLines(in);
    SortNewestFirst(l.records);
    QStringList order;
    for (const HistRecord &r : l.records)
        order << (r.field(3).isEmpty() ? r.field(0) : r.field(3));
    EXPECT_EQ(order, (QStringList{u"b"_s, u"d"_s, u"a"_s, u"x"_s, u"c"_s}));
    // Only "nonsense" counts as skipped; the blank line is dropped without counting, and the "x"
    // line is kept for its stamp.
    EXPECT_EQ(l.skipped, 1);
}

TEST_F(ReaderTest, FiltersNarrowByUnitKindDatesAndTextAndCombine)
{
    const HistLoad l = ParseHistLines(lines);
    const auto shown = [&](const HistFilter &f) {
        QStringList out;
        for (int k : FilterHist(l.records, f))
            out << l.records[k].field(3);
        return out;
    };
    struct Case
    {
        const char *name;
        HistFilter filter;
        QStringList expected;
    };
    // The "to" date includes its whole day; a reversed range shows nothing; the text is trimmed
    // and case-folded, and "пожар" also finds the link line because its field 10 carries the alarm
    // message; set criteria must all hold at once.
    const Case cases[] = {
        {"nothing set", filter(), kNewestFirst},
        {"unit 3", filter(3), {u"Нет связи"_s, u"Авария"_s}},
        {"unit 4", filter(4), {}},
        {"link", filter(0, HistKind::Link), {u"Нет связи"_s, u"Связь установл."_s}},
        {"alarm", filter(0, HistKind::Alarm), {u"Авария"_s}},
        {"state", filter(0, HistKind::State), {u"Задание Т 23°"_s}},
        {"program", filter(0, HistKind::Program), {u"Старт прогр."_s}},
        {"from", filter(0, {}, QDate(2026, 3, 3)), {u"Нет связи"_s, u"Авария"_s}},
        {"to is inclusive",
         filter(0, {}, {}, QDate(2026, 3, 2)),
         {u"Задание Т 23°"_s, u"Связь установл."_s, u"Старт прогр."_s}},
        {"one day", filter(0, {}, QDate(2026, 3, 2), QDate(2026, 3, 2)), {u"Задание Т 23°"_s}},
        {"upside-down range", filter(0, {}, QDate(2026, 3, 4), QDate(2026, 3, 1)), {}},
        {"text in another case", filter(0, {}, {}, {}, u"пожар"_s), {u"Нет связи"_s, u"Авария"_s}},
        {"ё as е", filter(0, {}, {}, {}, u"елка"_s), {u"Нет связи"_s, u"Авария"_s}},
        {"text in a detail field", filter(0, {}, {}, {}, u"#err#3#1a"_s), {u"Авария"_s}},
        {"text with spaces around", filter(0, {}, {}, {}, u"  СВЯЗЬ "_s), {u"Связь установл."_s}},
        {"unit 2 link from 2 March", filter(2, HistKind::Link, QDate(2026, 3, 2)), {}},
        {"unit 3 link with text", filter(3, HistKind::Link, {}, {}, u"пожар"_s), {u"Нет связи"_s}},
        {"unit 2 state by text", filter(2, HistKind::State, {}, {}, u"23°"_s), {u"Задание Т 23°"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(c.filter), c.expected);
    }
}

TEST_F(ReaderTest, CsvIsUtf8WithAMarkAndQuotesWhatNeedsIt)
{
    // With the default ";" separator a field is quoted only when it holds the separator, a quote
    // or a line break; inner quotes are doubled, and a comma needs quoting only when it is the
    // separator passed.
    EXPECT_EQ(HistCsvField(u"простой"_s), u"простой"_s);
    EXPECT_EQ(HistCsvField(u"a;b"_s), u"\"a;b\""_s);
    EXPECT_EQ(HistCsvField(u"a,b"_s), u"a,b"_s);
    EXPECT_EQ(HistCsvField(u"a,b"_s, u','), u"\"a,b\""_s);
    EXPECT_EQ(HistCsvField(u"say \"hi\""_s), u"\"say \"\"hi\"\"\""_s);
    EXPECT_EQ(HistCsvField(u"two\nlines"_s), u"\"two\nlines\""_s);
    // What a spreadsheet would run as a formula is made text; numbers stay numbers.
    const struct
    {
        QString in, out;
    } guarded[] = {
        {u"=1+2"_s, u"'=1+2"_s},
        {u"+7"_s, u"+7"_s},
        {u"+cmd|' /C calc'!A0"_s, u"'+cmd|' /C calc'!A0"_s},
        {u"@SUM(A1)"_s, u"'@SUM(A1)"_s},
        {u"-2+3+cmd|' /C calc'!A0"_s, u"'-2+3+cmd|' /C calc'!A0"_s},
        {u"-1° 23°"_s, u"'-1° 23°"_s},
        {u"\t=1+2"_s, u"'\t=1+2"_s},
        {u"-"_s, u"-"_s},
        {u"-3.5"_s, u"-3.5"_s},
        {u"-12,25"_s, u"-12,25"_s},
        {u"12"_s, u"12"_s},
    };
    for (const auto &c : guarded)
        EXPECT_EQ(HistCsvField(c.in), c.out) << c.in.toStdString();

    const HistLoad l = ParseHistLines(lines);
    const QString path = dir.filePath(u"out.csv"_s);
    QString error;
    // Exports records 1 and 4, the alarm and the program start.
    ASSERT_TRUE(WriteHistCsv(path, l.records, {1, 4}, &error)) << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The UTF-8 byte order mark comes first, ahead of the heading.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(bytes.sliced(3));
    const QStringList rows = text.split(u"\r\n"_s);
    ASSERT_EQ(rows.size(), 4); // heading, two records, the empty rest after the last line end
    EXPECT_EQ(rows[0], HistFieldHeaders().join(u';'));
    EXPECT_EQ(
        rows[1],
        u"1;03.03.26 10:00:00;3;Авария;Откл;Обг;0 0;0° 0°;-;х ;\"Авария, \"\"Пожар\"\" ЁЛКА\";#ERR#3#1A"_s);
    EXPECT_EQ(rows[2], u"501;01.03.26 08:00:00;-;Старт прогр.;-;-;-;-;-;-;;-"_s);
    EXPECT_TRUE(rows[3].isEmpty());
}

TEST_F(ReaderTest, ARefusedCsvWriteIsReported)
{
    const HistLoad l = ParseHistLines(lines);
    // A missing folder, and a folder where the file should be (refused even with every right).
    const QString taken = dir.filePath(u"taken.csv"_s);
    // A directory at the CSV's path makes the write fail whatever the rights.
    ASSERT_TRUE(QDir().mkpath(taken));
    for (const QString &path : {dir.filePath(u"no/such/folder/out.csv"_s), taken}) {
        SCOPED_TRACE(path.toStdString());
        QString error;
        EXPECT_FALSE(WriteHistCsv(path, l.records, {0}, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    // The failed write leaves the directory in place.
    EXPECT_TRUE(QFileInfo(taken).isDir());
}

} // namespace
} // namespace kvu::test
