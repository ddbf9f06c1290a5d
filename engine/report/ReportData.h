#pragma once

#include "copy/JobResult.h"
#include "copy/RunVerdict.h"
#include "copy/SourceCensus.h"
#include "foundation/Error.h"
#include "foundation/FileRole.h"
#include "foundation/HashKind.h"
#include "foundation/SeatedDrive.h"
#include "report/ClipCheckFacts.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane {

struct CopyJob;
struct DestinationDrive;
struct SourceCard;
struct UnwrapRow;
class RenamerModel;

// What the report builders read from the world besides their inputs: the
// clock, the zone the report number and date text are taken in, the machine
// and version lines, and the physical device behind a volume. system() reads
// this machine; tests put fixed answers in.
struct ReportSurroundings {
    std::function<QDateTime()> now;
    QTimeZone zone = QTimeZone::systemTimeZone();
    std::function<QString()> machine;
    std::function<QString()> appVersion;
    // "disk:<whole disk>", "net:<source>" …; none when it cannot be told.
    std::function<std::optional<QString>(const QString& volumePath)> diskKey;

    static ReportSurroundings system();
};

// One file line of the papers.
struct ReportFile {
    QUuid id = QUuid::createUuid(); // new at every creation and every read
    QString original;               // name on the source, with its folders
    QString savedAs;                // delivered name, with its folders
    double gb = 0;
    QString hash;                   // xxHash64 text; empty without a result
    bool ok = false;                // every copy verified, and there was one
    QString cause;
    FileRole role = FileRole::video;
    QString format;                 // upper-cased extension of savedAs
    std::optional<QString> sourceURL;
    std::optional<QString> landedURL;
    bool recreated = false;
    bool dup = false;
    bool alreadyPresent = false;
    NameProof nameProof = NameProof::unchecked;
    QString landedName;
    QString groupKey;
    // The run verified every copy, and one has changed on its drive since,
    // as the cause says: no longer verified (ok is false), but still a file
    // the run copied and named.
    bool changedSince = false;

    // The run verified every copy of it, whatever became of them since:
    // what the run itself did (copied, named) is told of such a file.
    bool verifiedByRun() const { return ok || changedSince; }

    // The extension of the last path component, upper-cased; "" without one.
    static QString formatOf(const QString& name);

    // The line of a clip rewrapped into one file.
    static ReportFile fromUnwrapRow(const UnwrapRow& row);
};

// One rewrapped clip of a rewrap-only job. Never stored.
struct UnwrapRow {
    QString clipName;
    qint64 parts = 1;     // source parts joined
    bool spanned = false; // the clip was spanned over several files
    QString outName;
    double gb = 0;        // output size
    bool verified = false;
    QString cause;
    QString outputHash;   // may be empty

    bool operator==(const UnwrapRow&) const = default;
};

// One card's line of a session in its short form. Never stored.
struct SessionCardLine {
    QUuid id = QUuid::createUuid();
    QString card;
    qint64 files = 0;
    double gb = 0;
    qint64 flagged = 0;

    bool isClean() const { return flagged == 0; }
};

// One destination line of the papers.
struct ReportDestination {
    QUuid id = QUuid::createUuid();
    QString name;
    QString spaceText;
    qint64 verified = 0;
    qint64 total = 0;
    bool isFull = false;
    QString volumePath;
    QString deliveredPath;
    qint64 capacityBytes = 0;
    qint64 freeBytes = 0;
    std::vector<QString> shortfallNames;
    bool othersHold = true;
    std::optional<qint64> bytesReceived;

    qint64 missingCount() const;
    std::optional<double> usedFraction() const;

    // One destination line of a finished run. drives: the copy slots' drives
    // by id; byFile: the run's results grouped by planned file; names: the
    // job's destination names by id.
    static ReportDestination fromResult(const EngineDestinationResult& result,
                                        const std::map<QUuid, const DestinationDrive*>& drives, const CopyJob& job,
                                        const std::map<QUuid, std::vector<EngineFileResult>>& byFile,
                                        const std::map<QUuid, QString>& names);
    // "2 TB drive · 880 GB free", "2 TB drive · full"; "—" without a drive.
    static QString spaceTextOf(const DestinationDrive* drive, bool full);
    // The room left on its drive, as it is now: what its papers say of it.
    void roomNow(qint64 free);
    // Where the destination's papers sit, relative to its volume; "" when the
    // job puts nothing there or has no papers folder for it.
    static QString deliveredPathOf(const CopyJob& job, const QUuid& destinationID,
                                   const std::optional<QString>& volumeURL);
};

struct SidecarRecord {
    QString sidecar;
    QString references;
    bool operator==(const SidecarRecord&) const = default;
};

struct FamilySplitRecord {
    std::vector<QString> delivered;
    std::vector<QString> missing;
    bool operator==(const FamilySplitRecord&) const = default;
};

