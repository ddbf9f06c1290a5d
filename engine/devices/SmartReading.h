#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace tolvane {

// What is known about the health of one storage device at one moment: could
// it report at all (and if not, why), what medium it is, how it hangs on the
// machine and, when it reported, its NVMe health page or ATA SMART table.
// Plain values, freely copied between threads.
struct SmartReading {
    // The order of the cases is stored and must not change.
    enum class Availability { notSupported, reported, blockedByBridge, absent };
    enum class Medium { solidState, rotational, memoryCard };
    enum class Bus { nvme, sata };

    struct Attribute {
        qint64 id = 0;
        qint64 normalized = 0;
        qint64 worst = 0;
        quint64 raw = 0; // the 48-bit raw field, little endian

        bool operator==(const Attribute&) const = default;
    };

    struct Values {
        // The sector health of a hard disk, from the raw fields of attributes
        // 5, 197, 198, 187 and 9.
        struct SectorHealth {
            enum class Tier { clean, worn, critical };

            std::optional<quint64> reallocated;
            std::optional<quint64> pending;
            std::optional<quint64> offlineUncorrectable;
            std::optional<quint64> uncorrectableErrors;
            std::optional<quint64> powerOnHours;

            Tier tier() const;
            // reallocated + pending + offline uncorrectable, absent ones 0.
            quint64 badSectors() const;
            static QString tierWord(Tier tier); // "clean", "worn", "critical"

            bool operator==(const SectorHealth&) const = default;
        };

        Bus bus = Bus::nvme;
        std::optional<qint64> tempC;
        std::optional<qint64> percentUsed;
        std::optional<qint64> availableSparePct;
        std::optional<qint64> criticalWarning;
        std::optional<quint64> mediaErrors;
        std::optional<quint64> unsafeShutdowns;
        std::vector<Attribute> attributes; // ascending id; empty for NVMe
        std::optional<QByteArray> rawPage;  // 512-byte NVMe page or the first 362 ATA bytes
        std::optional<bool> solidState;     // SATA only

        // The first attribute with that id.
        std::optional<Attribute> attribute(qint64 id) const;
        // The drive's life left, 0…100; none when the drive does not tell.
        std::optional<qint64> lifePercent() const;
        // None for solid-state and NVMe drives, and when none of the sector
        // attributes is present.
        std::optional<SectorHealth> sectorHealth() const;

        bool operator==(const Values&) const = default;
    };

    Availability availability = Availability::absent;
    QString reason; // only for notSupported
    std::optional<Medium> medium;
    std::optional<QString> device;
    std::optional<QString> link;
    std::optional<Values> measured; // only when reported

    static SmartReading reported(Values values, std::optional<QString> device, std::optional<QString> link,
                                 std::optional<Medium> medium = std::nullopt);
    static SmartReading unsupported(QString reason, std::optional<QString> device, std::optional<QString> link,
                                    std::optional<Medium> medium = std::nullopt);
    static SmartReading blocked(std::optional<QString> device, std::optional<QString> link,
                                std::optional<Medium> medium = std::nullopt);
    static SmartReading absent(std::optional<QString> device = std::nullopt,
                               std::optional<QString> link = std::nullopt);

    // "a memory card in a reader — no SMART inside it"
    static QString memoryCardReason();

    // "unsupported", "reported", "blocked", "absent".
    static QString word(Availability availability);
    static QString mediumWord(Medium medium); // "ssd", "hdd", "card"
    static QString busWord(Bus bus);          // "nvme", "sata"

    std::optional<Values> reportedValues() const;

    // The one-line summary the run journal keeps of a reading:
    // "SMART1 job=… role=… dev=… avail=… link=… bus=… temp=… … medium=…".
    QString journalLine(const QString& job, const QString& role) const;

    // The stored JSON object ("state", "reason", "device", "link", "medium",
    // "values"); keys ascending, absent fields left out.
    nlohmann::json toJson() const;
    // Reads it back: "state" required (an unknown word reads as absent), an
    // unknown medium word as no medium; a malformed "values" object fails
    // even where it would be dropped.
    static Result<SmartReading> fromJson(const nlohmann::json& object);

    bool operator==(const SmartReading&) const = default;
};

} // namespace tolvane
