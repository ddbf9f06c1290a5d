#pragma once

#include "copy/JobResult.h"
#include "copy/RunVerdict.h"
#include "copy/SourceCensus.h"
#include "foundation/Error.h"
#include "foundation/FileRole.h"
#include "foundation/HashKind.h"
#include "report/ClipCheckFacts.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane {

struct SourceCard;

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

    // The extension of the last path component, upper-cased; "" without one.
    static QString formatOf(const QString& name);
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
    bool isCleanVerdict() const;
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
};

bool isClearVerdict(RunVerdict verdict);

// A run's file results grouped by planned file, each group in result order.
std::map<QUuid, std::vector<EngineFileResult>> groupResultsByFile(const std::vector<EngineFileResult>& results);

} // namespace tolvane