// The facts of one offload, from which every paper is made. Travels as JSON
// inside owed papers until the papers are filed.
struct ReportData {
    QString client = QStringLiteral("—");
    QString project = QStringLiteral("Untitled");
    QString card;
    QString reel;
    QString cardType;
    QString dateText;
    QString reportNo;
    std::vector<ReportDestination> destinations;
    std::vector<ReportFile> files;
    QString volumePath;
    bool essenceVerify = false;
    bool doubleChecked = false;
    HashKind deliveryHash = HashKind::xxh64;
    bool mhlFiled = false;
    qint64 copiesCount = 0;
    qint64 physicalDriveCount = 0;
    // Thumbnails as encoded image bytes, keyed by file-line id; never stored.
    std::map<QUuid, QByteArray> thumbs;
    std::optional<SourceCensus> census;
    std::optional<bool> censusReconciles;
    std::vector<FamilySplitRecord> familySplits;
    qint64 pickupAlready = 0;
    qint64 pickupSessions = 0;
    std::optional<QDateTime> pickupLastSeen;
    std::optional<TreeVerifyReport> treeVerify;
    std::optional<ScreeningReport> screening;
    std::map<QUuid, MediaInfo> mediaInfo; // keyed by file-line id; never stored
    bool qcDeferred = false;
    // The destinations, by name, that are away as the paper is filed: their
    // own papers are owed. Set by the writer of the papers; never stored.
    std::vector<QString> papersOwedTo;
    std::vector<SidecarRecord> sidecarFindings;
    QString unknownFormatNote;
    QString cardHealthNote;
    QString dupNote;
    double sourceGB = 0;
    QString machine;
    QString seal;
    QString appVersion;
    QString cardUUID;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> finishedAt;
    double avgMBs = 0;
    QString cardSpaceText;
    QString cameraName;
    std::map<QString, qint64> bytesWritten; // destination name -> bytes newly written
    QString namingPattern;
    RunVerdict verdict = RunVerdict::didNotVerify;
    bool sourceIsCard = true;
    QString sourceWord = QStringLiteral("CARD");
    // The takes the rewrap refused when they alone hold the card, as the
    // run's result tells it (JobResult::refusedTakesHolding); 0 otherwise.
    qint64 refusedTakesHolding = 0;

    // The destination whose papers go to the drive seated at this folder
    // is told the room left on that drive as it is now, read through the
    // drive: a paper filed later says the room the drive has then, not what
    // it had at the run's end. Touches the drive.
    void readRoomOn(const SeatedDrive& drive);

    std::vector<ReportFile> mediaFiles() const;
    std::vector<ReportFile> supportingFiles() const;
    qint64 fileCount() const { return qint64(files.size()); }
    double totalGB() const;
    std::optional<QString> durationText() const;
    qint64 filesCopied() const;
    qint64 filesAlreadyPresent() const;
    std::vector<ReportFile> filesWithAlteredNames() const;
    qint64 namesUnchecked() const;
    bool allVerified() const;
    std::optional<ReportDestination> firstFullDestination() const;
    // The verdict the facts themselves support.
    RunVerdict verdictFromFacts() const;
    void recomputeVerdict() { verdict = verdictFromFacts(); }

    // The JSON an owed paper stores; reading fails as a whole on any damage.
    // Fails only when a size or speed is not a finite number.
    Result<QByteArray> toJson() const;
    static Result<ReportData> fromJson(const QByteArray& json);

    // Marks exact duplicates (same xxHash64 among verified lines) and returns
    // the sentence the papers print about them ("" when there are none).
    static QString markDuplicates(std::vector<ReportFile>& files);
    // "CARD", "DRIVE", "FOLDER" or "FILES".
    static QString sourceWordOf(const SourceCard* card);

    // The facts of a finished run, from the job, its result and the deck's
    // context of the run. Never fails. card: none when the run had no scanned
    // source; copies: the deck's copy slots in order, an empty slot none.
    static ReportData fromRun(const CopyJob& job, const JobResult& result, const SourceCard* card,
                              const std::vector<std::optional<DestinationDrive>>& copies, const RenamerModel& renamer,
                              const QString& cardKind, const QString& unknownFormatNote,
                              const std::optional<QDateTime>& startedAt, const std::optional<QDateTime>& finishedAt,
                              bool jobNamesOn, const ReportSurroundings& world = ReportSurroundings::system());
    // What the papers of a run take from the naming model, read once, so the
    // facts can be made away from the thread that owns the model.
    struct Naming {
        QString letter;
        QString client;
        QString project;
        std::optional<QString> pattern; // none when renaming is off
        static Naming of(const RenamerModel& renamer);
    };
    static ReportData fromRun(const CopyJob& job, const JobResult& result, const SourceCard* card,
                              const std::vector<std::optional<DestinationDrive>>& copies, const Naming& naming,
                              const QString& cardKind, const QString& unknownFormatNote,
                              const std::optional<QDateTime>& startedAt, const std::optional<QDateTime>& finishedAt,
                              bool jobNamesOn, const ReportSurroundings& world = ReportSurroundings::system());

    // The facts of a job whose clips were rewrapped to one copy: a line per
    // rewrapped clip, then a line per planned file. result: none when the
    // planned files were never run. drive: the one destination, if known.
    static ReportData fromRewrap(const std::vector<UnwrapRow>& rows, const CopyJob& job,
                                 const std::optional<JobResult>& result, const SourceCard* card,
                                 const DestinationDrive* drive, const RenamerModel& renamer, const QString& cardKind,
                                 const ReportSurroundings& world = ReportSurroundings::system());

    // A complete, believable set of facts made without a copy, named as the
    // naming settings would name the clips: the given card or the built-in
    // sample card, the copy slots' drives or the built-in sample drives.
    // showFailure: the second copy ran out of room before the last clips.
    static ReportData sample(const SourceCard* card, const std::vector<std::optional<DestinationDrive>>& copies,
                             RenamerModel& renamer, bool showFailure, const QString& cardKind,
                             const ReportSurroundings& world = ReportSurroundings::system());
};

// The made-up checksum of sample facts: 16 lower-case hex digits, so the
// duplicate rule treats it like an xxHash64 text.
QString sampleHash(const QString& text);

// A run's file results grouped by planned file, each group in result order.
std::map<QUuid, std::vector<EngineFileResult>> groupResultsByFile(const std::vector<EngineFileResult>& results);

} // namespace tolvane
