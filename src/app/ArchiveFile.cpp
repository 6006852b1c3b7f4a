/*
 * Stores a panel archive as an INI file with a General section (header, protocol version, restore
 * time) and an ArchData section holding one line per record, keyed by group code and hex index. A
 * save creates the file under a ".part" name readable and writable by the owner only, writes it
 * through ini_, and Publish gives it the archive name only if no file holds that name yet.
 * CheckWhole walks every record each group expects, so a file missing any record or holding a bad
 * one is refused as a whole. RemoveLeftovers clears temporary files left in a folder.
 */
#include "app/ArchiveFile.h"

#include "core/Constants.h"
#include "core/Error.h"
#include "core/ZSub.h"
#include "decode/Items.h"
#include "link/Protocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace kvu {
namespace {

constexpr QStringView General = u"General";
constexpr QStringView ArchData = u"ArchData";
constexpr QStringView TempSuffix = u".kvx.part";

std::optional<int> hexField(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    try {
        return HexToDec(text);
    } catch (const ConvertError &) {
        return std::nullopt;
    }
}

} // namespace

// Checks run in a fixed order: field count, then checksum, then code and index. A garbled line is
// therefore reported as WrongChecksum, not as another record. A negative index skips the index
// comparison.
RecordCheck CheckRecordLine(QStringView line, int g, int index)
{
    const ArchiveGroup &group = kArchiveGroups[std::size_t(g)];
    const Items items = SplitItems(line, group.lineFields());
    if (!items.exactly(group.lineFields()))
        return RecordCheck::WrongFields;
    const std::optional<int> n = hexField(items[1]);
    const std::optional<int> crc = hexField(items[items.size() - 1]);
    if (!n || !crc)
        return RecordCheck::WrongFields;
    // The last field is the CRC16 of everything before the last underscore, so the checksum covers
    // the code, the index and all data fields.
    const qsizetype last = line.lastIndexOf(u'_');
    if (last < 0 || *crc != CalcCRC16(line.first(last)))
        return RecordCheck::WrongChecksum;
    if (!line.startsWith(group.code) || items[0] != group.code || (index >= 0 && *n != index))
        return RecordCheck::WrongRecord;
    return RecordCheck::Good;
}

// The time has minute resolution: two saves under one name within the same minute give the same
// file name, which Save refuses.
QString ArchiveFile::FileName(const QString &typedName, const QDateTime &at)
{
    return typedName + at.toString(u"_dd-MM-yyyy_hh-mm"_s) + u".kvx"_s;
}

// An empty name yields no problem here; callers reject it themselves. The refused characters are
// the control characters and those Windows forbids in file names.
QString ArchiveFile::NameProblem(const QString &typedName)
{
    if (typedName == u"."_s || typedName == u".."_s)
        return u"Имя файла не может быть «%1»."_s.arg(typedName);
    for (const QChar c : typedName) {
        if (c.unicode() < 32 || c.unicode() == 127 || QStringView(u"/\\:*?\"<>|").contains(c))
            return u"Имя файла не может содержать символы / \\ : * ? \" < > | и управляющие символы."_s;
    }
    return {};
}

QString ArchiveFile::RecordKey(int g, int n)
{
    return kArchiveGroups[std::size_t(g)].code.toString() + u'_' + HexText(n);
}

void ArchiveFile::WriteHeader(const QDateTime &at)
{
    ini_.WriteString(General, u"About", u"Архив данных пульта Klimavox"_s);
    ini_.WriteDateTime(General, u"DateTime", at);
    ini_.WriteInteger(General, u"Version", VerProg);
    ini_.WriteInteger(General, u"SubVerProg", SubVerProg);
}

void ArchiveFile::WriteProtVers(int version)
{
    ini_.WriteInteger(General, u"ProtVers", version);
}

void ArchiveFile::WriteRecord(const QString &key, const QString &line)
{
    ini_.WriteString(ArchData, key, line);
}

void ArchiveFile::WriteRestoreDT(const QDateTime &at)
{
    ini_.WriteDateTime(General, u"RestoreDT", at);
}

int ArchiveFile::ReadProtVers()
{
    // A file without a ProtVers key reads as 0.
    return ini_.ReadInteger(General, u"ProtVers", 0);
}

