#include "foundation/DriveCheck.h"

#include "foundation/PathText.h"
#include "foundation/VolumeFacts.h"

#include <climits>
#include <sys/statvfs.h>

namespace tolvane::DriveCheck {

namespace {

std::optional<struct statvfs> statvfsOf(const QString& path)
{
    struct statvfs sv {};
    if (path.isEmpty() || ::statvfs(PathText::native(path).constData(), &sv) != 0)
        return std::nullopt;
    return sv;
}

} // namespace

namespace FreeSpace {

std::optional<qint64> statfsAvailable(const QString& path)
{
    const auto sv = statvfsOf(path);
    if (!sv)
        return std::nullopt;
    const quint64 blocks = std::min<quint64>(sv->f_bavail, quint64(LLONG_MAX));
    quint64 bytes = 0;
    if (__builtin_mul_overflow(blocks, quint64(sv->f_frsize), &bytes) || bytes > quint64(LLONG_MAX))
        return std::nullopt;
    return qint64(bytes);
}

qint64 largestPositive(std::optional<qint64> importantUsage, std::optional<qint64> available,
                       std::optional<qint64> statfs)
{
    qint64 best = 0;
    for (const auto& figure : {importantUsage, available, statfs}) {
        if (figure && *figure > best)
            best = *figure;
    }
    return best;
}

qint64 available(const QString& path)
{
    return largestPositive(std::nullopt, std::nullopt, statfsAvailable(path));
}

} // namespace FreeSpace

qint64 freeBytes(const QString& path)
{
    return FreeSpace::available(path);
}

std::optional<qint64> blockSize(const QString& path)
{
    const auto sv = statvfsOf(path);
    if (!sv || sv->f_bsize > quint64(LLONG_MAX))
        return std::nullopt;
    return qint64(sv->f_bsize);
}

qint64 bytesOnDisk(const std::vector<qint64>& sizes, std::optional<qint64> blockSize)
{
    const bool round = blockSize && *blockSize > 4096;
    qint64 total = 0;
    for (qint64 size : sizes) {
        if (size <= 0)
            continue;
        qint64 used = size;
        if (round) {
            const qint64 blocks = size / *blockSize + (size % *blockSize != 0 ? 1 : 0);
            if (__builtin_mul_overflow(blocks, *blockSize, &used))
                return LLONG_MAX;
        }
        if (__builtin_add_overflow(total, used, &total))
            return LLONG_MAX;
    }
    return total;
}

std::optional<QString> diskKey(const QString& path, const VolumeFactsReader& reader)
{
    const auto facts = reader.facts(path);
    if (!facts || facts->mount.source.isEmpty())
        return std::nullopt;
    const QString& source = facts->mount.source;
    if (!facts->wholeDisk.isEmpty())
        return QStringLiteral("disk:") + facts->wholeDisk;
    if (source.startsWith(u"/dev/"))
        return QStringLiteral("disk:") + (facts->deviceName.isEmpty() ? source.mid(5) : facts->deviceName);
    if (facts->isNetwork)
        return QStringLiteral("net:") + source;
    return QStringLiteral("fs:%1").arg(facts->mount.mountID);
}

std::optional<QString> diskKey(const QString& path)
{
    return diskKey(path, VolumeFactsReader::system());
}

std::optional<QString> wholeDiskName(const QString& deviceName)
{
    return VolumeFactsReader::system().wholeDiskName(deviceName);
}

} // namespace tolvane::DriveCheck
