#pragma once

#include "history/MemoraDelivery.h"
#include "history/MemoraDevice.h"
#include "history/MemoraFileTime.h"
#include "history/PatrolCheck.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace tolvane {

// One card-history event that travels to the user's other machines.
struct MemoraSyncItem {
    enum class Kind { run, visit, sighting, check, patrol, print };

    struct FileFact {
        QString uuid;
        QString relPath;
        qint64 size = 0;
        QString hash;
        std::optional<QString> hashAlgorithm;
        std::optional<qint64> hashVersion;
        QString status;
        bool already = false;
        QString destNames;
        std::optional<QString> quickPrint;
        bool operator==(const FileFact&) const = default;
    };

    struct RunFact {
        QString cardUUID;
        QString label;
        QString cardKind;
        qint64 started = 0;
        qint64 ended = 0;
        QString verdict;
        qint64 files = 0;
        qint64 bytes = 0;
        QString appBuild;
        QString machine;
        std::vector<FileFact> rows;
        std::optional<bool> truncated;
        std::optional<QString> jobID;
        std::optional<QString> settings;
        std::optional<std::vector<MemoraDelivery>> deliveries;
        std::optional<std::vector<MemoraDevice>> devices;
        std::optional<std::vector<MemoraFileTime>> fileTimes;
        bool operator==(const RunFact&) const = default;
    };

    struct VisitFact {
        QString cardKey;
        QString label;
        QString cardKind;
        QString jobID;
        qint64 date = 0;
        qint64 files = 0;
        qint64 bytes = 0;
        bool complete = false;
        std::optional<QString> client;
        std::optional<QString> project;
        QString dests;
        std::optional<QString> drives;
        std::optional<QString> machine;
        bool operator==(const VisitFact&) const = default;
    };

    struct SightingFact {
        qint64 at = 0;
        QString kind;
        QString key;
        QString label;
        qint64 mbs = 0;
        QString machine;
        bool operator==(const SightingFact&) const = default;
    };

    struct ClipCheck {
        QString name;
        bool isFault = false;
        QString note;
        bool operator==(const ClipCheck&) const = default;
    };

    struct CheckFact {
        QString sessionUUID;
        qint64 at = 0;
        qint64 checked = 0;
        qint64 skipped = 0;
        std::optional<qint64> decoded;
        qint64 faults = 0;
        std::vector<ClipCheck> clips;
        bool operator==(const CheckFact&) const = default;
    };

    struct PatrolFact {
        QString volumeUUID;
        QString driveName;
        qint64 at = 0;
        qint64 known = 0;
        std::vector<PatrolCheck> checks;
        QString machine;
        bool operator==(const PatrolFact&) const = default;
    };

    struct PrintFact {
        qint64 size = 0;
        QString hash;
        QString quickPrint;
        bool operator==(const PrintFact&) const = default;
    };

    qint64 format = 2;
    Kind kind = Kind::run;
    QString uuid;
    std::optional<RunFact> run;
    std::optional<VisitFact> visit;
    std::optional<SightingFact> sighting;
    std::optional<CheckFact> check;
    std::optional<PatrolFact> patrol;
    std::optional<PrintFact> print;

    bool operator==(const MemoraSyncItem&) const = default;

    static constexpr std::array<Kind, 6> allKinds{Kind::run, Kind::visit, Kind::sighting,
                                                  Kind::check, Kind::patrol, Kind::print};
    // The raw word of a kind ("run" … "print"), also the outbox kind.
    static QString word(Kind kind);
    // Exactly one of the six words; none for any other text.
    static std::optional<Kind> kindFromWord(const QString& word);

    // Compact JSON, keys sorted at every level, UTF-8. Absent optionals are
    // left out; dates inside the register and patrol checks are seconds
    // since 2001-01-01 UTC.
    QByteArray toJson() const;
    // Reads the JSON form: every always-present key must be there with its
    // type, the kind must be one of the six words, unknown keys are ignored.
    // None for a format above 2, an empty uuid, or a missing fact of the
    // item's kind.
    static std::optional<MemoraSyncItem> fromJson(const QByteArray& json);
};

} // namespace tolvane
