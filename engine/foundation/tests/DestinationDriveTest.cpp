/*
 * Tests what is shown and decided about a destination drive: its size texts, the facts gathered
 * for a folder, the kind of drive, and the date of a file. Volume facts come either from the
 * running system or from a VolumeFixture, whose root is handed to a VolumeFactsReader in place of
 * the real one, so the fixture cases do not depend on the machine. File dates are tested on real
 * temporary files as well as on hand-filled statx records, because not all file systems keep a
 * birth time.
 */
#include "foundation/DestinationDrive.h"
#include "foundation/DriveKind.h"
#include "foundation/FileDate.h"
#include "foundation/VolumeFacts.h"

#include "VolumeFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits>
#include <sys/stat.h>

using namespace tolvane;
using tolvane::testing::buildLaptop;
using tolvane::testing::VolumeFixture;

namespace {

TEST(DestinationDrive, LaneTexts)
{
    // Units step by 1000 and the unit is picked before rounding, so 999.6 reads "1000 GB" and not
    // "1 TB". Terabytes get one decimal unless the value is whole: 2000 is "2 TB", while 1999.96
    // rounds to "2.0 TB". Below 1 GB the text moves to MB and then KB.
    const std::pair<double, const char*> free[] = {
        {1500, "1.5 TB"}, {2000, "2 TB"}, {999.4, "999 GB"}, {999.6, "1000 GB"}, {0, "0 GB"},
        {1000, "1 TB"},   {1250, "1.2 TB"}, {1999.96, "2.0 TB"}, {12345, "12.3 TB"}, {0.4, "400 MB"},
        {0.0004, "400 KB"}, {0.9994, "999 MB"},
    };
    for (const auto& [gb, text] : free) {
        DestinationDrive drive;
        drive.freeGB = gb;
        EXPECT_EQ(drive.freeText(), QString::fromUtf8(text)) << gb;
    }
    // Full to the last byte, the room is read in the unit of the drive's size.
    const std::pair<double, const char*> full[] = {{0.057, "0 MB"}, {0.9994, "0 MB"}, {2000, "0 GB"}};
    // A full 57 MB drive says "0 MB", but a full 2 TB drive says "0 GB": the total picks between
    // MB and GB, and zero is not given in TB.
    for (const auto& [total, text] : full) {
        DestinationDrive drive;
        drive.totalGB = total;
        drive.freeGB = 0;
        EXPECT_EQ(drive.freeText(), QString::fromUtf8(text)) << total;
    }
    // Capacity has no decimals, and an exact half goes to the even number: 2500 is 2.5 TB and
    // reads "2 TB", while 999.5 reads "1000 GB".
    const std::pair<double, const char*> capacity[] = {
        {1000, "1 TB"}, {1999, "2 TB"}, {500.1, "500 GB"}, {999.5, "1000 GB"}, {2500, "2 TB"}, {0, "0 GB"}, {4000.8, "4 TB"},
        {0.42, "420 MB"}, {0.064, "64 MB"},
    };
    for (const auto& [gb, text] : capacity) {
        DestinationDrive drive;
        drive.totalGB = gb;
        EXPECT_EQ(drive.capacityText(), QString::fromUtf8(text)) << gb;
    }
}

TEST(DestinationDrive, SeatedAtALiveFolder)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Offload");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The trailing slash is given on purpose: the stored path is expected without it.
    const DestinationDrive drive = DestinationDrive::at(folder + QLatin1Char('/'));
    const auto facts = VolumeFactsReader::system().facts(folder);
    ASSERT_TRUE(facts);
    EXPECT_EQ(drive.path, folder);
    EXPECT_EQ(drive.volumeURL, folder);
    // The volume's label wins where there is one, otherwise the name of the folder itself is used.
    EXPECT_EQ(drive.name, facts->volumeName().value_or(QStringLiteral("Offload")));
    EXPECT_GT(drive.totalGB, 0);
    EXPECT_GE(drive.totalGB, drive.freeGB);
    EXPECT_GT(drive.freeGB, 0);
    // Stays generic whatever disk carries the temporary folder, and no speed has been measured
    // yet.
    EXPECT_EQ(drive.kind, DriveKind::generic);
    EXPECT_EQ(drive.writeSpeedMBs, 0);
    EXPECT_FALSE(drive.speedTesting);
    EXPECT_FALSE(drive.verdict);
}

