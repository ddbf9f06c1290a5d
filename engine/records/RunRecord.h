#pragma once

#include "devices/DeviceObservation.h"
#include "foundation/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <vector>

namespace tolvane {

// One destination of a finished run.
struct DestRecord {
    QString name;
    QString kind;                              // DriveKind word; "generic" without a deck drive
    QString filesystem;                        // the format's name for people; "" when unknown
    qint64 totalBytes = 0;
    qint64 freeBytes = 0;
    qint64 writeSpeedMBs = 0;
    qint64 verified = 0;
    qint64 total = 0;
    bool isFull = false;
    std::optional<bool> fullFlushUnsupported;  // only ever true, or absent
    std::optional<DeviceObservation> device;

    // fullFlushUnsupported is kept as true or not at all.
    static DestRecord make(QString name, QString kind, QString filesystem, qint64 totalBytes, qint64 freeBytes,
                           qint64 writeSpeedMBs, qint64 verified, qint64 total, bool isFull, bool fullFlushUnsupported,
                           std::optional<DeviceObservation> device = std::nullopt);

    nlohmann::json toJson() const;
    static Result<DestRecord> fromJson(const nlohmann::json& object);
};

// One file on one destination.
struct FileRecord {
    QString name;                          // saved as; "—" for a file the plan does not know
    std::optional<QString> original;
    qint64 sizeBytes = 0;
    QString role;                          // FileRole word
    QString destination;                   // "—" for a destination the job does not know
    QString status;                        // FileStatus word
    qint64 attempts = 0;
    QString cause;
    QString hash;                          // xxHash64, 16 lower-case hex digits; "" when none
    std::optional<QString> hashAlgorithm;  // "xxh64" with a hash
    std::optional<qint64> hashVersion;     // 1 with a hash

    // Names the hash's algorithm and version exactly when there is a hash.
    static FileRecord make(QString name, std::optional<QString> original, qint64 sizeBytes, QString role,
                           QString destination, QString status, qint64 attempts, QString cause, QString hash);

    nlohmann::json toJson() const;
    static Result<FileRecord> fromJson(const nlohmann::json& object);
};

// How the source read during the run.
struct ReadHealth {
    qint64 retries = 0;
    qint64 filesWithRetries = 0;
    qint64 ioErrors = 0;
    bool readerDropped = false;
    qint64 tier = 0; // 0 no read issues, 1 minor trouble, 2 serious trouble
    QString note;

    // A lost drive or reader anywhere is tier 2; then three or more I/O
    // errors tier 2; one or two, or any retry, tier 1.
    static ReadHealth assess(const std::vector<FileRecord>& files, qint64 retries);

    nlohmann::json toJson() const;
    static Result<ReadHealth> fromJson(const nlohmann::json& object);
};

// The record of one finished run: its facts in plain numbers and words, one
// line per file per destination, one per destination, and how the source
// read. Stored as JSON in the card history (run_records), keys of every
// object ascending, "/" written "\/".
struct RunRecord {
    QString jobID;
    QDateTime started;
    QDateTime ended;
    double durationSec = 0.001;
    QString appVersion;
    QString appBuild;
    QString osVersion;
    QString macModel;
    QString sourceName;                 // "—" without a source
    QString cameraModel;
    std::optional<QString> cardKind;
    QStringList sourceIdentity;
    std::vector<DestRecord> destinations;
    qint64 fileCount = 0;
    qint64 totalBytes = 0;
    qint64 verified = 0;
    qint64 flagged = 0;
    qint64 skipped = 0;
    double avgMBs = 0;
    double peakMBs = 0;
    qint64 totalRetries = 0;
    std::map<QString, qint64> causes;
    std::vector<FileRecord> files;
    std::optional<ReadHealth> readHealth;
    std::optional<double> readBenchMBs;
    std::optional<bool> readBenchSustained; // only with readBenchMBs
    std::optional<DeviceObservation> sourceDevice;
    std::optional<QString> sourceWord;      // "CARD", "DRIVE", "FOLDER", "FILES"
    std::optional<bool> cameraMedia;

    bool allFilesVerified() const { return flagged == 0 && skipped == 0; }

    nlohmann::json toJson() const;
    // The stored text; fails when a number is not finite.
    Result<QByteArray> encode() const;
    static Result<RunRecord> fromJson(const nlohmann::json& object);
    static Result<RunRecord> decode(const QByteArray& bytes);
};

} // namespace tolvane
