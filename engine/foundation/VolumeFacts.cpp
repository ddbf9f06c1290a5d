/*
 * Works out which mounted file system a path lies on and what disk is under it, from the mount
 * table, sysfs, udev's database and, last, the file system's own superblock. facts() runs the
 * whole chain: mountFor() picks the mount, its device number or source leads to a sysfs folder,
 * describe() reads the disk there, and the remaining steps fill in type, UUID, label and capacity.
 * A reader whose root is "/" is live and also asks the kernel and libudev about this machine; with
 * another root it looks for the same files below that folder. Neither the mount table nor the
 * device facts are cached, so each call reads them again.
 */
#include "foundation/VolumeFacts.h"

#include "foundation/PathText.h"
#include "foundation/SuperblockReads.h"

#include <QDir>
#include <QSet>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <libudev.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tolvane {

namespace {

// Small kernel and udev files; a limit keeps a damaged fixture or a strange
// procfs from eating memory.
std::optional<QByteArray> readSmallFile(const QString& path, qint64 limit = 16LL << 20)
{
    const QByteArray native = PathText::native(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        // Read to the end rather than by the file's stated size, because procfs files report a
        // size of 0.
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            // A failure midway drops the bytes already read, so no caller parses half a table as
            // if it were whole.
            return std::nullopt;
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
        // The limit is tested after the append: a longer file is cut, not refused, and the result
        // may pass the limit by up to one buffer of 16384 bytes.
        if (bytes.size() > limit)
            break;
    }
    ::close(fd);
    return bytes;
}

// A missing, unreadable or empty file gives an empty string, which callers take as "not known".
// Trimming removes the newline sysfs puts after a value.
QString readWord(const QString& path)
{
    const auto bytes = readSmallFile(path, 65536);
    return bytes ? QString::fromUtf8(bytes->trimmed()) : QString();
}

// Three answers: "1" is true, "0" is false, and anything else, a missing file included, is none,
// so an unknown flag is not mistaken for a false one.
std::optional<bool> readFlag(const QString& path)
{
    const QString word = readWord(path);
    if (word == u"1")
        return true;
    if (word == u"0")
        return false;
    return std::nullopt;
}

// lstat does not follow a final link, so a link whose target is gone still counts as existing.
bool exists(const QString& path)
{
    struct stat st;
    return ::lstat(PathText::native(path).constData(), &st) == 0;
}

// Matches whole components: "/mnt/a" covers "/mnt/a/x" but not "/mnt/ab". The root has its own
// case because adding a slash to "/" would give "//", which ordinary paths do not start with.
bool prefixes(const QString& mountPoint, const QString& path)
{
    if (mountPoint == u"/")
        return path.startsWith(QLatin1Char('/'));
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

// What the kernel says about a path, for finding its line in the mount table. mountID is none
// where the kernel does not report one; the device numbers then have to do.
struct PathIdentity {
    QString existing; // the deepest part of the path that exists
    std::optional<qint64> mountID;
    unsigned devMajor = 0;
    unsigned devMinor = 0;
};

// statx of the path, or of its deepest existing ancestor when the folder a
// run will create is not there yet.
std::optional<PathIdentity> identify(const QString& resolved)
{
    // Climbs one component after each failed statx: for "/media/card/new/run" with the last two
    // not yet created, the answer describes "/media/card". It gives up once the root itself, or an
    // empty path, has failed.
    QString probe = resolved;
    for (;;) {
        struct statx sx {};
        // AT_NO_AUTOMOUNT keeps the question from mounting something merely because it was asked
        // about.
        if (::statx(AT_FDCWD, PathText::native(probe).constData(), AT_NO_AUTOMOUNT,
                    STATX_BASIC_STATS | STATX_MNT_ID, &sx) == 0) {
            PathIdentity id;
            id.existing = probe;
            // The kernel sets this bit only when it filled in the mount ID; without the test, a 0
            // from an older kernel would pass for a real ID.
            if (sx.stx_mask & STATX_MNT_ID)
                id.mountID = qint64(sx.stx_mnt_id);
            id.devMajor = sx.stx_dev_major;
            id.devMinor = sx.stx_dev_minor;
            return id;
        }
        if (probe == u"/" || probe.isEmpty())
            return std::nullopt;
        probe = PathText::deletingLastComponent(probe);
    }
}

// None when the product does not fit a qint64, so a nonsensical size from a file system cannot
// turn into a small or negative capacity.
std::optional<qint64> product(quint64 count, quint64 size)
{
    quint64 bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes) || bytes > quint64(LLONG_MAX))
        return std::nullopt;
    return qint64(bytes);
}

