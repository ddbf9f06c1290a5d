#include "foundation/DriveIdentity.h"

#include "foundation/PathText.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tolvane {

namespace {

struct Looked {
    DriveIdentity id;
    bool folder = false;
};

// Asks for the mount's id that is never used again (kernels from 6.8); it
// comes back in place of the reusable one, so both are asked apart.
constexpr unsigned mountIdUnique = 0x00004000U;

std::optional<Looked> look(int dirfd, const char* path, int flags)
{
    struct statx sx {};
    if (::statx(dirfd, path, flags, STATX_MNT_ID | STATX_BASIC_STATS, &sx) != 0)
        return std::nullopt;
    Looked out;
    out.id.device = (quint64(sx.stx_dev_major) << 32) | quint64(sx.stx_dev_minor);
    // Kernels before 5.8 leave the mount id out; the device number still helps.
    out.id.mountId = (sx.stx_mask & STATX_MNT_ID) ? quint64(sx.stx_mnt_id) : 0;
    out.folder = S_ISDIR(sx.stx_mode);
    struct statx unique {};
    if (::statx(dirfd, path, flags, mountIdUnique, &unique) == 0 && (unique.stx_mask & mountIdUnique))
        out.id.uniqueMount = quint64(unique.stx_mnt_id);
    return out;
}

} // namespace

std::optional<DriveIdentity> DriveIdentity::of(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const auto seen = look(AT_FDCWD, PathText::native(path).constData(), 0);
    return seen ? std::optional(seen->id) : std::nullopt;
}

std::optional<DriveIdentity> DriveIdentity::ofDescriptor(int fd)
{
    const auto seen = look(fd, "", AT_EMPTY_PATH);
    return seen ? std::optional(seen->id) : std::nullopt;
}

std::optional<DriveIdentity> DriveIdentity::ofFolder(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const auto seen = look(AT_FDCWD, PathText::native(path).constData(), 0);
    return seen && seen->folder ? std::optional(seen->id) : std::nullopt;
}

std::optional<DriveIdentity> DriveIdentity::systemRoot()
{
    return ofFolder(QStringLiteral("/"));
}

bool DriveIdentity::onSystemRoot(const QString& folder)
{
    // The device names the file system; a mount of it elsewhere has a mount
    // id of its own but the same device.
    const auto here = ofFolder(folder);
    const auto root = systemRoot();
    return here && root && here->device == root->device;
}

} // namespace tolvane
