#pragma once

#include "foundation/SeatedDrive.h"

#include "foundation/HashKind.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

// The hash lists left beside delivered footage: the MHL v1.1 manifest every
// run writes when asked, and generations of an ASC MHL v2.0 history.
namespace tolvane::MHLWriter {

struct Entry {
    QString relativePath; // relative to the folder the list is written into, "/"-separated
    qint64 sizeBytes = 0;
    QString hashHex;     // xxHash64, 16 lower-case hex digits
    QString deliveryHex; // the delivery hash in lower-case hex, empty when none
    HashKind deliveryKind = HashKind::xxh64;
    // The card file the copy came from, when known: its modification time is
    // the one the list records (the copy's stands in when the card is gone).
    QString sourcePath;
    // When the hash was verified on the drive, when the list is written
    // later than that (owed to a drive that was away): its hash date. None:
    // the list's own finish.
    std::optional<QDateTime> hashedAt;

    bool operator==(const Entry&) const = default;
};

// Who made the list. Filled from the machine by default; tests fix it.
struct Creator {
    QString user;
    QString computer;
    QString version;
    QString build;

    bool operator==(const Creator&) const = default;
    static Creator current();
};

// "&" -> "&amp;", then "<" -> "&lt;", then ">" -> "&gt;", then CR -> "&#13;".
QString escape(const QString& text);

// True when every character may stand in an XML 1.0 document. A name that
// fails cannot be written into a hash list other tools can parse.
bool isXmlText(const QString& text);

// ---- MHL v1.1 -------------------------------------------------------------

// The text of one v1.1 list. modified gives each entry's modification time.
QString composeV11(const std::vector<Entry>& entries, const Creator& creator, const QDateTime& started,
                   const QDateTime& finished, const std::function<QDateTime(const Entry&)>& modified);

// Writes "<reportName>.mhl" (or the next free name) into folder. None when
// entries is empty or the write failed; the path also when only the flush
// failed.
// Written only on drive, as every paper is.
std::optional<QString> write(const SeatedDrive& drive, const QString& folder, const std::vector<Entry>& entries,
                             const QString& reportName, const QDateTime& started, const QDateTime& finished);
std::optional<QString> write(const SeatedDrive& drive, const QString& folder, const std::vector<Entry>& entries,
                             const QString& reportName, const QDateTime& started, const QDateTime& finished,
                             const Creator& creator);

// ---- ASC MHL v2.0 ---------------------------------------------------------

// The patterns every generation carries in its ignore list: the history's own
// folder and the papers this application leaves in a delivered folder, so a
// later verification of the folder does not report them as new files.
// Readers match them gitignore-style against paths that begin wherever the
// reader was pointed (often the full path), so none is tied to the history's
// root: one that names a folder starts with "**/".
std::vector<QString> ascIgnorePatterns();

// True when a path relative to the history's root is covered by
// ascIgnorePatterns() under gitignore-style matching. Such a file is never
// recorded in a generation: readers skip it, and a record of a skipped file
// reads as a missing one (a receipt restamped later would read as changed).
bool isAscIgnored(const QString& relativePath);

// What a history already records of one file: the first value of each hash
// kind any generation gave it, in lower-case hex; empty when none did.
struct Recorded {
    QString xxh64;
    QString md5;

    bool operator==(const Recorded&) const = default;
};
// Path relative to the history's root -> what the history records of it.
using RecordedHashes = std::map<QString, Recorded>;

// What one generation's text records, added to into where into knows nothing
// yet of that path and kind. False when the text is not an ASC MHL hash list.
bool readGeneration(const QString& text, RecordedHashes& into);

// What every generation in "<folder>/ascmhl" records, oldest generation first.
// A generation that cannot be read is logged and left out.
RecordedHashes recordedHashes(const QString& folder);

// The action a generation states for a hash it records: "original" when the
// history holds no value of that kind for the file, "verified" when the value
// read back matches the one recorded, "failed" when it does not.
QString hashAction(const QString& recorded, const QString& now);

// The text of one generation. recorded is what earlier generations of the
// same history hold; each hash's action is stated against it.
QString composeASC(const std::vector<Entry>& entries, const Creator& creator, const QDateTime& date,
                   const RecordedHashes& recorded = {});

// "%04d_<folder name>_<yyyy-MM-dd_HHmmss>.mhl"; the folder name made safe for
// one file name on any drive.
QString generationName(int generation, const QString& folderName, const QDateTime& date);

// C4 ID: "c4" + SHA-512 as a base-58 number, padded with "1" to 88 digits.
QString c4Id(const QByteArray& bytes);
std::optional<QString> c4IdOfFile(const QString& path);

struct ChainLink {
    int sequence = 0;
    QString path; // the generation's file name inside "ascmhl"
    QString c4;

    bool operator==(const ChainLink&) const = default;
};

// "ascmhl_chain.xml": the generations in sequence order with their C4 IDs.
QString composeChain(const std::vector<ChainLink>& links);
// None when the text is not a chain file.
std::optional<std::vector<ChainLink>> parseChain(const QString& text);

// Writes the next generation into "<folder>/ascmhl" and records it in the
// chain file. Its number lies above every number the folder or the chain
// already uses; each hash is stated against what the history records. Returns
// the generation's path, or none when entries is empty or the write failed.
// Written only on drive, as every paper is.
std::optional<QString> writeASC(const SeatedDrive& drive, const QString& folder, const std::vector<Entry>& entries,
                                const QString& folderName, const QDateTime& date);
std::optional<QString> writeASC(const SeatedDrive& drive, const QString& folder, const std::vector<Entry>& entries,
                                const QString& folderName, const QDateTime& date, const Creator& creator);

} // namespace tolvane::MHLWriter
