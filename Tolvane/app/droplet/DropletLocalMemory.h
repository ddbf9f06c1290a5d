#pragma once
#include "app/droplet/DropletFile.h"

#include <QDate>
#include <QString>

#include <functional>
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
    // Its device answered the look at it; one that did not has no UUID or
    // label to tell it by, and is never written to.
    bool answering = true;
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
// volume whose UUID differs is never taken by place or name. The folder is
// then the one kept below the drive's root, wherever the drive is mounted now.
namespace DropletLocate {
// A destination or a pick as it is kept.
struct Sought {
    QString name;
    QString path;
    QString volumeUUID;
    std::optional<QString> relativePath = std::nullopt;
};
// Whether a folder is there.
using Exists = std::function<bool(const QString& path)>;
// The volume root of a path and the path below it. A Mac's "/Volumes/<name>"
// is its own root; on this machine the longest mount point that holds the
// path (other than "/") is; otherwise "/".
std::pair<QString, QString> splitPath(const QString& path, const std::vector<DropletVolume>& volumes = {});
QString join(const QString& mountPath, const QString& relative);
// The folder on this machine, or none when its drive is not mounted.
//
// One kept with its full path alone (droplets and picks made before the
// folder below the root was kept), whose drive is mounted elsewhere now, is
// looked for below the drive's new mount point: first as the path below
// where the drive was (a Mac's "/Volumes/<name>", or the mount folder named
// after the drive under /media, /run/media or /mnt), then as the longest
// tail of the path that is there (`exists`). When neither is there the
// folder is the path below where the drive was, or the path's last piece,
// and the caller finds it gone.
std::optional<QString> resolvedPath(const Sought& sought, const std::vector<DropletVolume>& volumes,
                                    const Exists& exists = {});
std::optional<QString> resolvedPath(const QString& name, const QString& path, const QString& volumeUUID,
                                    const std::vector<DropletVolume>& volumes);
std::optional<QString> resolvedPath(const DropletFile::Destination& d, const std::vector<DropletVolume>& volumes,
                                    const Exists& exists = {});
std::vector<std::optional<QString>> resolvedPaths(const DropletFile& droplet, const std::vector<DropletVolume>& volumes,
                                                  const Exists& exists = {});
// The folder below its drive's root, as a droplet keeps it: no "/" at
// either end, no "." or ".." and no empty piece ("" is the root itself);
// none when the text is not such a path.
std::optional<QString> relativeFolder(const QString& text);
// The deepest of `volumes` (other than "/") that holds a folder; none when
// no drive in the list holds it.
const DropletVolume* volumeHolding(const QString& folder, const std::vector<DropletVolume>& volumes);
// Where a folder lies below the deepest of `volumes` that holds it; none
// when no drive in the list holds it.
std::optional<QString> relativeOnDrive(const QString& folder, const std::vector<DropletVolume>& volumes);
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
        // The folder below the drive's root; none in picks remembered before
        // it was kept.
        std::optional<QString> relativePath = std::nullopt;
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
    // Read and saved as a kept file (KeptFile): through a link, which stays
    // one; a pipe, a device or a file larger than any memory in its place is
    // set aside as "<name>.damaged" and said; one that does not decode is
    // said and replaced at the next save.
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
