#pragma once

#include "devices/SmartReading.h"
#include "foundation/Error.h"
#include "history/CameraIdentity.h"
#include "history/FormatProfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <vector>

namespace tolvane {

// The medium a run read, as the card history recognises it again.
struct LedgerMediaIdentity {
    QString cardKind;                    // "" when the run had none
    std::optional<QString> volumeUUID;
    std::optional<QString> volumeName;   // the source's name; absent without a source
    std::optional<qint64> capacityBytes;
    std::optional<QString> filesystem;   // the format's name for people
    std::vector<CameraIdentity> cameras;
    QString mediaKey;                    // "cam:…", "vol:…" or "name:…"
    qint64 mediaKeyTier = 4;             // 2, 3 or 4
    QDateTime firstSeen;
    std::optional<double> readBenchMBs;
    std::optional<bool> readBenchSustained;
    std::optional<SmartReading> smart;

    // The keys an earlier run of this medium may be filed under, most
    // specific first, each once: the media key, "vol:" + UUID, then per
    // camera with a body ID "cam:<id>:<capacity or 0>" and "cam:<id>:0".
    QStringList identityKeys() const;

    nlohmann::json toJson() const;
    static Result<LedgerMediaIdentity> fromJson(const nlohmann::json& object);
};

// One point of a run's read-speed curve.
struct CurvePoint {
    double t = 0;   // seconds since the run started
    double mbs = 0; // MB/s at that moment

    nlohmann::json toJson() const;
    static Result<CurvePoint> fromJson(const nlohmann::json& object);
    bool operator==(const CurvePoint&) const = default;
};

// One destination of a run.
struct LedgerDestination {
    QString kind;
    QString filesystem;
    qint64 totalBytes = 0;
    qint64 benchMBs = 0;   // the drive's write-speed test, whole MB/s
    double realMBs = 0;    // the run's average speed
    qint64 verified = 0;
    qint64 total = 0;
    double gbWritten = 0;  // the run's total bytes / 10^9
    std::optional<SmartReading> smart;

    nlohmann::json toJson() const;
    static Result<LedgerDestination> fromJson(const nlohmann::json& object);
};

// The card history's summary of one finished run as seen from the card and
// the drives: one entry per run, keyed by its job ID, kept in the table
// reliability_entries. Older builds kept the same JSON, one per line, in
// ledger/ledger.jsonl.
struct LedgerEntry {
    qint64 schemaVersion = 1;
    QString jobID;
    QDateTime started;
    double durationSecs = 0;
    QString machine;              // the model of the machine that ran it
    LedgerMediaIdentity media;
    std::vector<FormatProfile> formats;
    std::vector<CurvePoint> speedCurve;
    qint64 fileCount = 0;
    double gbRead = 0;
    qint64 verified = 0;
    qint64 flagged = 0;
    qint64 skipped = 0;
    qint64 totalRetries = 0;
    qint64 ioErrors = 0;
    qint64 readHealthTier = 0;
    std::map<QString, qint64> causes;
    double avgMBs = 0;
    double peakMBs = 0;
    std::vector<LedgerDestination> destinations;
    std::optional<QString> verb;  // "closeout" for a close-out run

    // Compact JSON, keys of every object ascending, dates as whole-second UTC
    // ISO-8601 text, absent fields left out. Fails when a number is not finite.
    Result<QByteArray> encode() const;
    // Reads that form strictly: unknown keys ignored, a missing or mistyped
    // required key (at any depth) fails the whole entry.
    static Result<LedgerEntry> decode(const QByteArray& bytes);

    nlohmann::json toJson() const;
    static Result<LedgerEntry> fromJson(const nlohmann::json& object);
};

} // namespace tolvane
