#pragma once

#include "foundation/SerialQueue.h"
#include "history/FormatProbe.h"
#include "history/LedgerEntry.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane {

class FileLedger;
struct SourceCard;
class VolumeFactsReader;

// The reliability ledger: one entry per finished run in the card history
// (table reliability_entries), read back through a cache that lives as long
// as the store's bodies are unchanged. With a folder of its own it keeps the
// older JSON Lines form instead (ledger.jsonl in that folder), which nothing
// in the application asks for but older installations left behind.
//
// The same type carries what the card history knows around the entries: the
// identity of a medium, the speed each destination showed, and the small
// volume helpers these need. Recording a finished run (building its entry,
// reading the drives' health, judging the card, the statistics row) runs on
// the ledger's own queue; see LedgerRecording in the run records.
class Ledger {
public:
    explicit Ledger(std::optional<QString> directoryOverride = std::nullopt);

    // The process's ledger (no folder of its own), made on first use.
    static Ledger& shared();

    std::optional<QString> directoryOverride() const;
    void setDirectoryOverride(std::optional<QString> folder);

    // "com.orvexlabs.tolvanepro.ledger": one run's bookkeeping at a time, in
    // the order the runs were handed in. Never destroyed.
    static SerialQueue& queue();

    // What the next recorded run was when not an ordinary offload: run control
    // sets "closeout" just before it launches a close-out run; the next record
    // takes it, so it applies to exactly one run.
    static void setPendingVerb(std::optional<QString> verb);
    static std::optional<QString> takePendingVerb();

    // ---- Entries ----

    // Every stored entry: from the card history ordered by start (equal
    // starts in the order stored), else from folder's ledger.jsonl in file
    // order. Entries that do not decode are left out.
    static std::vector<LedgerEntry> entries(const std::optional<QString>& folder = std::nullopt);
    // Stores an entry (replacing one of the same job); an entry that cannot
    // be encoded is not stored. The file form appends one line.
    static void append(const LedgerEntry& entry, const std::optional<QString>& folder = std::nullopt);

    // ledger.jsonl in folder, or in <support folder>/ledger; the folder is
    // made when missing (a failure to make it is ignored).
    static std::optional<QString> ledgerFileURL(const std::optional<QString>& folder = std::nullopt);

    // The store the ledger and the run logger use: FileLedger::shared()
    // unless one is set (tests, a portable set-up). Setting one empties the
    // entry cache. The store must outlive its use.
    static FileLedger& store();
    static void setStore(FileLedger* store);
    // How often the stored bodies were decoded into the cache (tests).
    static qint64 cacheFills();

    // ---- Media identity ----

    // The identity of a source as the card history knows it: volume facts
    // (for a whole volume, or a folder on a camera card's volume), the
    // cameras found in its files, the media key with its tier, and the first
    // sighting among history (oldest first). Never fails; facts that cannot
    // be read are left out.
    static LedgerMediaIdentity mediaIdentity(const SourceCard* card, const QString& cardKind,
                                             const std::vector<LedgerEntry>& history, const FormatProbeTools& tools);
    static LedgerMediaIdentity mediaIdentity(const SourceCard* card, const QString& cardKind,
                                             const std::vector<LedgerEntry>& history, const FormatProbeTools& tools,
                                             const VolumeFactsReader& reader, const QDateTime& now);

    // The media key and its tier (2, 3 or 4) from the camera body IDs, the
    // volume's UUID, its name and capacity.
    static std::pair<QString, qint64> mediaKey(QStringList bodyIDs, const std::optional<QString>& volumeUUID,
                                               const std::optional<QString>& volumeName,
                                               const std::optional<qint64>& capacityBytes);

    // ---- Speed fingerprints ----

    struct Fingerprint {
        double mbs = 0;
        qint64 samples = 0;
        QDateTime updated;

        bool operator==(const Fingerprint&) const = default;
    };

    // Learns one observed speed (MB/s, above 1 and below 10000) of measure
    // ("copy", "copy.write", "copy.verify") for a volume and card kind, into
    // the three keys of speedKeys: 0.4 × new + 0.6 × old.
    static void learnSpeed(const QString& measure, const std::optional<QString>& volumeUUID, const QString& cardKind,
                           double mbs);
    // The first of the three keys remembered: its speed and samples.
    static std::optional<std::pair<double, qint64>> knownSpeed(const QString& measure,
                                                               const std::optional<QString>& volumeUUID,
                                                               const QString& cardKind);
    // measure|volume|kind, measure|volume|any, measure|any|kind; "any" for an
    // absent volume or empty kind, the kind lower-cased. Not deduplicated.
    static QStringList speedKeys(const QString& measure, const std::optional<QString>& volumeUUID,
                                 const QString& cardKind);
    // speed-fingerprints.json beside ledger.jsonl in the support folder.
    static std::optional<QString> speedFingerprintsURL();
    // The table in memory, read from the file once per process.
    static std::map<QString, Fingerprint> fingerprints();
    // Forgets the table in memory, so the next use reads the file (tests).
    static void forgetFingerprints();

    // The UUID of the volume holding path; none without a path or when the
    // volume has none.
    static std::optional<QString> volumeUUID(const std::optional<QString>& path);
    // The file-system type of the volume holding path ("ext4", "exfat",
    // "vfat", "ntfs" …); "" without a path or when it cannot be read.
    static QString filesystemName(const std::optional<QString>& path);

private:
    mutable std::mutex lock_;
    std::optional<QString> directoryOverride_;
};

} // namespace tolvane
