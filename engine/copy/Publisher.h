#pragma once

#include "copy/FileSystem.h"
#include "copy/JobResult.h"
#include "copy/NameProver.h"
#include "foundation/HashKind.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace tolvane {

struct PublishOutcome {
    bool ok = false;
    std::optional<QString> reason;
    NameProof name = NameProof::unchecked;
    QString landed;
    bool alreadyPresent = false;
    // Something of the drive was read through its driver program, not from
    // the device itself (see DeviceReader).
    bool throughDriver = false;

    bool operator==(const PublishOutcome&) const = default;
};

struct RenameResult {
    int code = 0;                 // 0: renamed
    bool placeholderLeft = false; // an empty placeholder could not be removed
};

// Turns a written copy into a delivered file: reads it back from the drive
// (never from the page cache), compares it with the source's hashes, and only
// then gives it its final name with a rename that never replaces anything.
// Nothing that was on the drive before is ever replaced or removed.
class Publisher {
public:
    // With `proveNames` false, the names of published copies are left for
    // the caller to prove together (NameProver::proveNames), and every `ok`
    // outcome carries `unchecked` and no landed name.
    Publisher(FileSystem& fs, NameProver& names, bool proveNames = true)
        : fs_(fs), names_(names), proveNames_(proveNames)
    {
    }

    // A copy read whole from the drive (never from the page cache) and hashed.
    // Reading removes nothing: what to do with the copy is publishRead's call.
    struct ReadBack {
        enum class End { complete, cantOpen, readError, stopped };
        End end = End::cantOpen;
        int code = 0;
        quint64 xxh = 0;
        QString delivery; // only when a delivery digest was expected
        bool throughDriver = false; // read through the drive's driver program, not from the device
        bool operator==(const ReadBack&) const = default;
    };
    static ReadBack readBack(FileSystem& fs, const QString& tempPath, char* buffer, const QString& expectedDelivery,
                             HashKind deliveryKind, const std::function<void(qint64)>& perBlock,
                             const std::function<bool()>& shouldStop);
    // Compares a read-back with the source's hashes and only then publishes;
    // a copy that failed its read-back or its comparison is removed.
    PublishOutcome publishRead(const ReadBack& read, const QString& tempPath, const QString& finalPath,
                               quint64 expectedHash, const QString& expectedDelivery, char* buffer,
                               HashKind deliveryKind);

    PublishOutcome verifyAndPublish(const QString& tempPath, const QString& finalPath, quint64 expectedHash,
                                    const QString& expectedDelivery, char* buffer,
                                    const std::function<void(qint64)>& perBlock, HashKind deliveryKind,
                                    const std::function<bool()>& shouldStop);

    // renameat2(RENAME_NOREPLACE); where the file system cannot, an exclusive
    // empty placeholder at `to`, then a rename onto it.
    RenameResult exclusiveRename(const QString& from, const QString& to);

private:
    PublishOutcome publishChecked(const ReadBack& read, const QString& tempPath, const QString& finalPath,
                                  quint64 expectedHash, const QString& expectedDelivery, char* buffer,
                                  HashKind deliveryKind);
    PublishOutcome nameClash(const QString& tempPath, const QString& finalPath, quint64 expectedHash,
                             const QString& expectedDelivery, char* buffer, HashKind deliveryKind);
    PublishOutcome setAsideEmpty(const QString& tempPath, const QString& finalPath);
    PublishOutcome provenOutcome(const QString& finalPath, bool alreadyPresent);
    PublishOutcome failed(QString reason);

    FileSystem& fs_;
    NameProver& names_;
    const bool proveNames_;
    bool clashThroughDriver_ = false; // the file already there was read through a driver program
};

namespace PublishWords {
inline const QString cantReadBack = QStringLiteral("Couldn't read back to verify");
inline const QString mismatch = QStringLiteral("Verify failed — copy didn't match the source");
inline const QString notPlainFile = QStringLiteral(
    "Something that isn't a plain file (a link or a folder) already has that name — nothing was vouched for");
inline const QString unreadableExisting
    = QStringLiteral("A file with that name is already there, but it couldn't be read to compare");
inline const QString differentExisting = QStringLiteral("A different file with that name is already there");
inline const QString keptMarker = QStringLiteral("the verified copy was kept as ");
inline const QString nameNotOnDrive = QStringLiteral(
    "The drive couldn't confirm the file's name reached it (folder flush failed) — the copy may be missing once the "
    "drive is unplugged");
} // namespace PublishWords

} // namespace tolvane
