#pragma once

#include "foundation/Error.h"
#include "foundation/SourceCard.h"
#include "history/CameraIdentity.h"
#include "history/FormatProbe.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tolvane {

// What the card scan learns about the volume that holds its root.
struct ScanVolume {
    QString volumePath;                  // the volume's root (mount point)
    std::optional<QString> uuid;
    std::optional<qint64> totalBytes;
    std::optional<QString> formatDescription; // "MS-DOS (FAT32)", "ExFAT" …
    std::optional<bool> removable;

    bool operator==(const ScanVolume&) const = default;
};

// The outside world of the scans, replaceable in tests. standard() reads the
// mount table and sysfs, probes with ffprobe and exiv2, and lists folders
// with readdir.
struct ScanEnvironment {
    // The volume that holds a path; none when it cannot be read.
    std::function<std::optional<ScanVolume>(const QString& path)> volume;
    // The cameras named by a few of a card's files.
    std::function<std::vector<CameraIdentity>(const QStringList& files)> cameraIdentities;
    // Every entry name of a folder, or the reason it cannot be listed.
    std::function<Result<QStringList>(const QString& folder)> listFolder;

    static ScanEnvironment standard();
};

// The probe tools of the card history, filled with the real readers:
// ffprobe through FFprobe (with its time-out) and stills through exiv2.
FormatProbeTools standardProbeTools();

// Turns a card, a folder or a drop of files into a SourceCard. Only reads;
// never throws. Walks never follow a symbolic link and open regular files
// only (no FIFO or device is ever opened).
namespace SourceScan {

using Progress = std::function<void(qint64 accepted)>;
using KeepGoing = std::function<bool()>;

inline constexpr qint64 progressEvery = 500;
inline constexpr qint64 listCap = 500;

// The names every walk leaves out (exact, case-sensitive, per path
// component), with the AppleDouble rule: a component beginning "._".
const QStringList& osClutterNames();
bool isClutterComponent(const QString& component);
bool isClutterComponent(QStringView component);
// Any component of a relative path ("/" between them) is clutter.
bool isClutterPath(const QString& rel);

// One mounted card or one folder.
SourceCard scan(const QString& root, const Progress& progress = {}, const KeepGoing& keepGoing = {},
                const ScanEnvironment& environment = ScanEnvironment::standard());

// A drop of folders and loose files (earlier files first, then the new
// items), with the earlier drop's relative paths and empty folders.
SourceCard scanDrop(const QStringList& urls, const std::map<QString, QString>& priorRels = {},
                    const QStringList& priorEmptyFolders = {}, const Progress& progress = {},
                    const KeepGoing& keepGoing = {},
                    const ScanEnvironment& environment = ScanEnvironment::standard());

// The deepest candidate folders that hold no file, in code-point order.
QStringList emptyFolders(const QStringList& candidates, const QStringList& fileRels);

} // namespace SourceScan

} // namespace tolvane