std::optional<QString> ArchiveFile::ReadRecord(int g, int n)
{
    std::optional<QString> line = ini_.ReadRaw(ArchData, RecordKey(g, n));
    // A value shorter than five characters cannot even hold a record code, so it counts as
    // missing.
    if (!line || line->size() < 5)
        return std::nullopt;
    return line;
}

QString ArchiveFile::CheckWhole()
{
    for (int g = 0; g < int(kArchiveGroups.size()); ++g) {
        for (int n = 0; n < kArchiveGroups[std::size_t(g)].records; ++n) {
            const QString key = RecordKey(g, n);
            const std::optional<QString> line = ReadRecord(g, n);
            if (!line)
                return u"Нет записи %1"_s.arg(key);
            switch (CheckRecordLine(*line, g, n)) {
            case RecordCheck::Good:
                break;
            case RecordCheck::WrongFields:
                return u"Неверное число полей: %1"_s.arg(key);
            case RecordCheck::WrongChecksum:
                return u"Неверная контр. сумма: %1"_s.arg(key);
            case RecordCheck::WrongRecord:
                return u"Запись не на своём месте: %1"_s.arg(key);
            }
        }
    }
    return {};
}

QString ArchiveFile::SizeProblem(const QString &path)
{
    const qint64 size = QFileInfo(path).size();
    // A missing file has size 0 and passes here; Restore checks that the file exists before it
    // calls this.
    if (size <= kMaxFileSize)
        return {};
    return u"файл «%1» слишком велик для файла архива (%2 байт)"_s.arg(QDir::toNativeSeparators(path),
                                                                       QString::number(size));
}

QString ArchiveFile::TempPath(const QString &archivePath)
{
    return archivePath + u".part"_s;
}

bool ArchiveFile::IsTempName(QStringView fileName)
{
    // QSaveFile writes "<name>.XXXXXX" beside the file before it renames it.
    const qsizetype at = fileName.lastIndexOf(TempSuffix, -1, Qt::CaseInsensitive);
    // A position of 0 means the name is only the suffix, with no archive name in front, so it is
    // not taken as a temporary file.
    if (at <= 0)
        return false;
    const QStringView rest = fileName.sliced(at + TempSuffix.size());
    // An empty rest is this class's own temporary file; a rest starting with a dot is QSaveFile's
    // copy of it.
    return rest.isEmpty() || rest.front() == u'.';
}

void ArchiveFile::CreatePrivate(const QString &path)
{
    // A leftover at the temporary path is removed first. NewOnly then makes the open fail if a
    // file appears there in between, instead of reusing it.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw Error(u"не удалось удалить файл «%1»"_s.arg(QDir::toNativeSeparators(path)));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw Error(
            u"не удалось создать файл «%1»: %2"_s.arg(QDir::toNativeSeparators(path), f.errorString()));
}

void ArchiveFile::Publish(const QString &tempPath, const QString &archivePath)
{
    // Checked first so the message names the clashing archive; an existing archive is never
    // replaced.
    if (QFileInfo::exists(archivePath))
        throw Error(u"файл «%1» уже существует"_s.arg(QFileInfo(archivePath).fileName()));
    QFile f(tempPath);
    if (!f.rename(archivePath))
        throw Error(u"не удалось переименовать файл «%1»: %2"_s.arg(QDir::toNativeSeparators(tempPath),
                                                                    f.errorString()));
}

void ArchiveFile::RemoveLeftovers(const QString &dir)
{
    const QDir folder(dir);
    if (!folder.exists())
        return;
    const QString suffix = TempSuffix.toString();
    // The glob patterns only select candidates. IsTempName confirms each one before deletion, and
    // hidden and system files are included.
    for (const QString &name : folder.entryList({u"*"_s + suffix, u"*"_s + suffix + u".*"_s},
                                                QDir::Files | QDir::Hidden | QDir::System)) {
        if (IsTempName(name))
            QFile::remove(folder.filePath(name));
    }
}

bool ArchiveFile::Remove()
{
    // A file that is already gone counts as removed.
    return !QFile::exists(path()) || QFile::remove(path());
}

} // namespace kvu
