/*
 * Picks a drive's icon by following its path to the mount that holds it, from there to the disk's
 * facts, and on to a list of theme icon names, of which the first one the theme has is used. When
 * none is found, a drive is painted instead. Results stay in a map with no lock around it, so
 * calls must come from one thread. The first lookup also sets the icon theme paths and names for
 * the whole program.
 */
#include "ui/LaneDriveIcon.h"

#include "foundation/VolumeFacts.h"

#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>

#include <map>

namespace tolvane::ui {

namespace {

// A rounded drive body with a green light, for a volume the theme has no
// icon for. Drawn large once; the icon scales it down.
QIcon drawnDrive()
{
    constexpr int side = 256;
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The unit of the drawing, about 2.88 pixels; insets, radii and pen width are multiples of it
    // and keep their proportions if side changes.
    const double k = side / 89.0;
    // Full width and centred in height: 143.36 tall, from 56.32 down to 199.68.
    const QRectF body(0, side / 2.0 - side * 0.28, side, side * 0.56);
    QLinearGradient g(body.topLeft(), body.bottomLeft());
    g.setColorAt(0, QColor(0x5A, 0x5C, 0x62));
    g.setColorAt(1, QColor(0x2A, 0x2B, 0x2F));
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.18), k));
    p.setBrush(g);
    // Drawn in by half the pen's width, since a stroke straddles its outline and its outer half
    // would be cut off at the pixmap's sides.
    p.drawRoundedRect(body.adjusted(k / 2, k / 2, -k / 2, -k / 2), 9 * k, 9 * k);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(1, 1, 1, 0.08));
    p.drawRoundedRect(body.adjusted(6 * k, 6 * k, -6 * k, -body.height() * 0.55), 5 * k, 5 * k);
    p.setBrush(QColor(0x35, 0xC0, 0x8A));
    p.drawEllipse(QPointF(body.right() - 12 * k, body.bottom() - 11 * k), 2.5 * k, 2.5 * k);
    // Ended by hand so the painter has let go of the pixmap before the icon takes its copy.
    p.end();
    return QIcon(pixmap);
}

// An exact match on the mount table's type: a name not listed here counts as local.
bool networkFileSystem(const QString& type)
{
    static const QStringList network = {QStringLiteral("nfs"),  QStringLiteral("nfs4"), QStringLiteral("cifs"),
                                        QStringLiteral("smb3"), QStringLiteral("smbfs"), QStringLiteral("fuse.sshfs"),
                                        QStringLiteral("9p"),   QStringLiteral("afs")};
    return network.contains(type);
}

QIcon themed(const QStringList& names)
{
    // Without a desktop that names its icon theme, the freedesktop base
    // theme is looked in, and the common default theme after it.
    static const bool fallbackSet = [] {
        // The freedesktop folders of icon themes, which a platform without
        // a desktop of its own does not look in.
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
            if (const QString icons = data + QStringLiteral("/icons"); !paths.contains(icons) && QFileInfo(icons).isDir())
                paths << icons;
        // The platform's own paths stay in front; the added ones are folders that exist and were
        // not yet listed.
        QIcon::setThemeSearchPaths(paths);
        if (QIcon::themeName().isEmpty())
            QIcon::setThemeName(QStringLiteral("hicolor"));
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        // The value means nothing: a static's initialiser runs once, and that is what keeps this
        // setup from being repeated.
        return true;
    }();
    (void)fallbackSet;
    for (const QString& name : names)
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    return drawnDrive();
}

} // namespace

// Order is preference, and the facts add up. A USB solid state disk gives drive-harddisk-usb,
// drive-removable-media, drive-harddisk-solidstate, then drive-harddisk.
QStringList driveIconNames(bool network, const std::optional<BlockDeviceFacts>& disk)
{
    QStringList names;
    if (network)
        names << QStringLiteral("folder-remote") << QStringLiteral("network-server");
    if (disk) {
        if (disk->sdCard || disk->transport == QLatin1String("mmc"))
            names << QStringLiteral("media-flash");
        if (disk->transport == QLatin1String("usb"))
            names << QStringLiteral("drive-harddisk-usb");
        // An unknown removable flag counts as not removable.
        if (disk->removable.value_or(false) || disk->transport == QLatin1String("usb") || disk->sdCard)
            names << QStringLiteral("drive-removable-media");
        // Compared with a known true, so a disk whose kind is unknown is not called solid state.
        if (disk->solidState() == std::optional(true))
            names << QStringLiteral("drive-harddisk-solidstate");
    }
    names << QStringLiteral("drive-harddisk");
    return names;
}

QIcon laneDriveIcon(const DestinationDrive& drive) { return laneDriveIcon(drive, VolumeFactsReader::system()); }

QIcon laneDriveIcon(const DestinationDrive& drive, const VolumeFactsReader& reader)
{
    // Shared by both overloads and keyed by path alone: a path seen before gets its first icon,
    // whichever reader is passed.
    static std::map<QString, QIcon> icons;
    if (const auto it = icons.find(drive.path); it != icons.end())
        return it->second;
    // The mount holding the folder: the longest mount point above it.
    std::optional<MountEntry> mount;
    for (const MountEntry& entry : reader.mounts()) {
        const QString& point = entry.mountPoint;
        // The added slash keeps /media/usb from claiming /media/usb2. The root has its own test
        // because "//" would match no ordinary path.
        const bool holds = point == QLatin1String("/") || drive.path == point || drive.path.startsWith(point + u'/');
        if (holds && (!mount || point.size() > mount->mountPoint.size()))
            mount = entry;
    }
    std::optional<BlockDeviceFacts> disk;
    // Only a /dev/ source names a block device, and the five characters cut off turn /dev/sdb1
    // into sdb1. Other sources leave the disk empty.
    if (mount && mount->source.startsWith(QLatin1String("/dev/")))
        disk = reader.blockDevice(mount->source.mid(5));
    // With no mount found, network is false and the disk empty, which leaves drive-harddisk as the
    // only name.
    const QIcon icon = themed(driveIconNames(mount && networkFileSystem(mount->fsType), disk));
    icons.emplace(drive.path, icon);
    return icon;
}

} // namespace tolvane::ui
