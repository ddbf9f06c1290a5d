#pragma once
#include "cloud/DropletRemote.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>
#include <vector>

namespace tolvane::app {

// Why a droplet is refused, read or written. Each case has one sentence for
// the user (message()).
struct DropletError {
    enum class Kind {
        newerFormat,
        notADroplet,
        destinationCount,
        writeFailed,
        cloudUnsupported,
        cloudAddress,
        versionMissing,
        cloudOnly,
        secretInDroplet,
        cloudInVersion1,
    };
    Kind kind = Kind::notADroplet;
    qint64 found = 0; // newerFormat, destinationCount
    qint64 known = 0; // newerFormat
    QString detail;   // notADroplet, writeFailed, cloudUnsupported, cloudAddress

    bool operator==(const DropletError&) const = default;
    QString message() const;

    static DropletError newerFormat(qint64 found, qint64 known) { return {Kind::newerFormat, found, known, {}}; }
    static DropletError notADroplet(QString detail) { return {Kind::notADroplet, 0, 0, std::move(detail)}; }
    static DropletError destinationCount(qint64 found) { return {Kind::destinationCount, found, 0, {}}; }
    static DropletError writeFailed(QString detail) { return {Kind::writeFailed, 0, 0, std::move(detail)}; }
    static DropletError cloudUnsupported(QString detail) { return {Kind::cloudUnsupported, 0, 0, std::move(detail)}; }
    static DropletError cloudAddress(QString detail) { return {Kind::cloudAddress, 0, 0, std::move(detail)}; }
    static DropletError of(Kind kind) { return {kind, 0, 0, {}}; }
};

template <class T>
using DropletResult = std::expected<T, DropletError>;

// A small saved offload set-up: one or two destination drives, the naming,
// the rewrap switch, the report settings and one card or AUTO. On disk it is
// a folder "<name>.tolvanedroplet" holding "droplet.json" (and an icon); a
// plain JSON file of any name reads the same.
struct DropletFile {
    static constexpr qint64 newestFormatVersion = 2;
    static constexpr auto bundleExtension = "tolvanedroplet";
    static constexpr auto jsonName = "droplet.json";
    // Linux desktops show PNG icons; nothing reads it back.
    static constexpr auto iconName = "Icon.png";
    static constexpr auto typeIdentifier = "com.orvexlabs.tolvane.droplet";
    // A droplet.json holds a few drives and a naming: a file larger than this
    // is no droplet, and is not read.
    static constexpr qint64 largestJson = 1 << 20;
    // Keys a cloud entry may never carry: a droplet holds no credentials.
    static const QStringList& secretKeyNames();

    enum class SessionMode { single, autoAdvance };

    // A destination drive: its name and volume UUID, the folder's full path
    // when the droplet was made and that folder below the drive's root
    // ("" for the root itself), by which it is found wherever the drive is
    // mounted. Droplets made before the folder below the root was kept
    // hold the full path alone.
    struct Destination {
        QString name;
        QString path;
        QString volumeUUID;
        std::optional<QString> relativePath = std::nullopt;
        bool operator==(const Destination&) const = default;
    };
    struct Report {
        QString mode = QStringLiteral("pdf");
        QString picons = QStringLiteral("small");
        bool ascMHL = false;
        bool mhl = false;
        bool operator==(const Report&) const = default;
    };
    using Remote = DropletRemote;

    qint64 formatVersion = 2;
    QString createdBy;
    std::optional<QDateTime> createdAt;
    QString name;
    QString tier = QStringLiteral("pro");
    SessionMode sessionMode = SessionMode::single;
    std::vector<Destination> destinations;
    bool unwrap = false;
    Report report;
    // The naming as one JSON object, compact with sorted keys; opaque here.
    std::optional<QByteArray> renamer;
    std::vector<Remote> remote;
    // Which machine wrote the droplet (this application's machine identity);
    // empty for droplets from elsewhere. Droplets from another machine show
    // where they would write before they write anywhere.
    QString madeOn;

    bool operator==(const DropletFile&) const = default;

    // A bundle folder (its droplet.json) or a plain JSON file; only a plain
    // file is read, never through a link and no larger than largestJson.
    static DropletResult<DropletFile> read(const QString& location);
    static DropletResult<DropletFile> parse(const QByteArray& bytes);

    qint64 writtenFormatVersion() const;
    // Pretty-printed, keys sorted at every level. `now` stands in for a
    // missing creation date.
    DropletResult<QByteArray> encode(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // Writes the bundle folder at `bundle`. Only an earlier droplet bundle is
    // ever replaced there; the new one is built beside it and swapped in, so
    // a failure midway leaves the earlier droplet as it was.
    DropletResult<void> writeBundle(const QString& bundle, const std::optional<QByteArray>& icon = std::nullopt,
                                    const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
};

// The JSON object of one cloud entry, all seven keys.
QByteArray remoteRecord(const DropletRemote& remote);

// Why the deck cannot be frozen into a droplet, in one line.
struct DropletRefusal {
    QString line;
    bool operator==(const DropletRefusal&) const = default;
};

} // namespace tolvane::app
