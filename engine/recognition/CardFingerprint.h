#pragma once

#include "foundation/Error.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace tolvane {

// A redacted, structural profile of one card: its reader, volume, folder
// tree and, per folder and extension, how files are named, sized, dated and
// what container they hold. File names appear only as shapes; the volume
// label only when a camera or computer gave it. JSON version word "CARDFP1".
struct CardFingerprint {
    struct Reader {
        std::optional<QString> vendor;
        std::optional<QString> model;
        bool operator==(const Reader&) const = default;
    };
    struct Volume {
        QString filesystem = QStringLiteral("unknown");
        qint64 sizeBucketGB = 8;
        std::optional<qint64> clusterBytes;
        QString label;
        bool labelRedacted = false;
        Volume redacted() const;
        bool operator==(const Volume&) const = default;
    };
    struct Dir {
        QString path; // relative, "" for the root
        qint64 files = 0;
        bool flaggedNonFactory = false;
        bool operator==(const Dir&) const = default;
    };
    struct ContainerID {
        QString kind; // "ftyp", "riff", "mxf", "tiff", "unknown"
        std::optional<QString> major;
        QStringList compatible;
        bool operator==(const ContainerID&) const = default;
    };
    struct FileClass {
        QString dir;
        QString ext;
        qint64 count = 0;
        QString pattern;
        bool patternUniform = true;
        qint64 stemLen = 0;
        bool sequential = false;
        qint64 bytesMin = 0;
        qint64 bytesMedian = 0;
        qint64 bytesMax = 0;
        QStringList sidecars;
        QString dates;
        std::optional<ContainerID> container;
        bool operator==(const FileClass&) const = default;
    };

    QString profileVersion = QStringLiteral("CARDFP1");
    QString appBuild;
    QUuid profileID = QUuid::createUuid();
    QString claimedCamera;
    QString notes;
    std::optional<Reader> reader;
    Volume volume;
    std::vector<Dir> tree;
    std::vector<FileClass> classes;
    bool truncated = false;

    bool operator==(const CardFingerprint&) const = default;

    nlohmann::json toJson() const;
    // Fails when a required key is missing or a value has the wrong type.
    static Result<CardFingerprint> fromJson(const nlohmann::json& document);
};

namespace CardJson {
// Sorted keys, two-space indentation, a blank on each side of every colon,
// "/" written as is.
QByteArray pretty(const nlohmann::json& value);
} // namespace CardJson

} // namespace tolvane