// The order of the tests decides. A USB or SATA disk also has a "/host" folder in its path, as in
// "/usb2/2-1/2-1:1.0/host6/", so "scsi" must come last, for disks no earlier test claimed. NVMe
// comes before "virtual" because a multipath NVMe disk lives under "/devices/virtual/".
QString transportOf(const QString& sysPath, const QString& diskName)
{
    if (sysPath.contains(u"/usb"))
        return QStringLiteral("usb");
    if (sysPath.contains(u"/nvme") || diskName.startsWith(u"nvme"))
        return QStringLiteral("nvme");
    if (sysPath.contains(u"/mmc_host/") || diskName.startsWith(u"mmcblk"))
        return QStringLiteral("mmc");
    if (sysPath.contains(u"/ata"))
        return QStringLiteral("ata");
    if (sysPath.contains(u"/virtio"))
        return QStringLiteral("virtio");
    if (sysPath.contains(u"/devices/virtual/"))
        return QStringLiteral("virtual");
    if (sysPath.contains(u"/host"))
        return QStringLiteral("scsi");
    return {};
}

} // namespace

// Compares whole comma-separated options, so "errors=remount-ro" does not count as "ro". Either
// list is enough: a mount can be read-only over a writable file system, and the other way round.
bool MountEntry::readOnly() const
{
    const auto has = [](const QString& list) { return list.split(QLatin1Char(',')).contains(QStringLiteral("ro")); };
    return has(options) || has(superOptions);
}

// Falls back to the folder name, so a drive without a label mounted at "/media/CARD" is called
// "CARD". A file system without a label at "/" has no name.
std::optional<QString> VolumeFacts::volumeName() const
{
    if (label && !label->isEmpty())
        return label;
    if (!mount.mountPoint.isEmpty() && mount.mountPoint != u"/")
        return PathText::lastComponent(mount.mountPoint);
    return std::nullopt;
}

namespace {

// A rotational flag of 1 over USB or virtio is often just the kernel's default, so it gives none,
// while a 0 there is believed. Thus usb with 1 is unknown, usb with 0 is true, and ata with 1 is
// false. A virtual device gives none either way.
std::optional<bool> trustedSolidState(std::optional<bool> rotational, const QString& transport)
{
    if (!rotational || transport == u"virtual")
        return std::nullopt;
    if (*rotational && (transport == u"usb" || transport == u"virtio"))
        return std::nullopt;
    return !*rotational;
}

} // namespace

std::optional<bool> VolumeFacts::solidState() const
{
    return trustedSolidState(rotational, transport);
}

std::optional<bool> BlockDeviceFacts::solidState() const
{
    return trustedSolidState(rotational, transport);
}

// Brings the root to one form: "/fixture//" becomes "/fixture" and an empty root becomes "/".
// under() and describe() join and cut paths by this text, so it must not end in a slash unless it
// is "/" itself.
VolumeFactsReader::VolumeFactsReader(QString root) : root_(std::move(root))
{
    while (root_.size() > 1 && root_.endsWith(QLatin1Char('/')))
        root_.chop(1);
    if (root_.isEmpty())
        root_ = QStringLiteral("/");
    live_ = root_ == u"/";
    // sysfs paths are compared below the root once links are resolved, so
    // the root itself must be in resolved form too.
    if (!live_) {
        const QString canonical = QFileInfo(root_).canonicalFilePath();
        // canonicalFilePath() is empty for a folder that does not exist; the root then keeps the
        // text it was given, since an empty root would point the reader at this machine's own
        // files.
        if (!canonical.isEmpty())
            root_ = canonical;
    }
}

// Built on the first call, and only once even when several threads make that call together.
const VolumeFactsReader& VolumeFactsReader::system()
{
    static const VolumeFactsReader reader;
    return reader;
}

// Expects a path with a leading slash, since it is joined to the root without adding one.
QString VolumeFactsReader::under(const QString& absolute) const
{
    return live_ ? absolute : root_ + absolute;
}

