#pragma once

#include "core/IniFile.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <optional>

namespace kvu {

// The panel's archive: four groups of records, read and written in this order.
struct ArchiveGroup
{
    QStringView code; // "VRSD1" ...
    int records;      // records in the group
    int dataFields;   // data fields in each record, between the index and the checksum
    int lineFields() const { return dataFields + 3; }
};
inline constexpr std::array<ArchiveGroup, 4> kArchiveGroups = {{
    {u"VRSD1", 9, 7},
    {u"VRSD2", 9, 15},
    {u"VRVD1", 20, 8},
    {u"VRFD1", 1, 9},
}};
inline constexpr int kArchiveRecords = 39;

// How one record line checks out.
enum class RecordCheck {
    Good,
    WrongFields,   // not the group's number of fields, or an index or checksum that is not hexadecimal
    WrongChecksum, // the CRC-16 of the text before the last "_" differs from the last field
    WrongRecord,   // a good line, but of another group or index than expected
};

// A record line "code_index_data..._crc" of group g whose index should be `index` (-1: any index).
RecordCheck CheckRecordLine(QStringView line, int g, int index);

// An archive file: section "General" with facts about the save and restores, section "ArchData" with
// the panel's records as the panel sent them. Every write replaces the file atomically (IniFile).
class ArchiveFile
{
public:
    explicit ArchiveFile(const QString &path) : ini_(path) {}

    const QString &path() const { return ini_.path(); }
    IniFile &ini() { return ini_; }

    // "<name>_dd-MM-yyyy_hh-mm.kvx".
    static QString FileName(const QString &typedName, const QDateTime &at);
    // Why a typed name cannot be used as the start of a file name, for the operator; empty when it can.
    static QString NameProblem(const QString &typedName);

    // The creation keys of "General". Throws Error when the file cannot be written.
    void WriteHeader(const QDateTime &at);
    void WriteProtVers(int version);
    void WriteRecord(const QString &key, const QString &line);
    void WriteRestoreDT(const QDateTime &at);
    // "ProtVers" of "General"; missing or unreadable gives 0.
    int ReadProtVers();
    // The record of group g with index n; nullopt when it is missing or shorter than 5 characters.
    std::optional<QString> ReadRecord(int g, int n);
    // Why the file cannot be restored from, one short line for the operator naming the first bad
    // record: missing, a wrong number of fields, a checksum that does not match, or another record's
    // line under its key. Empty when all 39 records are sound.
    QString CheckWhole();
    // Removes the file; true when it is gone.
    bool Remove();

    // Key of the record of group g with index n: "VRVD1_A".
    static QString RecordKey(int g, int n);
    // A record line as the file gives it back once written (one line, no surrounding blanks).
    static QString StoredLine(const QString &line) { return IniFile::StoredValue(line); }

    // No archive of the program's is anywhere near this size; a larger file is not read.
    static constexpr qint64 kMaxFileSize = 1024 * 1024;
    // Why the file at path cannot be read as an archive for its size; empty when it can.
    static QString SizeProblem(const QString &path);

    // A save writes into this file beside the archive, which gets its real name only when the save
    // completed, so a save that breaks off leaves nothing that looks like an archive.
    static QString TempPath(const QString &archivePath);
    // A save's temporary file, or a temporary file of one of its writes.
    static bool IsTempName(QStringView fileName);
    // Creates path as a new empty file that only its owner may read and write (archives hold panel
    // data); a file left at that name is replaced. Throws Error when it cannot.
    static void CreatePrivate(const QString &path);
    // Gives the finished temporary file its real name; never replaces an existing file. Throws Error
    // when it cannot.
    static void Publish(const QString &tempPath, const QString &archivePath);
    // Deletes the temporary files of saves that never finished from the archive folder.
    static void RemoveLeftovers(const QString &dir);

private:
    IniFile ini_;
};

} // namespace kvu
