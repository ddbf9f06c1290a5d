/*
 * Words the result of a destination test and measures the drive behind a path. The verdict methods
 * all switch on the same case, with text filling in the format name or the reason where a sentence
 * needs one. The space figures come from statvfs, through one helper that returns none on failure,
 * and are kept within a signed 64-bit range. The disk keys come from the volume facts reader
 * instead, and let callers compare whether two paths lead to the same disk.
 */
#include "foundation/DriveCheck.h"

#include "foundation/PathText.h"
#include "foundation/VolumeFacts.h"

#include <QHashFunctions>

#include <climits>
#include <sys/statvfs.h>

namespace tolvane {

QString DriveVerdict::headline() const
{
    switch (kase) {
    case Case::ok: return {};
    case Case::windowsFormatted:
    case Case::permissionDenied:
    case Case::unknownFailure: return QStringLiteral("CAN'T WRITE TO THIS DRIVE");
    case Case::readOnlyVolume: return QStringLiteral("CAN'T WRITE — DRIVE IS LOCKED");
    case Case::fatFamily: return QStringLiteral("OLDER FORMAT — WORTH KNOWING");
    case Case::missing: return QStringLiteral("THAT DRIVE ISN'T THERE");
    case Case::notAnswering: return QStringLiteral("THAT DRIVE ISN'T ANSWERING");
    }
    return {};
}

QString DriveVerdict::detail() const
{
    switch (kase) {
    case Case::ok: return {};
    // A Windows drive is written here only through a driver of its own, and a
    // refused write on one is best met with a drive in the system's own format.
    case Case::windowsFormatted: return QStringLiteral("Windows format (") + text + QStringLiteral(") — try an ext4-formatted drive.");
    case Case::readOnlyVolume: return QStringLiteral("The volume is mounted read-only — check for a lock switch.");
    case Case::permissionDenied: return QStringLiteral("Check this drive's permissions.");
    case Case::fatFamily:
        // exFAT has no 4 GB file limit, so it gets its own sentence; other names in this case,
        // such as FAT32, get the limit.
        if (text == u"exFAT")
            return QStringLiteral("exFAT — no journal, less power-loss tolerant.");
        return text + QStringLiteral(" — 4 GB file limit, less power-loss tolerant.");
    case Case::missing: return QStringLiteral("Not mounted — reconnect it and drop it again.");
    case Case::unknownFailure: return QStringLiteral("The drive refused a test write — ") + text;
    case Case::notAnswering: return QStringLiteral("It stopped answering its reads — check its cable, then drop it again.");
    }
    return {};
}

bool DriveVerdict::blocksRun() const
{
    // An older format is only a warning and lets the run go on; every case but these two stops it.
    // faultWord follows this rule, so a FAT drive has a headline but no fault word.
    return kase != Case::ok && kase != Case::fatFamily;
}

QString DriveVerdict::faultWord() const
{
    return blocksRun() ? headline() : QString();
}

size_t qHash(const DriveVerdict& verdict, size_t seed)
{
    return qHashMulti(seed, int(verdict.kase), verdict.text);
}

} // namespace tolvane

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
    // f_bavail counts the blocks an ordinary user may fill, without those reserved for root, in
    // units of f_frsize and not f_bsize. 1,000,000 blocks of 4096 bytes give 4,096,000,000 bytes.
    // A product too large for qint64 gives none, not a wrapped figure.
    const quint64 blocks = std::min<quint64>(sv->f_bavail, quint64(LLONG_MAX));
    quint64 bytes = 0;
    if (__builtin_mul_overflow(blocks, quint64(sv->f_frsize), &bytes) || bytes > quint64(LLONG_MAX))
        return std::nullopt;
    return qint64(bytes);
}

qint64 largestPositive(std::optional<qint64> importantUsage, std::optional<qint64> available,
                       std::optional<qint64> statfs)
{
    // Starting at 0 passes over missing, zero and negative figures alike: none, -1 and 500 give
    // 500, and three missing ones give 0.
    qint64 best = 0;
    for (const auto& figure : {importantUsage, available, statfs}) {
        if (figure && *figure > best)
            best = *figure;
    }
    return best;
}

qint64 available(const QString& path)
{
    // Only the statvfs figure is supplied here. A path that cannot be read therefore gives 0, the
    // same answer as a full drive.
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
    // Sizes are rounded up to whole blocks only above 4096 bytes; with smaller or unknown blocks
    // the result is the plain sum.
    const bool round = blockSize && *blockSize > 4096;
    qint64 total = 0;
    for (qint64 size : sizes) {
        if (size <= 0)
            continue;
        qint64 used = size;
        if (round) {
            // Dividing first avoids the overflow that adding to size before the division could
            // cause. With 131072-byte blocks, a file of 1 byte takes 1 block and one of 200000
            // takes 2, together 393216 bytes.
            const qint64 blocks = size / *blockSize + (size % *blockSize != 0 ? 1 : 0);
            if (__builtin_mul_overflow(blocks, *blockSize, &used))
                return LLONG_MAX;
        }
        // A sum past the range stays at the largest value, so it reads as too big for a drive and
        // never wraps to a small or negative size.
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
    // The order matters: the whole disk comes first, so partitions whose facts name the same disk
    // share one key. Without it the device itself is used, "/dev/sdb1" giving "disk:sdb1" when no
    // device name is known. Network sources and then the mount number follow, and the prefixes
    // keep the kinds from matching each other.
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
