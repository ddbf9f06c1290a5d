/*
 * Checks how a drive is judged fit to receive a delivery, from the wording of a verdict to probes
 * of real mounts. The first cases feed DriveVerdict and the judging functions of DriveCheck with
 * fixed formats, error codes and volume identities. The next ones run check() on temporary
 * folders, where it must answer without leaving anything behind. The live cases use ScratchVolume
 * to pull, move, lock and fill a real ext4 volume, and skip where root, mkfs.ext4 or a loop device
 * is lacking. A seated volume taken while the drive is mounted is what later tells the drive from
 * the bare folder it leaves.
 */
#include "devices/DriveCheck.h"
#include "foundation/VolumeFacts.h"

#include "DevicesTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvane;
using tolvane::testing::isRoot;
using tolvane::testing::say;
using tolvane::testing::ScratchVolume;
using Case = DriveVerdict::Case;

namespace {

// There is no default branch, so a compiler that warns about unhandled enumerators points here
// when a case is added. The name is only for the log.
QString caseName(Case kase)
{
    switch (kase) {
    case Case::ok: return QStringLiteral("ok");
    case Case::windowsFormatted: return QStringLiteral("windowsFormatted");
    case Case::readOnlyVolume: return QStringLiteral("readOnlyVolume");
    case Case::permissionDenied: return QStringLiteral("permissionDenied");
    case Case::fatFamily: return QStringLiteral("fatFamily");
    case Case::missing: return QStringLiteral("missing");
    case Case::unknownFailure: return QStringLiteral("unknownFailure");
    case Case::notAnswering: return QStringLiteral("notAnswering");
    }
    return {};
}

void report(const QString& what, const DriveVerdict& v)
{
    say(QStringLiteral("%1 → %2 | %3 | %4").arg(what, caseName(v.kase), v.headline(), v.detail()));
}

// Hidden and system entries are listed too, so a leftover probe shows up even under a dotted name.
// QDir sorts by name unless told otherwise, which lets callers compare with a fixed list.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

TEST(DriveVerdict, Words)
{
    struct Row {
        DriveVerdict verdict;
        const char* headline;
        const char* detail;
        bool blocks;
    };
    // Only ok and fatFamily let a run go ahead. The detail of fatFamily depends on the format it
    // carries: the 4 GB file limit is mentioned for FAT32/MS-DOS but not for exFAT.
    const Row rows[] = {
        {DriveVerdict::ok(), "", "", false},
        {DriveVerdict::windowsFormatted(QStringLiteral("NTFS")), "CAN'T WRITE TO THIS DRIVE",
         "Windows format (NTFS) — try an ext4-formatted drive.", true},
        {DriveVerdict::readOnlyVolume(), "CAN'T WRITE — DRIVE IS LOCKED",
         "The volume is mounted read-only — check for a lock switch.", true},
        {DriveVerdict::permissionDenied(), "CAN'T WRITE TO THIS DRIVE", "Check this drive's permissions.", true},
        {DriveVerdict::fatFamily(QStringLiteral("exFAT")), "OLDER FORMAT — WORTH KNOWING",
         "exFAT — no journal, less power-loss tolerant.", false},
        {DriveVerdict::fatFamily(QStringLiteral("FAT32/MS-DOS")), "OLDER FORMAT — WORTH KNOWING",
         "FAT32/MS-DOS — 4 GB file limit, less power-loss tolerant.", false},
        {DriveVerdict::missing(), "THAT DRIVE ISN'T THERE", "Not mounted — reconnect it and drop it again.", true},
        {DriveVerdict::unknownFailure(QStringLiteral("Disk full")), "CAN'T WRITE TO THIS DRIVE",
         "The drive refused a test write — Disk full", true},
        {DriveVerdict::notAnswering(), "THAT DRIVE ISN'T ANSWERING",
         "It stopped answering its reads — check its cable, then drop it again.", true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.verdict.headline(), QString::fromUtf8(row.headline));
        EXPECT_EQ(row.verdict.detail(), QString::fromUtf8(row.detail));
        EXPECT_EQ(row.verdict.blocksRun(), row.blocks) << row.headline;
        // The deck's word for a verdict that refuses GO is its headline.
        EXPECT_EQ(row.verdict.faultWord(), row.blocks ? QString::fromUtf8(row.headline) : QString()) << row.headline;
    }
    // The format carried by a verdict must count in its hash, not just the case: these two are
    // both fatFamily.
    EXPECT_NE(qHash(DriveVerdict::fatFamily(QStringLiteral("exFAT"))), qHash(DriveVerdict::fatFamily(QStringLiteral("FAT32/MS-DOS"))));
    EXPECT_EQ(qHash(DriveVerdict::missing()), qHash(DriveVerdict::missing()));
}

TEST(DriveCheck, JudgingTheProbe)
{
    // Only the format and the read-only flag are set, as these are what the two tables vary; the
    // size fields keep their defaults.
    const auto info = [](std::optional<QString> format, bool readOnly) {
        DriveCheck::VolumeInfo i;
        i.format = std::move(format);
        i.isReadOnly = readOnly;
        return i;
    };
    struct Refused {
        DriveCheck::VolumeInfo info;
        int code;
        DriveVerdict verdict;
    };
    // The order of the judgement shows here. NTFS wins over the error code, so EACCES on ntfs is
    // windowsFormatted and not permissionDenied. Then EROFS means a locked drive, even when the
    // volume info says it is writable, as in the fourth row. EACCES and EPERM come out as
    // permissionDenied, and other codes keep their error text in unknownFailure.
    const Refused refused[] = {
        {info(QStringLiteral("ntfs"), true), EROFS, DriveVerdict::windowsFormatted(QStringLiteral("NTFS"))},
        {info(QStringLiteral("ntfs"), false), EACCES, DriveVerdict::windowsFormatted(QStringLiteral("NTFS"))},
        {info(QStringLiteral("exfat"), true), EROFS, DriveVerdict::readOnlyVolume()},
        {info(QStringLiteral("ext4"), false), EROFS, DriveVerdict::readOnlyVolume()},
        {info(QStringLiteral("ext4"), false), EACCES, DriveVerdict::permissionDenied()},
        {info(QStringLiteral("vfat"), false), EPERM, DriveVerdict::permissionDenied()},
        {info(QStringLiteral("ext4"), false), ENOSPC, DriveVerdict::unknownFailure(QStringLiteral("Disk full"))},
        {info(std::nullopt, false), EIO, DriveVerdict::unknownFailure(QStringLiteral("I/O error — drive may be failing or cable loose"))},
    };
    for (const Refused& r : refused)
        EXPECT_EQ(DriveCheck::refusedWrite(r.info, r.code), r.verdict) << r.code;

    // A write that went through can still earn a warning: the FAT names give fatFamily under their
    // display name, so vfat, msdos and fat32 share one verdict. An unknown format is no reason to
    // complain.
    const std::pair<std::optional<QString>, DriveVerdict> accepted[] = {
        {QStringLiteral("exfat"), DriveVerdict::fatFamily(QStringLiteral("exFAT"))},
        {QStringLiteral("vfat"), DriveVerdict::fatFamily(QStringLiteral("FAT32/MS-DOS"))},
        {QStringLiteral("msdos"), DriveVerdict::fatFamily(QStringLiteral("FAT32/MS-DOS"))},
        {QStringLiteral("fat32"), DriveVerdict::fatFamily(QStringLiteral("FAT32/MS-DOS"))},
        {QStringLiteral("ntfs"), DriveVerdict::ok()}, // a driver that writes NTFS
        {QStringLiteral("ext4"), DriveVerdict::ok()},
        {std::nullopt, DriveVerdict::ok()},
    };
    for (const auto& [format, verdict] : accepted)
        EXPECT_EQ(DriveCheck::acceptedWrite(info(format, false)), verdict) << format.value_or(QStringLiteral("none")).toStdString();
    EXPECT_TRUE(DriveCheck::isPermissionError(EACCES));
    EXPECT_TRUE(DriveCheck::isPermissionError(EPERM));
    // EROFS must stay outside this group, since a locked drive has its own verdict and its own
    // advice.
    EXPECT_FALSE(DriveCheck::isPermissionError(EROFS));
}

TEST(DriveCheck, WalkingTheDeliveryPath)
{
    QTemporaryDir dir;
    const QString seat = dir.path();
    QDir(seat).mkpath(QStringLiteral("Day 1/A001"));
    ASSERT_TRUE(tolvane::fixtures::writeFile(seat + QStringLiteral("/Day 1/CARD"), "x"));
    // The link points at a folder that exists, so the refusal further down is for being a link and
    // not for leading nowhere.
    ASSERT_EQ(::symlink("/", QFile::encodeName(seat + QStringLiteral("/Elsewhere")).constData()), 0);

    const auto conflict = DriveCheck::check(seat, QStringLiteral("Day 1/CARD/Clips"));
    report(QStringLiteral("delivery path through a file"), conflict);
    // The message names the part of the path that is in the way, CARD, and not the last part,
    // Clips.
    EXPECT_EQ(conflict, DriveVerdict::unknownFailure(QStringLiteral("\"CARD\" already exists there as a file — the run needs a folder by that name")));
    EXPECT_EQ(DriveCheck::check(seat, QStringLiteral("Elsewhere/x")).kase, Case::unknownFailure) << "a link is not a folder to deliver into";

    // Folders that are not made yet are no obstacle: for Day 1/A001/B002 the nearest existing
    // folder is Day 1/A001, for Not/Yet/Made it is the seat itself. Stray slashes are ignored.
    for (const char* rel : {"Day 1/A001/B002", "Not/Yet/Made", "//Day 1//", ""}) {
        const auto v = DriveCheck::check(seat, QString::fromLatin1(rel));
        EXPECT_EQ(v, DriveVerdict::ok()) << rel;
    }
    // No delivery path at all judges the seat alone.
    EXPECT_EQ(DriveCheck::check(seat, std::nullopt), DriveVerdict::ok());
    // No probe is left anywhere.
    EXPECT_EQ(entries(seat), (QStringList{QStringLiteral("Day 1"), QStringLiteral("Elsewhere")}));
    // Checking a path must not create it either: B002 was asked about above and must not be here,
    // just as the list before has no folder named Not.
    EXPECT_EQ(entries(seat + QStringLiteral("/Day 1/A001")), QStringList{});

    const auto gone = DriveCheck::check(seat + QStringLiteral("/Unplugged"), QStringLiteral("A"));
    report(QStringLiteral("folder gone"), gone);
    // Unlike a missing delivery folder, a missing seat is never excused: the drive itself is what
    // is absent.
    EXPECT_EQ(gone, DriveVerdict::missing());
    EXPECT_EQ(DriveCheck::check(seat + QStringLiteral("/Day 1/CARD"), std::nullopt), DriveVerdict::missing()) << "a file is not a folder";

    const auto info = DriveCheck::volumeInfo(seat);
    // The temporary folder can be on different file systems from machine to machine, so the format
    // only has to be known and the sizes above zero.
    EXPECT_TRUE(info.format);
    EXPECT_GT(info.totalGB, 0);
    EXPECT_GT(info.freeGB, 0);
    EXPECT_FALSE(info.isReadOnly);
}

TEST(DriveCheck, TheSeatedVolumeDecides)
{
    VolumeFacts now;
    now.mount.mountPoint = QStringLiteral("/media/u/T7");
    now.mount.source = QStringLiteral("/dev/sda1");
    now.uuid = QStringLiteral("64A1-9F3C");
    struct Row {
        DriveCheck::SeatedVolume seated;
        bool same;
    };
    // A remembered UUID decides over the device name: in the first row sda1 became sdb1 but the
    // UUID matches, letter case aside, while in the second the name matches and the UUID does not.
    // Without a remembered UUID the device name decides, so sdc1 against sda1 fails. The mount
    // point must match in either case, which is why the last row is refused despite its equal name
    // and UUID.
    const Row rows[] = {
        {{QStringLiteral("/media/u/T7"), QStringLiteral("/dev/sdb1"), QStringLiteral("64a1-9f3c")}, true}, // a new node name, the same file system
        {{QStringLiteral("/media/u/T7"), QStringLiteral("/dev/sda1"), QStringLiteral("0000-1111")}, false}, // another card at the same place
        {{QStringLiteral("/media/u/T7"), QStringLiteral("/dev/sda1"), std::nullopt}, true},
        {{QStringLiteral("/media/u/T7"), QStringLiteral("/dev/sdc1"), std::nullopt}, false},
        {{QStringLiteral("/"), QStringLiteral("/dev/sda1"), QStringLiteral("64A1-9F3C")}, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DriveCheck::isSameVolume(row.seated, now), row.same) << row.seated.mountPoint.toStdString();
    // Once a UUID was remembered there is no falling back to the device name, or another card in
    // the same slot could pass.
    now.uuid.reset();
    EXPECT_FALSE(DriveCheck::isSameVolume(rows[0].seated, now)) << "a UUID that can no longer be read is not a match";

    QTemporaryDir dir;
    // This is the volume that holds the temporary folder, so checking against it must change
    // nothing.
    const auto seated = DriveCheck::seatedVolume(dir.path());
    ASSERT_TRUE(seated);
    EXPECT_EQ(DriveCheck::check(dir.path(), QStringLiteral("x"), seated), DriveVerdict::ok());
    auto moved = *seated;
    // Pretends that a drive had been mounted on the temporary folder itself. The folder still
    // exists and takes writes, as the check just before showed, yet the volume there now is
    // another one, so the answer must be missing.
    moved.mountPoint = dir.path();
    EXPECT_EQ(DriveCheck::check(dir.path(), QStringLiteral("x"), moved), DriveVerdict::missing());
}

// The drive is pulled and its mount folder stays behind, empty, on the system
// disk: remembered by its seated volume it is missing, and nothing is written
// there.
TEST(DriveCheckLive, AMountFolderLeftBehindIsNotTheDrive)
{
    QTemporaryDir dir;
    ScratchVolume drive;
    const QString point = dir.filePath(QStringLiteral("T7"));
    if (!drive.create(32LL << 20) || !drive.mount(point))
        GTEST_SKIP() << "needs root, mkfs.ext4 and a loop device";
    // Taken while the drive is mounted: after the unmount, the same call would describe the disk
    // below the folder.
    const auto seated = DriveCheck::seatedVolume(point);
    ASSERT_TRUE(seated);
    EXPECT_EQ(seated->mountPoint, point);
    EXPECT_EQ(DriveCheck::check(point, QStringLiteral("Day 1"), seated), DriveVerdict::ok());

    ASSERT_TRUE(drive.unmount());
    ASSERT_TRUE(QFileInfo(point).isDir()) << "the mount folder stays behind";
    // Without the seated volume this empty folder would be judged like an ordinary one and accept
    // the probe, and the run would fill the system disk.
    const auto gone = DriveCheck::check(point, QStringLiteral("Day 1"), seated);
    report(QStringLiteral("mount folder left behind"), gone);
    EXPECT_EQ(gone, DriveVerdict::missing());
    // Neither a probe nor Day 1 may have been written, so the identity must be compared before the
    // first write.
    EXPECT_EQ(entries(point), QStringList{});
}

// A drive mounted again at another folder (its own was taken) is found there
// by its file system's UUID, in either case; unmounted, it is found nowhere.
TEST(DriveCheckLive, ADriveIsFoundByItsUUIDWhereverItIsMounted)
{
    QTemporaryDir dir;
    ScratchVolume drive;
    const QString point = dir.filePath(QStringLiteral("T7"));
    if (!drive.create(32LL << 20) || !drive.mount(point))
        GTEST_SKIP() << "needs root, mkfs.ext4 and a loop device";
    const auto seated = DriveCheck::seatedVolume(point);
    ASSERT_TRUE(seated && seated->uuid);
    // The lookup must give back the same mount point, source and UUID as asking by path.
    EXPECT_EQ(DriveCheck::mountedWithUUID(*seated->uuid), seated);

    ASSERT_TRUE(drive.unmount());
    EXPECT_EQ(DriveCheck::mountedWithUUID(*seated->uuid), std::nullopt);
    EXPECT_EQ(DriveCheck::mountedWithUUID(QString()), std::nullopt);

    // The same image is mounted a second time, so the UUID stays while the folder changes, and the
    // loop device may change too.
    const QString again = dir.filePath(QStringLiteral("T71"));
    ASSERT_TRUE(drive.mount(again));
    // The UUID is asked for in upper case on purpose, as the lookup must not depend on how it was
    // written.
    const auto found = DriveCheck::mountedWithUUID(seated->uuid->toUpper());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->mountPoint, again);
    EXPECT_EQ(DriveCheck::seatedVolume(again), found);
}

TEST(DriveCheckLive, ReadOnlyMountIsLocked)
{
    QTemporaryDir dir;
    ScratchVolume card;
    const QString point = dir.filePath(QStringLiteral("LOCKED"));
    // ScratchVolume joins this with its own option into "loop,ro". Root passes permission bits but
    // not a read-only mount, so the refusal is real even though the test runs as root.
    if (!card.create(32LL << 20) || !card.mount(point, {QStringLiteral("ro")}))
        GTEST_SKIP() << "needs root, mkfs.ext4 and a loop device";
    const auto info = DriveCheck::volumeInfo(point);
    EXPECT_TRUE(info.isReadOnly);
    EXPECT_EQ(info.format, QStringLiteral("ext4"));
    const auto v = DriveCheck::check(point, QStringLiteral("Day 1/A001"));
    report(QStringLiteral("read-only mount"), v);
    // The verdict must say locked and not permission denied, because the advice differs: look for
    // the lock switch instead of the drive's permissions.
    EXPECT_EQ(v, DriveVerdict::readOnlyVolume());
    EXPECT_EQ(v.headline(), QStringLiteral("CAN'T WRITE — DRIVE IS LOCKED"));
}

TEST(DriveCheckLive, FullVolume)
{
    QTemporaryDir dir;
    ScratchVolume drive;
    const QString point = dir.filePath(QStringLiteral("FULL"));
    // No blocks kept back for root, so root meets the full disk too.
    if (!drive.create(16LL << 20, {QStringLiteral("-m"), QStringLiteral("0")}) || !drive.mount(point))
        GTEST_SKIP() << "needs root, mkfs.ext4 and a loop device";
    {
        const int fd = ::open(QFile::encodeName(point + QStringLiteral("/filler")).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const QByteArray block(1 << 16, 'f');
        // A write near the end may store only part of the 65536 bytes and still counts as
        // progress; the loop ends when nothing more is taken. The 1024-byte writes below then use
        // up what was too small for a whole block.
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        // The last few blocks, one at a time.
        while (::write(fd, block.constData(), 1024) > 0) {
        }
        ::fsync(fd);
        ::close(fd);
    }
    const auto v = DriveCheck::check(point, std::nullopt);
    report(QStringLiteral("full volume"), v);
    EXPECT_EQ(v, DriveVerdict::unknownFailure(QStringLiteral("Disk full")));
    EXPECT_EQ(v.detail(), QStringLiteral("The drive refused a test write — Disk full"));
    EXPECT_TRUE(v.blocksRun());
    // A probe that failed halfway must be removed as well, so only the filler and the folder made
    // by mkfs.ext4 remain.
    EXPECT_EQ(entries(point), (QStringList{QStringLiteral("filler"), QStringLiteral("lost+found")}));
}

// Root passes every permission check, so the probe of a folder of mode 555
// runs as an unprivileged user (setpriv, with the devices tool).
TEST(DriveCheckLive, FolderWithoutWritePermission)
{
    // QTemporaryDir makes its folder for its owner alone. It is opened to 0755 here, or the
    // unprivileged user below could reach neither the folder under test nor the tool.
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString folder = dir.filePath(QStringLiteral("Shared"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);

    // An ordinary user is already bound by the mode bits, so the check can run in this process.
    if (!isRoot()) {
        const auto v = DriveCheck::check(folder, QStringLiteral("Day 1"));
        report(QStringLiteral("mode 555 folder"), v);
        EXPECT_EQ(v, DriveVerdict::permissionDenied());
        return;
    }
    // A copy of the tool beside the folder, so an unprivileged user can run
    // it wherever the build lives.
    const QString tool = dir.filePath(QStringLiteral("tolvane-devices"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVANE_DEVICES_TOOL), tool));
    ::chmod(QFile::encodeName(tool).constData(), 0755);
    // The ids are given as numbers, so no account of that name has to exist. Clearing the
    // supplementary groups matters too: one inherited from root could still give access.
    const auto ran = tolvane::testing::runProgram(QStringLiteral("setpriv"),
                                         {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                                          tool, QStringLiteral("check"), folder, QStringLiteral("Day 1")});
    // Exit codes 126 and 127 are the usual ones for a program that can't be run or isn't found.
    // Output that doesn't begin with "verdict" also means there is no answer to judge, so the test
    // skips.
    if (!ran || ran->exitCode == 126 || ran->exitCode == 127 || !ran->standardOutput.startsWith("verdict"))
        GTEST_SKIP() << "setpriv cannot run the devices tool as an unprivileged user here: "
                     << (ran ? ran->standardError.toStdString() : ran.error().message.toStdString());
    const QString out = QString::fromUtf8(ran->standardOutput);
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        say(QStringLiteral("mode 555 folder, as nobody: ") + line);
    EXPECT_TRUE(out.startsWith(u"verdict  permissionDenied\n")) << out.toStdString();
    EXPECT_TRUE(out.contains(u"headline CAN'T WRITE TO THIS DRIVE\n"));
    EXPECT_TRUE(out.contains(u"detail   Check this drive's permissions.\n"));
    // The same folder is writable for root: the verdict is the user's.
    EXPECT_EQ(DriveCheck::check(folder, QStringLiteral("Day 1")), DriveVerdict::ok());
}

} // namespace