// The mount table writes a space as \040, which gives (0<<6)|(4<<3)|0 = 32. The first digit may be
// 3 at most, because \377 is the largest value a byte holds. An incomplete escape is kept as it
// stands.
QString VolumeFactsReader::decodeOctalEscapes(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], d = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && d >= '0' && d <= '7') {
                out.append(char(((a - '0') << 6) | ((b - '0') << 3) | (d - '0')));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    // Turned into text only after all bytes are decoded, because one character may be spread over
    // several escapes.
    return PathText::fromNative(out);
}

// Undoes udev's encoding, where "\x20" stands for a space. It works on UTF-8 bytes, so "\xc3\xa9"
// joins into the one character é; a backslash that starts no valid escape is kept.
QString VolumeFactsReader::decodeHexEscapes(const QString& text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            bool ok = false;
            const int value = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(value));
                // Three here and one from the loop pass the four characters of the escape.
                i += 3;
                continue;
            }
        }
        out.append(in[i]);
    }
    return QString::fromUtf8(out);
}

// A malformed line is skipped and the rest are kept. Entries stay in the order of the table, which
// mountFor() needs to tell which of two mounts at one point is on top.
std::vector<MountEntry> VolumeFactsReader::parseMountInfo(const QByteArray& text)
{
    std::vector<MountEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(' ');
        // id parent maj:min root mountpoint options [optional…] - type source superoptions
        qsizetype dash = -1;
        // Six fixed fields are followed by any number of optional ones, so the separator has to be
        // searched for. Starting at index 6 keeps a "-" among the fixed fields, such as a root or
        // mount point, from being taken for it.
        for (qsizetype i = 6; i < fields.size(); ++i) {
            if (fields[i] == "-") {
                dash = i;
                break;
            }
        }
        // The type and the source must follow the separator; the super options may be absent and
        // then stay empty.
        if (dash < 0 || fields.size() < dash + 3)
            continue;
        MountEntry e;
        bool okID = false, okParent = false, okMajor = false, okMinor = false;
        e.mountID = fields[0].toLongLong(&okID);
        e.parentID = fields[1].toLongLong(&okParent);
        const QList<QByteArray> dev = fields[2].split(':');
        // The two flags start as false, so a device field that is not a pair fails the same test
        // below as one that is not a number.
        if (dev.size() == 2) {
            e.major = dev[0].toInt(&okMajor);
            e.minor = dev[1].toInt(&okMinor);
        }
        if (!okID || !okParent || !okMajor || !okMinor)
            continue;
        e.root = decodeOctalEscapes(fields[3]);
        e.mountPoint = decodeOctalEscapes(fields[4]);
        e.options = QString::fromUtf8(fields[5]);
        e.fsType = decodeOctalEscapes(fields[dash + 1]);
        e.source = decodeOctalEscapes(fields[dash + 2]);
        if (fields.size() > dash + 3)
            e.superOptions = QString::fromUtf8(fields[dash + 3]);
        if (!e.mountPoint.startsWith(QLatin1Char('/')))
            continue;
        entries.push_back(std::move(e));
    }
    return entries;
}

// A table that cannot be read looks the same as an empty one, and mountFor() answers none for
// both.
std::vector<MountEntry> VolumeFactsReader::mounts() const
{
    const auto text = readSmallFile(under(QStringLiteral("/proc/self/mountinfo")));
    if (!text)
        return {};
    return parseMountInfo(*text);
}

// FUSE file systems are matched by their full type, so one not listed here counts as local. A new
// network type must be added in the exact form the mount table shows.
bool VolumeFactsReader::isNetworkType(const QString& fsType)
{
    static const QSet<QString> network = {
        QStringLiteral("nfs"),       QStringLiteral("nfs4"),           QStringLiteral("cifs"),
        QStringLiteral("smb3"),      QStringLiteral("smbfs"),          QStringLiteral("fuse.sshfs"),
        QStringLiteral("sshfs"),     QStringLiteral("9p"),             QStringLiteral("ceph"),
        QStringLiteral("fuse.ceph"), QStringLiteral("glusterfs"),      QStringLiteral("fuse.glusterfs"),
        QStringLiteral("davfs"),     QStringLiteral("davfs2"),         QStringLiteral("fuse.davfs2"),
        QStringLiteral("afs"),       QStringLiteral("ncpfs"),          QStringLiteral("fuse.rclone"),
        QStringLiteral("fuse.s3fs"), QStringLiteral("lustre"),         QStringLiteral("fuse.gvfsd-fuse"),
    };
    return network.contains(fsType.toLower());
}