TEST(DestinationDrive, SeatedFromFixtureFacts)
{
    VolumeFixture m;
    buildLaptop(m);
    // Reads facts below the fixture's root, so the mounts of the real machine play no part.
    const VolumeFactsReader reader(m.root());

    // The folder lies below the card's mount point, yet the drive is named after the card and not
    // "Backup".
    const DestinationDrive card = DestinationDrive::at(QStringLiteral("/media/u/EOS DIGITAL/Backup"), reader);
    EXPECT_EQ(card.name, QStringLiteral("EOS DIGITAL"));
    EXPECT_EQ(card.volumeUUID, QStringLiteral("3A2B-1C4D"));
    EXPECT_EQ(card.totalGB, 0); // a fixture volume is never measured

    const DestinationDrive home = DestinationDrive::at(QStringLiteral("/home/u/Offloads"), reader);
    EXPECT_EQ(home.name, QStringLiteral("Offloads")); // "/" has no label here
    // Under a root that does not exist there are no facts at all: the name falls back to the last
    // part of the path and the sizes stay 0.
    const DestinationDrive nowhere = DestinationDrive::at(QStringLiteral("/x/y"), VolumeFactsReader(m.root() + QStringLiteral("/none")));
    EXPECT_EQ(nowhere.name, QStringLiteral("y"));
    EXPECT_FALSE(nowhere.volumeUUID);
    EXPECT_EQ(nowhere.totalGB, 0);
    EXPECT_EQ(nowhere.freeGB, 0);
}

TEST(DestinationDrive, EqualityTakesEveryField)
{
    const DestinationDrive a;
    DestinationDrive b = a;
    EXPECT_EQ(a, b);
    b.speedTesting = true;
    EXPECT_NE(a, b);
    // Back to an exact copy, so that the verdict is the one difference left.
    b = a;
    b.verdict = DriveVerdict::ok();
    EXPECT_NE(a, b);
    // Two drives made separately differ even with nothing set, while a copy equals its source:
    // something given at construction takes part in the comparison.
    EXPECT_NE(DestinationDrive{}, DestinationDrive{});
}

