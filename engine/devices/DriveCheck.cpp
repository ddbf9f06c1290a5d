#include "devices/DriveCheck.h"

#include "copy/ErrnoWords.h"
#include "foundation/PathText.h"
#include "foundation/UuidText.h"
#include "foundation/VolumeFacts.h"

#include <QSet>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tolvane::DriveCheck {

namespace {

bool isFolder(const QString& path)
{
    struct stat st {};
    return ::stat(PathText::native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The platform's atomic write of one byte: a hidden temporary, flushed, then
// renamed onto the probe's name without replacing anything. Both names are
// removed afterwards whatever happened. 0, or the errno of the first failure.
int writeProbe(const QString& folder)
{
    const int dir = ::open(PathText::native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno;
    const QByteArray name = PathText::native(QString::fromLatin1(probePrefix) + newUuidText());
    const QByteArray temporary = name + ".part";
    int failure = 0;
    const int fd = ::openat(dir, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        failure = errno;
    } else {
        const char byte = 0x4D;
        ssize_t wrote;
        do {
            wrote = ::write(fd, &byte, 1);
        } while (wrote < 0 && errno == EINTR);
        if (wrote != 1)
            failure = wrote < 0 ? errno : EIO;
        else if (::fdatasync(fd) != 0)
            failure = errno;
        if (::close(fd) != 0 && failure == 0 && errno != EINTR)
            failure = errno;
        if (failure == 0 && ::renameat2(dir, temporary.constData(), dir, name.constData(), RENAME_NOREPLACE) != 0) {
            // File systems without the no-replace flag: the name is fresh.
            if (errno == EINVAL || errno == ENOSYS) {
                if (::renameat(dir, temporary.constData(), dir, name.constData()) != 0)
                    failure = errno;
            } else {
                failure = errno;
            }
        }
        ::unlinkat(dir, temporary.constData(), 0);
        ::unlinkat(dir, name.constData(), 0);
    }
    ::close(dir);
    return failure;
}

} // namespace

std::optional<SeatedVolume> seatedVolume(const QString& folder, const VolumeFactsReader& reader)
{
    const auto facts = reader.facts(folder);
    if (!facts)
        return std::nullopt;
    return SeatedVolume{facts->mount.mountPoint, facts->mount.source, facts->uuid};
}

std::optional<SeatedVolume> seatedVolume(const QString& folder)
{
    return seatedVolume(folder, VolumeFactsReader::system());
}

std::optional<SeatedVolume> mountedWithUUID(const QString& uuid, const VolumeFactsReader& reader)
{
    if (uuid.isEmpty())
        return std::nullopt;
    // Each file system is looked at once, at its first whole mount: the same
    // device mounted at several folders is read once, and a device that does
    // not answer is passed over for the others (it cannot be told to be the
    // drive, so nothing is filed on it).
    QSet<QString> looked;
    for (const MountEntry& mount : reader.mounts()) {
        // A folder of a file system mounted again elsewhere is not its root.
        if (mount.root != u"/" || mount.mountPoint == u"/")
            continue;
        // Only block devices carry a file system's UUID.
        if (!mount.source.startsWith(u'/'))
            continue;
        const auto deviceOf = [](const MountEntry& m) {
            return QStringLiteral("%1:%2 %3").arg(m.major).arg(m.minor).arg(m.source);
        };
        if (looked.contains(deviceOf(mount)))
            continue;
        const auto facts = reader.facts(mount.mountPoint);
        if (!facts || facts->mount.mountPoint != mount.mountPoint)
            continue;
        // The file system read is the one on top at that folder.
        looked.insert(deviceOf(facts->mount));
        if (!facts->notAnswering && facts->uuid && facts->uuid->compare(uuid, Qt::CaseInsensitive) == 0)
            return SeatedVolume{facts->mount.mountPoint, facts->mount.source, facts->uuid};
    }
    return std::nullopt;
}

std::optional<SeatedVolume> mountedWithUUID(const QString& uuid)
{
    return mountedWithUUID(uuid, VolumeFactsReader::system());
}

bool isSameVolume(const SeatedVolume& seated, const VolumeFacts& now)
{
    if (now.mount.mountPoint != seated.mountPoint)
        return false;
    if (seated.uuid)
        return now.uuid && now.uuid->compare(*seated.uuid, Qt::CaseInsensitive) == 0;
    return now.mount.source == seated.source;
}

bool isPermissionError(int code)
{
    return code == EACCES || code == EPERM;
}

VolumeInfo volumeInfo(const QString& folder)
{
    VolumeInfo info;
    if (const auto facts = VolumeFactsReader::system().facts(folder)) {
        info.format = facts->fileSystem;
        info.isReadOnly = facts->readOnly();
    }
    struct statvfs sv {};
    if (::statvfs(PathText::native(folder).constData(), &sv) == 0) {
        if (sv.f_flag & ST_RDONLY)
            info.isReadOnly = true;
        quint64 total = 0;
        if (!__builtin_mul_overflow(quint64(sv.f_blocks), quint64(sv.f_frsize), &total) && total <= quint64(LLONG_MAX))
            info.totalGB = double(total) / 1e9;
    }
    info.freeGB = double(FreeSpace::largestPositive(std::nullopt, std::nullopt, FreeSpace::statfsAvailable(folder))) / 1e9;
    return info;
}

DriveVerdict refusedWrite(const VolumeInfo& info, int code)
{
    if (info.format && *info.format == u"ntfs")
        return DriveVerdict::windowsFormatted(info.format->toUpper());
    // A volume the kernel turned read-only (after an error, or a card's lock
    // switch) answers EROFS even where the mount options still say rw.
    if (info.isReadOnly || code == EROFS)
        return DriveVerdict::readOnlyVolume();
    if (isPermissionError(code))
        return DriveVerdict::permissionDenied();
    return DriveVerdict::unknownFailure(errnoWords(code));
}

DriveVerdict acceptedWrite(const VolumeInfo& info)
{
    if (!info.format)
        return DriveVerdict::ok();
    if (*info.format == u"exfat")
        return DriveVerdict::fatFamily(QStringLiteral("exFAT"));
    if (*info.format == u"msdos" || *info.format == u"fat32" || *info.format == u"vfat")
        return DriveVerdict::fatFamily(QStringLiteral("FAT32/MS-DOS"));
    return DriveVerdict::ok();
}

DriveVerdict probe(const QString& folder, const std::optional<SeatedVolume>& seated)
{
    if (!isFolder(folder))
        return DriveVerdict::missing();
    if (seated) {
        const auto facts = VolumeFactsReader::system().facts(folder);
        if (!facts || !isSameVolume(*seated, *facts))
            return DriveVerdict::missing();
    }
    const VolumeInfo info = volumeInfo(folder);
    const int failure = writeProbe(folder);
    return failure != 0 ? refusedWrite(info, failure) : acceptedWrite(info);
}

DriveVerdict check(const QString& folder, const std::optional<QString>& relativePath,
                   const std::optional<SeatedVolume>& seated)
{
    QString target = folder;
    if (relativePath) {
        for (const QString& name : relativePath->split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            // The planner never makes these; they could only lead elsewhere.
            if (name == u"." || name == u"..")
                continue;
            const QString next = PathText::appending(target, name);
            struct stat st {};
            if (::lstat(PathText::native(next).constData(), &st) != 0)
                break;
            if (!S_ISDIR(st.st_mode))
                return DriveVerdict::unknownFailure(QLatin1Char('"') + name + QStringLiteral("\" already exists there as a file — the run needs a folder by that name"));
            target = next;
        }
    }
    return probe(target, seated);
}

} // namespace tolvane::DriveCheck