// For FAT the version picks the name: "vfat" with "FAT32" gives "MS-DOS (FAT32)", and an unknown
// version gives "MS-DOS (FAT)". A type missing from the table is shown as its own lower-case name.
QString VolumeFactsReader::formatName(const QString& fileSystem, const QString& version)
{
    const QString fs = fileSystem.toLower();
    if (fs == u"vfat" || fs == u"msdos" || fs == u"fat") {
        const QString v = version.toUpper();
        if (v == u"FAT32" || v == u"FAT16" || v == u"FAT12")
            return QStringLiteral("MS-DOS (%1)").arg(v);
        return QStringLiteral("MS-DOS (FAT)");
    }
    static const QHash<QString, QString> names = {
        {QStringLiteral("exfat"), QStringLiteral("ExFAT")},
        {QStringLiteral("ntfs"), QStringLiteral("Windows NT File System (NTFS)")},
        {QStringLiteral("ntfs3"), QStringLiteral("Windows NT File System (NTFS)")},
        {QStringLiteral("hfsplus"), QStringLiteral("Mac OS Extended")},
        {QStringLiteral("hfs"), QStringLiteral("Mac OS Standard")},
        {QStringLiteral("apfs"), QStringLiteral("APFS")},
        {QStringLiteral("ext2"), QStringLiteral("Linux ext2")},
        {QStringLiteral("ext3"), QStringLiteral("Linux ext3")},
        {QStringLiteral("ext4"), QStringLiteral("Linux ext4")},
        {QStringLiteral("xfs"), QStringLiteral("XFS")},
        {QStringLiteral("btrfs"), QStringLiteral("Btrfs")},
        {QStringLiteral("f2fs"), QStringLiteral("F2FS")},
        {QStringLiteral("zfs"), QStringLiteral("ZFS")},
        {QStringLiteral("tmpfs"), QStringLiteral("RAM disk (tmpfs)")},
        {QStringLiteral("iso9660"), QStringLiteral("ISO 9660")},
        {QStringLiteral("udf"), QStringLiteral("Universal Disk Format (UDF)")},
        {QStringLiteral("nfs"), QStringLiteral("NFS")},
        {QStringLiteral("nfs4"), QStringLiteral("NFS")},
        {QStringLiteral("cifs"), QStringLiteral("SMB")},
        {QStringLiteral("smb3"), QStringLiteral("SMB")},
        {QStringLiteral("smbfs"), QStringLiteral("SMB")},
        {QStringLiteral("fuse.sshfs"), QStringLiteral("SSHFS")},
        {QStringLiteral("9p"), QStringLiteral("Plan 9 (9P)")},
    };
    return names.value(fs, fs);
}