TEST(DriveKind, Rules)
{
    // Builds the facts of one row. It returns an optional so that rows without facts can pass
    // nullopt in the same column.
    const auto facts = [](bool network, bool sd, std::optional<bool> rotational, const char* transport) {
        VolumeFacts f;
        f.isNetwork = network;
        f.sdCard = sd;
        f.rotational = rotational;
        f.transport = QString::fromUtf8(transport);
        return std::optional<VolumeFacts>(f);
    };
    struct Case {
        const char* what;
        std::optional<VolumeFacts> facts;
        double speed;
        DriveKind kind;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The rows follow an order of precedence: network first, then SD card, then the drive's
    // rotational flag, then the measured speed. The flag is believed for nvme and ata at any
    // speed, but a USB drive that claims to spin, or a virtual device, is judged by speed. There
    // 219 is still a hard disk and 220 is flash. Speeds below 1, and NaN, count as not measured
    // and give generic.
    const Case cases[] = {
        {"network even when measured", facts(true, true, false, "usb"), 900, DriveKind::network},
        {"sd card", facts(false, true, false, "mmc"), 900, DriveKind::sd},
        {"sd reader on usb", facts(false, true, true, "usb"), 0, DriveKind::sd},
        {"nvme flash", facts(false, false, false, "nvme"), 50, DriveKind::ssd},
        {"sata spinning", facts(false, false, true, "ata"), 500, DriveKind::hdd},
        {"usb claims to spin: speed decides, ssd", facts(false, false, true, "usb"), 900, DriveKind::ssd},
        {"usb claims to spin: speed decides, hdd", facts(false, false, true, "usb"), 219, DriveKind::hdd},
        {"usb claims to spin: no speed", facts(false, false, true, "usb"), 0, DriveKind::generic},
        {"usb reporting flash is believed", facts(false, false, false, "usb"), 100, DriveKind::ssd},
        {"loop device: speed decides", facts(false, false, false, "virtual"), 100, DriveKind::hdd},
        {"no rotational fact, 219", facts(false, false, std::nullopt, "usb"), 219, DriveKind::hdd},
        {"no rotational fact, 220", facts(false, false, std::nullopt, "usb"), 220, DriveKind::ssd},
        {"no facts at all, 0", std::nullopt, 0, DriveKind::generic},
        {"no facts, 0.9", std::nullopt, 0.9, DriveKind::generic},
        {"no facts, 1", std::nullopt, 1, DriveKind::hdd},
        {"no facts, NaN", std::nullopt, nan, DriveKind::generic},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DriveKinds::decide(c.facts, c.speed), c.kind) << c.what;
}

TEST(DriveKind, DetectedOnFixtureVolumes)
{
    VolumeFixture m;
    buildLaptop(m);
    const VolumeFactsReader reader(m.root());
    // T7 appears with three speeds and gets three kinds, so speed alone decides it. Vault is a
    // hard disk even at 400, a speed that would mean flash if its spinning were not known. The
    // doubled backslash in the card reader's path is a single one at run time.
    const std::tuple<const char*, double, DriveKind> cases[] = {
        {"/media/u/EOS DIGITAL", 90, DriveKind::sd},
        {"/media/u/CARD\\READER", 0, DriveKind::sd},
        {"/media/u/T7", 0, DriveKind::generic},
        {"/media/u/T7", 219, DriveKind::hdd},
        {"/media/u/T7", 950, DriveKind::ssd},
        {"/home/u", 100, DriveKind::ssd},
        {"/media/u/Vault", 400, DriveKind::hdd},
        {"/mnt/nas", 800, DriveKind::network},
        {"/mnt/smb", 0, DriveKind::network},
    };
    for (const auto& [path, speed, kind] : cases)
        EXPECT_EQ(DriveKinds::detect(QString::fromUtf8(path), speed, reader), kind) << path << " " << speed;
}

TEST(FileDate, CreationElseModificationElseNone)
{
    QTemporaryDir dir;
    // A missing file and an empty path both give no date.
    EXPECT_EQ(readFileDate(dir.path() + QStringLiteral("/missing.mov")), std::nullopt);
    EXPECT_EQ(readFileDate(QString()), std::nullopt);

    const QString path = dir.path() + QStringLiteral("/A001.mov");
    {
        // The block closes the file before its times are changed; a write flushed later would set
        // the modification time to now again.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // Taken after the file was made, so five seconds are subtracted to get a moment before its
    // birth.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-5);
    // Move the modification time far back: the birth time, where the file
    // system keeps one, must win over it.
    const QDateTime old = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    // The first entry is the access time, the second the modification time.
    struct timespec times[2] = {{old.toSecsSinceEpoch(), 0}, {old.toSecsSinceEpoch(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);

    // Asks the file system directly whether it reports a birth time, since that decides which of
    // the two dates below is right.
    struct statx sx {};
    ASSERT_EQ(::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME, &sx), 0);
    const auto date = readFileDate(path);
    ASSERT_TRUE(date);
    EXPECT_EQ(date->timeSpec(), Qt::UTC);
    if (sx.stx_mask & STATX_BTIME)
        EXPECT_GE(*date, before);
    else
        EXPECT_EQ(*date, old);

    const QString link = dir.path() + QStringLiteral("/link.mov");
    ASSERT_TRUE(QFile::link(path, link));
    // The link is followed: it gets the date of its target, not its own.
    EXPECT_EQ(readFileDate(link), date);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(readFileDate(link), std::nullopt); // a dangling link has no date
}

// Some file systems set the birth-time flag and leave the time zero: such a
// file is dated by its modification time, never 1 January 1970.
TEST(FileDate, ZeroBirthTimeIsNoBirthTime)
{
    const QDateTime modified = QDateTime(QDate(2021, 6, 7), QTime(8, 9, 10), Qt::UTC);
    const QDateTime born = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // The mask tells which fields count. In the third row the birth seconds are filled in but not
    // flagged, so the modification time is used; in the last row nothing is flagged and there is
    // no date.
    struct Case {
        const char* name;
        unsigned int mask;
        qint64 birthSeconds;
        std::optional<QDateTime> date;
        std::optional<QDateTime> birth;
    } cases[] = {
        {"real birth time", STATX_BTIME | STATX_MTIME, born.toSecsSinceEpoch(), born, born},
        {"zero birth time", STATX_BTIME | STATX_MTIME, 0, modified, std::nullopt},
        {"no birth time", STATX_MTIME, born.toSecsSinceEpoch(), modified, std::nullopt},
        {"nothing", 0, born.toSecsSinceEpoch(), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        struct statx sx {};
        sx.stx_mask = c.mask;
        sx.stx_btime.tv_sec = c.birthSeconds;
        // Set in every row, even where the mask leaves it out, so the row "nothing" shows that an
        // unflagged time is ignored.
        sx.stx_mtime.tv_sec = modified.toSecsSinceEpoch();
        EXPECT_EQ(fileDate(sx), c.date) << c.name;
        EXPECT_EQ(birthDate(sx), c.birth) << c.name;
    }

    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/A001.mov");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    struct timespec times[2] = {{modified.toSecsSinceEpoch(), 0}, {modified.toSecsSinceEpoch(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    // Alters the statx answer that readFileDate() works with: birth time flagged, but zero. This
    // brings the case about on any file system, here for a file whose modification time was just
    // set to a known moment.
    setFileDateStatRewrite([](const char*, struct statx& sx) {
        sx.stx_mask |= STATX_BTIME;
        sx.stx_btime = {};
    });
    const auto date = readFileDate(path);
    // Removed before the check, because the rewrite would otherwise stay in force for later reads.
    setFileDateStatRewrite({});
    EXPECT_EQ(date, modified);
}

} // namespace
