/*
 * Checks the diagnostic log, a list of text lines bounded both by a line cap and by a character
 * cap. Whichever cap is passed, the oldest lines are dropped, and each added line is still
 * announced through lineAdded. The static cutLine shortens long lines before they count against
 * the character cap. saveTo writes the kept lines as UTF-8, one per line with a trailing newline,
 * replacing any earlier file, and throws Error when the file cannot be written.
 */
#include "core/DiagLog.h"
#include "core/Error.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace kvu {
namespace {

QStringList linesOf(const DiagLog &log)
{
    // Copies the log's lines into one list so the whole contents can be compared in a single
    // expectation.
    return QStringList(log.lines().begin(), log.lines().end());
}

TEST(DiagLog, KeepsTheNewestLinesUpToItsCap)
{
    EXPECT_EQ(DiagLog::kMaxLines, 100000u);
    EXPECT_EQ(DiagLog().maxLines(), DiagLog::kMaxLines);

    DiagLog log(3);
    QSignalSpy added(&log, &DiagLog::lineAdded);
    for (const QString &line : {u"a"_s, u"b"_s, u"c"_s})
        log.add(line);
    EXPECT_EQ(linesOf(log), QStringList({u"a"_s, u"b"_s, u"c"_s}));
    // Past the cap the oldest lines go, one for each new one; every line is still announced.
    for (const QString &line : {u"d"_s, u"e"_s})
        log.add(line);
    EXPECT_EQ(linesOf(log), QStringList({u"c"_s, u"d"_s, u"e"_s}));
    EXPECT_EQ(log.lastLine(), u"e"_s);
    EXPECT_EQ(added.size(), 5);

    log.clear();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(log.lastLine(), QString());
}

TEST(DiagLog, CutsLongLinesAndKeepsItsTextWithinItsCharacterCap)
{
    const QString shortLine(DiagLog::kMaxLineChars, u'a');
    EXPECT_EQ(DiagLog::cutLine(shortLine), shortLine);
    const QString flood = u"12:00:00.000 5 = "_s + QString(64 * 1024, u'x');
    const QString kept = DiagLog::cutLine(flood);
    // A cut line keeps exactly its first kMaxLineChars characters and ends with a marker giving
    // the original length; here that is 17 prefix characters plus 65536, so 65553.
    EXPECT_TRUE(kept.startsWith(flood.first(DiagLog::kMaxLineChars)));
    EXPECT_TRUE(kept.endsWith(u" …[обрезано, всего символов: %1]"_s.arg(flood.size())))
        << kept.right(60).toStdString();

    // Bounded by characters as well as by lines: the oldest lines go until the text fits again.
    DiagLog log(1000, 3 * DiagLog::kMaxLineChars);
    QSignalSpy added(&log, &DiagLog::lineAdded);
    for (int i = 0; i < 10; ++i)
        log.add(QString::number(i) + flood);
    EXPECT_LE(log.chars(), log.maxChars());
    // Each added line is first cut to kMaxLineChars plus its marker, which makes it a little
    // longer than a third of the character cap, so three such lines would pass it and only two
    // remain.
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.lastLine().startsWith(u"9"_s + flood.first(10)));
    EXPECT_EQ(added.size(), 10);
    EXPECT_EQ(added.last().at(0).toString(), log.lastLine());
    std::size_t total = 0;
    for (const QString &line : log.lines())
        total += std::size_t(line.size());
    // chars() is kept as a running count, and after every removal it must still equal the summed
    // lengths of the kept lines.
    EXPECT_EQ(log.chars(), total);
    log.clear();
    EXPECT_EQ(log.chars(), 0u);
}

TEST(DiagLog, SavesItsLinesAsUtf8AndReplacesTheFileWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"журнал.txt"_s);
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older and much longer file that must not show through\n");
    old.close();

    DiagLog log(2);
    for (const QString &line : {u":: Open 1"_s, u"10:00:01 1 > Запрос"_s, u":: Closed 1"_s})
        log.add(line);
    log.saveTo(path);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // With a cap of 2 the first line was dropped, so the file holds only the two kept lines, each
    // ending in a newline, and none of the longer earlier content remains.
    EXPECT_EQ(saved.readAll(), u"10:00:01 1 > Запрос\n:: Closed 1\n"_s.toUtf8());
    saved.close();

    // An empty log saves an empty file.
    DiagLog().saveTo(path);
    EXPECT_EQ(QFile(path).size(), 0);
}

TEST(DiagLog, ASaveThatCannotBeWrittenThrowsAndLeavesNoFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"нет/журнал.txt"_s);
    DiagLog log;
    log.add(u"line"_s);
    try {
        log.saveTo(path);
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        EXPECT_TRUE(e.text().startsWith(u"Не удалось записать файл "_s)) << e.text().toStdString();
        EXPECT_TRUE(e.text().contains(u"журнал.txt"_s));
    }
    // The folder in the path does not exist, so the save fails and no file is created at that
    // path.
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
} // namespace kvu
