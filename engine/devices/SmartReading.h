#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace tolvane {

// What is known about the health of one storage device at one moment: could
// it report at all (and if not, why), what kind of medium it is, how it is
// attached, and the values of its NVMe health page or ATA SMART table.
// Pure values; freely copied between threads.
struct SmartReading {
    struct Availability {
        enum class Case { notSupported, reported, blockedByBridge, absent };
        Case kase = Case::absent;
        QString reason; // notSupported only: words for people

        static Availability notSupported(QString reason) { return {Case::notSupported, std::move(reason)}; }
        static Availability reported() { return {Case::reported, {}}; }
        static Availability blockedByBridge() { return {Case::blockedByBridge, {}}; }
        static Availability absent() { return {Case::absent, {}}; }

        // "unsupported", "reported", "blocked", "absent": the JSON form, the
        // SMART1 journal line and the statistics row all use these words.
        QString word() const;

        bool operator==(const Availability& other) const
        {
            return kase == other.kase && (kase != Case::notSupported || reason == other.reason);
        }
    };

    enum class Medium { solidState, rotational, memoryCard };
    enum class Bus { nvme, sata };

    struct Attribute {
        qint64 id = 0;         // 1 to 255
        qint64 normalized = 0; // current normalized value
        qint64 worst = 0;      // worst normalized value recorded
        quint64 raw = 0;       // the 48-bit raw field

        bool operator==(const Attribute&) const = default;
    };

    struct Values {
        // The sector health of a spinning disk, each the raw of one attribute.
        struct SectorHealth {
            enum class Tier { clean, worn, critical };

            std::optional<quint64> reallocated;          // attribute 5
            std::optional<quint64> pending;              // 197
            std::optional<quint64> offlineUncorrectable; // 198
            std::optional<quint64> uncorrectableErrors;  // 187
            std::optional<quint64> powerOnHours;         // 9

            Tier tier() const;
            // reallocated + pending + offline uncorrectable, an absent one counting 0.
            quint64 badSectors() const;

            bool operator==(const SectorHealth&) const = default;
        };

        Bus bus = Bus::sata;
        std::optional<qint64> tempC;             // NVMe only
        std::optional<qint64> percentUsed;       // NVMe; may exceed 100
        std::optional<qint64> availableSparePct; // NVMe
        std::optional<qint64> criticalWarning;   // NVMe bit field
        std::optional<quint64> mediaErrors;      // NVMe
        std::optional<quint64> unsafeShutdowns;  // NVMe
        std::vector<Attribute> attributes;       // ATA table in ascending id; empty for NVMe
        std::optional<QByteArray> rawPage;       // the health data as read, when the reader had it
        std::optional<bool> solidState;          // SATA only

        // The first attribute with that id.
        std::optional<Attribute> attribute(qint64 id) const;
        // The drive's life left, 0 to 100; none when the drive does not say.
        std::optional<qint64> lifePercent() const;
        // Only for a SATA drive that is not known to be solid state, and only
        // when one of the attributes 5, 197, 198 or 187 is present.
        std::optional<SectorHealth> sectorHealth() const;

        bool operator==(const Values&) const = default;
    };

    Availability availability;
    std::optional<Medium> medium;
    std::optional<QString> device;   // the device name the reading was asked for
    std::optional<QString> link;     // the physical interconnect, as the system states it
    std::optional<Values> measured;  // only when reported

    // The constructors, one per availability.
    // A reported reading without a medium takes it from the values: solid
    // state for NVMe, and for SATA from the values' solidState.
    static SmartReading reported(Values values, std::optional<QString> device, std::optional<QString> link,
                                 std::optional<Medium> medium = std::nullopt);
    static SmartReading unsupported(QString reason, std::optional<QString> device, std::optional<QString> link,
                                    std::optional<Medium> medium = std::nullopt);
    static SmartReading blocked(std::optional<QString> device, std::optional<QString> link,
                                std::optional<Medium> medium = std::nullopt);
    static SmartReading absent(std::optional<QString> device = std::nullopt, std::optional<QString> link = std::nullopt);

    // "a memory card in a reader — no SMART inside it"
    static QString memoryCardReason();

    // measured when reported, otherwise none.
    std::optional<Values> reportedValues() const;

    // The one-line "SMART1" summary for the run journal (no line end).
    QString journalLine(const QString& job, const QString& role) const;

    // The stored form: keys "state", "reason", "device", "link", "medium",
    // "values"; an absent field leaves its key out.
    nlohmann::json toJson() const;
    static Result<SmartReading> fromJson(const nlohmann::json& object);

    bool operator==(const SmartReading&) const = default;
};

QString mediumWord(SmartReading::Medium medium); // "ssd", "hdd", "card"
QString busWord(SmartReading::Bus bus);          // "nvme", "sata"
QString tierWord(SmartReading::Values::SectorHealth::Tier tier); // "clean", "worn", "critical"

size_t qHash(SmartReading::Medium medium, size_t seed = 0);
size_t qHash(SmartReading::Bus bus, size_t seed = 0);

} // namespace tolvane
