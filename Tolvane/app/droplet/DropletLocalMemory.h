#pragma once
#include "app/droplet/DropletFile.h"

#include <QDate>
#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane {
class VolumeFactsReader;
}

namespace tolvane::app {

class Journal;

// One mounted volume as a droplet sees it.
struct DropletVolume {
    QString name;
    QString mountPath; // cleaned
    std::optional<QString> uuid;
    bool operator==(const DropletVolume&) const = default;

    // The drives mounted now, in mount-table order: neither the file system
    // this machine runs from ("/", or a folder of it mounted elsewhere) nor
    // the kernel's own (proc, sysfs, tmpfs …).
    static std::vector<DropletVolume> mounted(const VolumeFactsReader& reader);
};

// Where a droplet may write on this machine: inside a mounted volume (the
// removable places /media, /run/media, /mnt, or a Mac's /Volumes) or inside
// the user's home; never a system folder, never through "..". Its folder
// must also lie on a drive (DropletVolume::mounted), never on the file system
// this machine runs from.
struct DropletPlaces {
    QString home;
    bool allows(const QString& path) const;
};

// Finding a droplet's destination (or a remembered pick) on this machine's
// volumes: by the volume's UUID, then its mount point, then its name. A
// volume whose UUID differs is never taken by place or name.
namespace DropletLocate {
// The volume root of a path and the path below it. A Mac's "/Volumes/<name>"
// is its own root; on this machine the longest mount point that holds the
// path (other than "/") is; otherwise "/".
std::pair<QString, QString> splitPath(const QString& path, const std::vector<DropletVolume>& volumes = {});
QString join(const QString& mountPath, const QString& relative);
std::optional<QString> resolvedPath(const QString& name, const QString& path, const QString& volumeUUID,
                                    const std::vector<DropletVolume>& volumes);
std::optional<QString> resolvedPath(const DropletFile::Destination& d, const std::vector<DropletVolume>& volumes);
std::vector<std::optional<QString>> resolvedPaths(const DropletFile& droplet, const std::vector<DropletVolume>& volumes);
// A path written the way a file URL's standardised path is: "." and ".."
// folded, no trailing "/".
QString standardized(const QString& path);
} // namespace DropletLocate

// What this machine remembers of one droplet: the drive picked for each of
// its destinations and the reel its next card wears today. One JSON file per
// droplet in the support folder's "Droplets".
struct DropletLocalMemory {
    struct Pick {
        QString name;
        QString path;
        QString volumeUUID;
        bool operator==(const Pick&) const = default;
    };
    std::map<QString, Pick> picks;
    std::optional<QString> reelAlpha;
    std::optional<qint64> reelStartNumber;
    std::optional<QString> reelDay;
    // The destination folders this machine's user agreed to, for a droplet
    // made on another machine (asked once).
    std::vector<QString> acceptedPaths;

    bool operator==(const DropletLocalMemory&) const = default;

    // The name's part of an identity holds at most this many bytes of UTF-8,
    // so the memory's file name ("<identity>.json") and the hidden temporary
    // it is saved through stay within the 255 bytes a file name may take.
    static constexpr qint64 identityNameBytes = 200;
    static QString identity(const QString& name, const std::optional<QDateTime>& createdAt);
    // <folder>/<identity>.json; the folder is the support folder's "Droplets".
    static QString fileIn(const QString& folder, const QString& identity);
    static DropletLocalMemory load(const QString& folder, const QString& identity, Journal& journal);
    static void save(const DropletLocalMemory& memory, const QString& folder, const QString& identity, Journal& journal);
    static QString dayStamp(const QDate& day);

    std::optional<Pick> pick(int index) const;
    void setPick(const Pick& pick, int index);
    std::pair<QString, qint64> reel(const QString& today, const QString& fallbackAlpha, qint64 fallbackStart) const;
    void rememberReel(const QString& alpha, qint64 start, const QString& day);

    QByteArray encode() const;
    static std::optional<DropletLocalMemory> decode(const QByteArray& bytes, QString* why = nullptr);
};

} // namespace tolvane::app