QHash<QString, QString> VolumeFactsReader::udevProperties(int major, int minor) const
{
    QHash<QString, QString> properties;
    if (live_) {
        // This machine: libudev, which reads the same database and knows
        // where this system keeps it.
        if (udev* context = udev_new()) {
            // The 'b' matters: block and character devices are numbered separately, and the same
            // pair may name one of each.
            if (udev_device* device = udev_device_new_from_devnum(context, 'b', makedev(unsigned(major), unsigned(minor)))) {
                for (udev_list_entry* e = udev_device_get_properties_list_entry(device); e; e = udev_list_entry_get_next(e)) {
                    const char* name = udev_list_entry_get_name(e);
                    const char* value = udev_list_entry_get_value(e);
                    // The names and values belong to the device object, so they are copied into
                    // the hash before it is released.
                    if (name && value)
                        properties.insert(QString::fromUtf8(name), QString::fromUtf8(value));
                }
                udev_device_unref(device);
            }
            udev_unref(context);
            // Returns even when udev knew nothing of the device; a live reader goes on to the file
            // below only when udev_new() itself fails.
            return properties;
        }
    }
    // A fixture machine: its database files under the root.
    const auto text = readSmallFile(under(QStringLiteral("/run/udev/data/b%1:%2").arg(major).arg(minor)), 1 << 20);
    if (!text)
        return properties;
    for (const QByteArray& line : text->split('\n')) {
        if (!line.startsWith("E:"))
            continue;
        const qsizetype eq = line.indexOf('=');
        // A key must have at least one character: in "E:=x" the sign is at 2 and the line is
        // skipped, in "E:ID_BUS=usb" it is at 8 and the key is the 6 characters from 2. Only the
        // first sign splits, so a value may contain others.
        if (eq < 3)
            continue;
        properties.insert(QString::fromUtf8(line.mid(2, eq - 2)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return properties;
}

// Empty when sysfs has no such device, as for the anonymous number 0:45 of a file system without a
// block device of its own; callers test for that.
QString VolumeFactsReader::sysBlockDir(int major, int minor) const
{
    const QString link = under(QStringLiteral("/sys/dev/block/%1:%2").arg(major).arg(minor));
    return QFileInfo(link).canonicalFilePath();
}

QString VolumeFactsReader::sysBlockDirByName(const QString& name) const
{
    // The name can come from the mount table or a caller, so it must be a single plain component
    // before it is joined to a path.
    if (!PathText::isSafeComponent(name))
        return {};
    return QFileInfo(under(QStringLiteral("/sys/class/block/") + name)).canonicalFilePath();
}

namespace {

// Walks from a block device's sysfs folder to its physical disk's folder.
QString diskFolder(QString dir)
{
    // Each round goes from a partition to its disk, then from a stacked device to what it is built
    // on: dm-0 leads to sda2, sda2 to sda, and sda has no slaves, so it is the answer. The bound
    // of 16 ends the walk if the links run in a circle.
    for (int depth = 0; depth < 16 && !dir.isEmpty(); ++depth) {
        if (exists(dir + QStringLiteral("/partition")))
            dir = PathText::deletingLastComponent(dir);
        QStringList slaves = QDir(dir + QStringLiteral("/slaves")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        if (slaves.isEmpty())
            return dir;
        // Several slaves (md mirrors, LVM across disks): the first in name
        // order stands for the set, so the answer is stable.
        std::sort(slaves.begin(), slaves.end());
        const QString next = QFileInfo(dir + QStringLiteral("/slaves/") + slaves.first()).canonicalFilePath();
        // A link that leads nowhere or back to the same folder ends the walk at the last folder
        // that was found.
        if (next.isEmpty() || next == dir)
            return dir;
        dir = next;
    }
    return dir;
}

} // namespace

// "sda1" gives "sda", and a mapped volume gives the disk under it. None when sysfs does not know
// the name.
std::optional<QString> VolumeFactsReader::wholeDiskName(const QString& deviceName) const
{
    const QString dir = sysBlockDirByName(deviceName);
    if (dir.isEmpty())
        return std::nullopt;
    const QString disk = diskFolder(dir);
    if (disk.isEmpty())
        return std::nullopt;
    return PathText::lastComponent(disk);
}

// Looks up backwards: in folders such as /dev/disk/by-uuid the link's name is the value wanted and
// its target is the device. Only the target's last component is compared, so the device node need
// not exist, as in a fixture. With several matches the first in name order is taken.
std::optional<QString> VolumeFactsReader::linkNameFor(const QString& folder, const QString& deviceName) const
{
    QDir dir(folder);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        const QFileInfo link(folder + QLatin1Char('/') + name);
        if (link.isSymLink() && PathText::lastComponent(link.symLinkTarget()) == deviceName)
            return decodeHexEscapes(name);
    }
    return std::nullopt;
}

std::optional<MountEntry> VolumeFactsReader::mountFor(const QString& path) const
{
    if (path.isEmpty())
        return std::nullopt;
    const std::vector<MountEntry> entries = mounts();
    if (entries.empty())
        return std::nullopt;

    // A relative path is taken from the current folder on the live machine, and from "/" on a
    // fixture, where this process has no current folder.
    QString absolute = path;
    if (!absolute.startsWith(QLatin1Char('/')))
        absolute = live_ ? QFileInfo(path).absoluteFilePath() : QLatin1Char('/') + path;
    // Links are followed only on the live machine; a fixture's path is handled as text, because
    // looking it up here would follow this machine's links instead.
    const QString resolved = live_ ? PathText::resolvingSymlinks(absolute) : PathText::standardized(absolute);

    std::optional<PathIdentity> identity;
    if (live_)
        identity = identify(resolved);

    // Of the accepted mounts that cover the path, the one with the longest mount point wins: for
    // "/media/card/DCIM", "/media/card" beats "/". Using >= rather than > lets the later of two at
    // the same point win.
    const auto pick = [&](auto&& accept) -> const MountEntry* {
        const MountEntry* best = nullptr;
        for (const MountEntry& e : entries) {
            if (!prefixes(e.mountPoint, resolved) || !accept(e))
                continue;
            // Later lines sit on top of earlier ones at the same point.
            if (!best || e.mountPoint.size() >= best->mountPoint.size())
                best = &e;
        }
        return best;
    };

    if (identity) {
        // From the most exact match to the loosest: the mount ID, then the device number, then the
        // mount point alone. The last is needed where statx shows another device number than the
        // mount table, as btrfs subvolumes do, and for fixtures, which have no identity at all.
        if (identity->mountID) {
            if (const auto* e = pick([&](const MountEntry& m) { return m.mountID == *identity->mountID; }))
                return *e;
        }
        if (const auto* e = pick([&](const MountEntry& m) {
                return unsigned(m.major) == identity->devMajor && unsigned(m.minor) == identity->devMinor;
            }))
            return *e;
    }
    if (const auto* e = pick([](const MountEntry&) { return true; }))
        return *e;
    return std::nullopt;
}

// Fills deviceProps for the caller as well, because facts() takes the file system's type, UUID and
// label from the same udev entry. The fallback numbers serve only when sysfs gives none for the
// device.
BlockDeviceFacts VolumeFactsReader::describe(const QString& deviceDir, int fallbackMajor, int fallbackMinor,
                                             QHash<QString, QString>& deviceProps) const
{
    BlockDeviceFacts f;
    f.deviceName = PathText::lastComponent(deviceDir);
    const QString diskDir = diskFolder(deviceDir);
    f.wholeDisk = PathText::lastComponent(diskDir);
    // The root is cut off so that transportOf() sees only the machine's own path; a fixture kept
    // in a folder such as "/usb-tests" would otherwise make every disk a USB one.
    f.diskSysPath = live_ ? diskDir : diskDir.mid(root_.size());

    const auto numbers = [](const QString& dir) -> std::optional<std::pair<int, int>> {
        const QStringList parts = readWord(dir + QStringLiteral("/dev")).split(QLatin1Char(':'));
        bool okA = false, okB = false;
        if (parts.size() == 2) {
            const int a = parts[0].toInt(&okA), b = parts[1].toInt(&okB);
            if (okA && okB)
                return std::pair{a, b};
        }
        return std::nullopt;
    };
    // The number in sysfs comes first because the mount's may be anonymous: for btrfs it can be
    // 0:45 while the device itself is 8:1, and udev files its entry under the latter.
    if (const auto dev = numbers(deviceDir))
        deviceProps = udevProperties(dev->first, dev->second);
    else
        deviceProps = udevProperties(fallbackMajor, fallbackMinor);
    QHash<QString, QString> diskProps;
    // Partition and disk have separate udev entries: the file system is described in the first,
    // the model, vendor and revision are taken from the second.
    if (const auto disk = numbers(diskDir))
        diskProps = udevProperties(disk->first, disk->second);

    // Read from the disk's folder, since a partition's folder holds neither of these files.
    f.removable = readFlag(diskDir + QStringLiteral("/removable"));
    f.rotational = readFlag(diskDir + QStringLiteral("/queue/rotational"));
    f.transport = transportOf(f.diskSysPath, f.wholeDisk);
    f.bus = diskProps.value(QStringLiteral("ID_BUS"), deviceProps.value(QStringLiteral("ID_BUS")));
    // Only when the sysfs path told nothing; the path is preferred because udev's bus may name the
    // protocol, such as "ata", for a disk attached over USB.
    if (f.transport.isEmpty() && !f.bus.isEmpty())
        f.transport = f.bus.toLower();

    const QString cardType = readWord(diskDir + QStringLiteral("/device/type"));
    const bool mmcCard = f.transport == u"mmc" && (cardType == u"SD" || cardType == u"MMC");
    // Either entry may carry the mark. It is what identifies a card in a USB reader, where the
    // disk is not on the mmc transport.
    const auto flag = [&](const char* key) {
        const QString k = QString::fromLatin1(key);
        return diskProps.value(k) == u"1" || deviceProps.value(k) == u"1";
    };
    f.sdCard = mmcCard || flag("ID_DRIVE_FLASH_SD") || flag("ID_DRIVE_MEDIA_FLASH_SD");

    f.model = readWord(diskDir + (f.transport == u"mmc" ? QStringLiteral("/device/name") : QStringLiteral("/device/model")));
    if (f.model.isEmpty()) {
        // The encoded form keeps the spaces that ID_MODEL replaces with underscores, so it is
        // preferred, and trimmed because the raw field is padded.
        const QString encoded = diskProps.value(QStringLiteral("ID_MODEL_ENC"));
        f.model = encoded.isEmpty() ? diskProps.value(QStringLiteral("ID_MODEL")) : decodeHexEscapes(encoded).trimmed();
    }
    f.vendor = readWord(diskDir + QStringLiteral("/device/vendor"));
    if (f.vendor.isEmpty())
        f.vendor = diskProps.value(QStringLiteral("ID_VENDOR"));
    // SCSI and USB disks name it rev, NVMe firmware_rev, SD cards fwrev.
    for (const char* file : {"/device/rev", "/device/firmware_rev", "/device/fwrev"}) {
        f.revision = readWord(diskDir + QString::fromLatin1(file));
        if (!f.revision.isEmpty())
            break;
    }
    if (f.revision.isEmpty())
        f.revision = diskProps.value(QStringLiteral("ID_REVISION"));
    return f;
}

// Passes 0:0 as the fallback, which no block device has, so without a number in sysfs the udev
// properties stay empty. They are not returned here in any case.
std::optional<BlockDeviceFacts> VolumeFactsReader::blockDevice(const QString& deviceName) const
{
    const QString dir = sysBlockDirByName(deviceName);
    if (dir.isEmpty())
        return std::nullopt;
    QHash<QString, QString> deviceProps;
    return describe(dir, 0, 0, deviceProps);
}

std::optional<VolumeFacts> VolumeFactsReader::facts(const QString& path) const
{
    const auto mount = mountFor(path);
    if (!mount)
        return std::nullopt;

    VolumeFacts f;
    f.mount = *mount;
    f.isNetwork = isNetworkType(mount->fsType);

    // The block device: by the mount's device number, else by the source's
    // device name (btrfs and a few others show an anonymous number).
    QString deviceDir;
    // Major 0 marks an anonymous number, which has no block device behind it in sysfs.
    if (mount->major != 0)
        deviceDir = sysBlockDir(mount->major, mount->minor);
    // Whether the device found holds the file system: the mount's own device
    // number names it, or the source of a file system that shows an
    // anonymous number for the device it sits on (btrfs, a driver program's
    // device). Any other mount's source is only a word ("tmpfs /dev/sdb"
    // mounts fine): the device it names is never read for it.
    bool deviceHoldsIt = !deviceDir.isEmpty();
    if (deviceDir.isEmpty() && mount->source.startsWith(u"/dev/")) {
        const QString type = mount->fsType.toLower();
        deviceHoldsIt = mount->major == 0
            && (type == u"btrfs" || type == u"bcachefs" || type == u"fuse" || type.startsWith(u"fuse."));
        QString name = PathText::lastComponent(mount->source);
        // The source may itself be a link, as "/dev/mapper/vg-root" is to "/dev/dm-0", and sysfs
        // knows only the kernel's name, "dm-0". Where the node is missing, the last component of
        // the source is tried as it stands.
        const QString node = QFileInfo(under(mount->source)).canonicalFilePath();
        if (!node.isEmpty())
            name = PathText::lastComponent(node);
        deviceDir = sysBlockDirByName(name);
        // Without that link, the device is found by the name each dm device states in its dm/name
        // file.
        if (deviceDir.isEmpty() && mount->source.startsWith(u"/dev/mapper/")) {
            const QString wanted = PathText::lastComponent(mount->source);
            const QString classDir = under(QStringLiteral("/sys/class/block"));
            for (const QString& dm : QDir(classDir).entryList({QStringLiteral("dm-*")}, QDir::AllEntries | QDir::System)) {
                if (readWord(classDir + QLatin1Char('/') + dm + QStringLiteral("/dm/name")) == wanted) {
                    deviceDir = sysBlockDirByName(dm);
                    break;
                }
            }
        }
    }

    QHash<QString, QString> deviceProps;
    if (!deviceDir.isEmpty()) {
        const BlockDeviceFacts device = describe(deviceDir, mount->major, mount->minor, deviceProps);
        f.deviceName = device.deviceName;
        f.wholeDisk = device.wholeDisk;
        f.removable = device.removable;
        f.rotational = device.rotational;
        f.transport = device.transport;
        f.bus = device.bus;
        f.sdCard = device.sdCard;
        f.model = device.model;
        f.vendor = device.vendor;
        f.revision = device.revision;
    }

    // Without a device manager's database (a container, a minimal system)
    // the file system's own superblock tells what the database would, where
    // the device can be read; it is read once, and only for what is missing,
    // of the one device that holds this file system. The read waits on the
    // device within a bound (SuperblockReads): a device that does not answer
    // leaves what only it could tell unknown, and says so.
    std::optional<Superblock> superblock;
    // Asks the device at most once per call of facts(): an empty result is stored first, so a read
    // that is not allowed or tells nothing is not tried again by the next field. On a fixture it
    // stays empty and no device is touched.
    const auto ownSuperblock = [&]() -> const Superblock& {
        if (!superblock) {
            superblock = Superblock{};
            if (live_ && deviceHoldsIt && !f.deviceName.isEmpty()) {
                const SuperblockReads::Look look = SuperblockReads::machine().read(QStringLiteral("/dev/") + f.deviceName);
                superblock = look.superblock;
                f.notAnswering = !look.answered;
            }
        }
        return *superblock;
    };

    // File system, its version, UUID and label.
    f.fileSystem = mount->fsType.toLower();
    const QString udevType = deviceProps.value(QStringLiteral("ID_FS_TYPE")).toLower();
    // Only "fuseblk" is replaced; any other type in the mount table is kept even if udev names a
    // different one.
    if (f.fileSystem == u"fuseblk" && !udevType.isEmpty())
        f.fileSystem = udevType;
    // A file system served by a driver program names only "fuseblk" in the
    // mount table.
    if (f.fileSystem == u"fuseblk")
        if (const auto& type = ownSuperblock().type)
            f.fileSystem = type->toLower();
    // The NTFS drivers are folded into one name before formatName() is asked, so one drive reads
    // the same whichever of them mounted it.
    if (f.fileSystem == u"ntfs3" || f.fileSystem == u"ntfs-3g")
        f.fileSystem = QStringLiteral("ntfs");
    f.fileSystemVersion = deviceProps.value(QStringLiteral("ID_FS_VERSION"));
    f.formatName = formatName(f.fileSystem, f.fileSystemVersion);

    if (const QString uuid = deviceProps.value(QStringLiteral("ID_FS_UUID")); !uuid.isEmpty())
        f.uuid = uuid;
    else if (!f.deviceName.isEmpty())
        f.uuid = linkNameFor(under(QStringLiteral("/dev/disk/by-uuid")), f.deviceName);
    // Reached when neither udev nor the by-uuid links knew it. The value stays none if the
    // superblock cannot tell either.
    if (!f.uuid)
        f.uuid = ownSuperblock().uuid;
    // The label names the drive wherever it is mounted: the system mounts a
    // drive at another folder ("SHUTTLE_B2") when its own is taken.
    if (const QString enc = deviceProps.value(QStringLiteral("ID_FS_LABEL_ENC")); !enc.isEmpty())
        f.label = decodeHexEscapes(enc);
    else if (const QString plain = deviceProps.value(QStringLiteral("ID_FS_LABEL")); !plain.isEmpty())
        f.label = plain;
    else if (!f.deviceName.isEmpty())
        f.label = linkNameFor(under(QStringLiteral("/dev/disk/by-label")), f.deviceName);
    // A database that describes the file system and names no label says it
    // has none; without its word the superblock is asked.
    if (!f.label && deviceProps.value(QStringLiteral("ID_FS_TYPE")).isEmpty())
        f.label = ownSuperblock().label;

    // Capacity of a live volume.
    if (live_) {
        QString absolute = path.startsWith(QLatin1Char('/')) ? path : QFileInfo(path).absoluteFilePath();
        // Uses the deepest existing folder, so the space for a destination still to be created is
        // that of the volume it will land on.
        if (const auto id = identify(PathText::resolvingSymlinks(absolute))) {
            struct statvfs sv {};
            if (::statvfs(PathText::native(id->existing).constData(), &sv) == 0) {
                // Both counts are in units of f_frsize, not f_bsize: 1000 blocks of 4096 bytes
                // give 4096000. f_bavail leaves out the blocks reserved for root, so it is the
                // space an ordinary user can fill.
                f.totalBytes = product(sv.f_blocks, sv.f_frsize);
                f.freeBytes = product(sv.f_bavail, sv.f_frsize);
            }
        }
    }
    return f;
}

} // namespace tolvane
