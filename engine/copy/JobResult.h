#pragma once

#include "copy/RunVerdict.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

namespace tolvane {

enum class CopyPhase { analyzing, copying, verifying, done };

enum class FileStatus { verified, flagged, skipped, didntFit };

namespace FileStatuses {
QString raw(FileStatus status); // "verified", "flagged", "skipped", "didntFit"
} // namespace FileStatuses

// Whether the name a copy landed under was read back and matched.
enum class NameProof { verified, altered, unchecked };

namespace NameProofs {
QString raw(NameProof proof); // "verified", "altered", "unchecked"
std::optional<NameProof> fromRaw(const QString& raw);
} // namespace NameProofs

// The outcome of one planned file on one destination.
struct EngineFileResult {
    QUuid id;
    QUuid fileID;
    QUuid destinationID;
    FileStatus status = FileStatus::flagged;
    QString hash;        // source xxHash64, 16 lower-case hex digits; empty when none
    QString deliveryHex; // MD5 / SHA-256 in lower-case hex; empty when none
    QString reason;      // empty for a clean result
    qint64 attempts = 0;
    bool alreadyPresent = false;
    NameProof nameProof = NameProof::unchecked;
    QString landedName;
    // A copy found in place and proven there: the modification time it had
    // when it was read, which is what it is held to afterwards (a copy this
    // run wrote is held to its card file's own time, which the run gave it).
    std::optional<QDateTime> provenModified;

    bool operator==(const EngineFileResult&) const = default;

    // Fresh id, arguments in the order the engine builds them.
    static EngineFileResult make(const QUuid& fileID, const QUuid& destinationID, FileStatus status,
                                 QString hash, QString deliveryHex, QString reason, qint64 attempts,
                                 NameProof nameProof, QString landedName, bool alreadyPresent);
    // A flagged or skipped result that carries nothing but its reason.
    static EngineFileResult plain(const QUuid& fileID, const QUuid& destinationID, FileStatus status,
                                  QString reason, qint64 attempts);

    // "<FILE-UUID>|<DESTINATION-UUID>", both upper case.
    static QString key(const QUuid& fileID, const QUuid& destinationID);
    QString key() const { return key(fileID, destinationID); }
};

// Later results win over earlier ones with the same key.
std::map<QString, EngineFileResult> indexResultsByKey(const std::vector<EngineFileResult>& results);

struct EngineDestinationResult {
    QUuid id;
    QUuid destinationID;
    qint64 verified = 0;
    qint64 total = 0;
    bool isFull = false;
    bool fullFlushUnsupported = false;
    // The drive is served by a driver program (FUSE) whose device cache could
    // not be dropped: its copies were read back through the drive's software,
    // not from the device itself.
    bool readBackThroughDriver = false;

    bool operator==(const EngineDestinationResult&) const = default;

    static EngineDestinationResult make(const QUuid& destinationID, qint64 verified, qint64 total, bool isFull,
                                        bool fullFlushUnsupported, bool readBackThroughDriver = false);
};

struct JobResult {
    std::vector<EngineDestinationResult> destinations;
    std::vector<EngineFileResult> files;
    bool sourceUnstable = false;
    std::vector<QString> unreadableSource;
    std::vector<QString> clearanceWithheld;

    bool operator==(const JobResult&) const = default;

    std::map<QString, EngineFileResult> resultsByKey() const { return indexResultsByKey(files); }

    // Every planned copy verified on every destination, nothing withheld. A
    // destination that was given nothing of a non-empty job is not a clean
    // delivery: the lane was seated but holds none of the card.
    bool isClean() const;
    // A card is never safe to format on the word of copies read back only
    // through a drive's software driver (the device cache behind it could not
    // be emptied, so every copy on that device may be wrong): such a run is a
    // verified copy at best. The other verdicts are unchanged.
    RunVerdict verdict(bool unknownFormat, bool cameraMedia, bool clipWontPlay) const;
    // Some destination's copies were read back through its driver program,
    // not from the device itself.
    bool checkedThroughDriver() const;
    bool anyDestinationFull() const;
    std::vector<EngineFileResult> newlyVerified() const;
    std::vector<EngineFileResult> verifiedAlreadyPresent() const;
    std::vector<EngineFileResult> verifiedRenamed() const;
    bool allNamesProven() const;
    // Every copy verified on every destination from a source that stayed
    // stable: the run delivered clean (the knob goes to done, the clip check
    // follows), whether or not its copies were proven on their devices.
    bool deliveredClean() const { return isClean() && !sourceUnstable; }
    // The card may be cleared on this run's word: delivered clean, and every
    // copy proven on its device, never on a drive's software driver alone.
    // The one rule for a card's clearing; safe to format asks it too.
    bool clearsCard() const { return deliveredClean() && !checkedThroughDriver(); }
    // The takes the rewrap refused, when they alone hold the card: every
    // planned copy verified on every destination, the source read whole and
    // stable, and the refused takes delivered as their originals. 0 when
    // anything else keeps the run from clean, and for a clean run. Every
    // paper and the deck ask this one rule whether to tell the run as held
    // for its refused takes rather than as a copy that did not verify.
    qint64 refusedTakesHolding() const;

private:
    // Every planned copy verified on every destination, the source read
    // whole; what the rewrap withheld aside.
    bool everyCopyVerified() const;
};

} // namespace tolvane
