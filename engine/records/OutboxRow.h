#pragma once

#include "devices/DeviceObservation.h"
#include "devices/SmartReading.h"
#include "foundation/Error.h"
#include "history/LedgerEntry.h"
#include "records/RunRecord.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <vector>

// One anonymous statistics row per run: counts, speeds, health readings and
// device models, but nothing that names the user, the machine, the card, the
// project or a file. The card is present only as a keyed hash, its capacity
// only as a size class, the date only as a day at UTC, and every cause as a
// word of a fixed vocabulary.
namespace tolvane {

struct OutboxDevicePapers {
    std::optional<QString> model;
    std::optional<QString> vendor;
    std::optional<QString> protocolName;
    std::optional<QString> revision;

    nlohmann::json toJson() const;
    static Result<OutboxDevicePapers> fromJson(const nlohmann::json& object);
    bool operator==(const OutboxDevicePapers&) const = default;
};

struct OutboxSmartAttribute {
    qint64 id = 0;
    qint64 normalized = 0;
    qint64 worst = 0;
    quint64 raw = 0;

    nlohmann::json toJson() const;
    static Result<OutboxSmartAttribute> fromJson(const nlohmann::json& object);
    bool operator==(const OutboxSmartAttribute&) const = default;
};

struct OutboxSmart {
    QString availability; // "reported", "blocked", "absent", "unsupported"
    std::optional<QString> link;
    std::optional<QString> bus;
    std::optional<qint64> tempC;
    std::optional<qint64> percentUsed;
    std::optional<qint64> availableSparePct;
    std::optional<qint64> criticalWarning;
    std::optional<quint64> mediaErrors;
    std::optional<quint64> unsafeShutdowns;
    std::vector<OutboxSmartAttribute> attributes;

    nlohmann::json toJson() const;
    static Result<OutboxSmart> fromJson(const nlohmann::json& object);
    bool operator==(const OutboxSmart&) const = default;
};

// The statistics row carries the speed curve in the ledger's own form.
using OutboxCurvePoint = CurvePoint;

struct OutboxSource {
    QString cardHash; // 32 lower-case hex digits
    QString cardKind;
    std::optional<OutboxDevicePapers> device;
    std::optional<QString> capacityBucket;
    QStringList cameraModels;
    std::optional<OutboxSmart> smart;

    nlohmann::json toJson() const;
    static Result<OutboxSource> fromJson(const nlohmann::json& object);
    bool operator==(const OutboxSource&) const = default;
};

struct OutboxDestination {
    std::optional<OutboxDevicePapers> device;
    std::optional<QString> capacityBucket;
    std::optional<bool> fullFlushSupported;
    qint64 verified = 0;
    qint64 flagged = 0;
    double mbs = 0;
    std::optional<OutboxSmart> smart;

    nlohmann::json toJson() const;
    static Result<OutboxDestination> fromJson(const nlohmann::json& object);
    bool operator==(const OutboxDestination&) const = default;
};

struct OutboxRow {
    qint64 schemaVersion = 1;
    QString runID;
    QString day; // "2026-02-28", at UTC
    double durationSecs = 0;
    qint64 fileCount = 0;
    double gb = 0;
    qint64 verified = 0;
    qint64 flagged = 0;
    qint64 skipped = 0;
    qint64 retries = 0;
    qint64 ioErrors = 0;
    qint64 readHealthTier = 0;
    std::map<QString, qint64> causes; // cause words of the fixed vocabulary
    double avgMBs = 0;
    double peakMBs = 0;
    std::vector<OutboxCurvePoint> speedCurve;
    QString appVersion;
    QString appBuild;
    QString macOS;
    QString macModel;
    std::optional<OutboxSource> source;
    std::vector<OutboxDestination> destinations;

    nlohmann::json toJson() const;
    static Result<OutboxRow> fromJson(const nlohmann::json& object);
    bool operator==(const OutboxRow&) const = default;
};

namespace Outbox {

inline constexpr qint64 schemaVersion = 1;

// The row of a run: the entry's counts and speeds, the record's host facts,
// the card by its hash, the destinations paired by position.
OutboxRow makeRow(const LedgerEntry& entry, const RunRecord& record, const QString& cardHash);
std::vector<OutboxDestination> projectDestinations(const std::vector<LedgerDestination>& ledger,
                                                   const std::vector<DestRecord>& record);
// "<32GB", "32-64GB" … "16TB+" by decimal gigabytes against powers of two;
// none for no size or 0.
std::optional<QString> capacityBucket(const std::optional<qint64>& bytes);
std::optional<OutboxSmart> smartSummary(const std::optional<SmartReading>& reading);
QString dayString(const QDateTime& moment);

// The word a cause enters a row as. Causes are the copy engine's sentences,
// and some carry names of files or folders; a row keeps only which kind of
// trouble it was: "io-error", "disconnected", "stopped", "disk-full" …, and
// "other" for any sentence not recognised.
QString causeWord(const QString& cause);
std::map<QString, qint64> causeWords(const std::map<QString, qint64>& causes);

} // namespace Outbox

} // namespace tolvane
