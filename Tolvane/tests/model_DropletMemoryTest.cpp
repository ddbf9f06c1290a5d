// This machine's memory of a droplet and where its destinations are found.
#include "Fakes.h"
#include "app/droplet/DropletLocalMemory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;

namespace {

// splitPath gives back a volume root and the rest of the path, with no slash at either end of the
// rest. The first folder below /Volumes counts as a root whether or not it is in the list of
// mounted volumes, and /Volumes alone belongs to "/". Elsewhere the root comes from the list.
TEST(DropletLocate, SplitsAPathAtItsVolumeRoot)
{
    struct Case {
        const char* path;
        const char* root;
        const char* relative;
    };
    // SHUTTLE is left out of this list on purpose, so its cases show that a /Volumes path is split
    // by its shape alone. RAID is listed so that /media/u/RAID2/Jobs can prove that roots match on
    // whole folder names: it shares the letters of /media/u/RAID and must still fall to "/".
    const std::vector<DropletVolume> here{{QStringLiteral("/"), QStringLiteral("/"), {}},
                                          {QStringLiteral("RAID"), QStringLiteral("/media/u/RAID"), {}}};
    for (const Case& c : {Case{"/Volumes/SHUTTLE/Jobs/Day1/", "/Volumes/SHUTTLE", "Jobs/Day1"},
                          Case{"/Volumes/SHUTTLE", "/Volumes/SHUTTLE", ""},
                          Case{"/Users/ana/Footage", "/", "Users/ana/Footage"},
                          Case{"/Volumes", "/", "Volumes"},
                          Case{"/media/u/RAID/Jobs", "/media/u/RAID", "Jobs"},
                          Case{"/media/u/RAID2/Jobs", "/", "media/u/RAID2/Jobs"}}) {
        const auto [root, relative] = DropletLocate::splitPath(QString::fromUtf8(c.path), here);
        EXPECT_EQ(root, QString::fromUtf8(c.root)) << c.path;
        EXPECT_EQ(relative, QString::fromUtf8(c.relative)) << c.path;
    }
}

// The UUID is the strongest evidence, then the old mount point, then the name. A droplet decides
// where files are copied, so a volume whose UUID contradicts the kept one has to lose even when
// its place and its name both fit.
TEST(DropletLocate, FindsADestinationByUuidThenPlaceThenName)
{
    // The root volume has a UUID while the /home/u/Footage destination has an empty one. That is
    // no contradiction: an empty UUID in the droplet rules no volume out, and the path is found
    // against "/".
    const DropletVolume root{QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("ROOT-UUID")};
    const DropletVolume shuttleMoved{QStringLiteral("SHUTTLE"), QStringLiteral("/Volumes/SHUTTLE 1"), QStringLiteral("U1")};
    // This volume has the name and the mount point of the wanted drive but carries U2. With
    // shuttleMoved in the list, U1 wins and Jobs/Day1 is put below /Volumes/SHUTTLE 1; without it
    // the answer is nothing at all.
    const DropletVolume other{QStringLiteral("SHUTTLE"), QStringLiteral("/Volumes/SHUTTLE"), QStringLiteral("U2")};
    // A volume that reports no UUID cannot contradict the droplet, so being mounted at the old
    // root is enough for it to be taken.
    const DropletVolume bare{QStringLiteral("SHUTTLE"), QStringLiteral("/Volumes/SHUTTLE"), std::nullopt};
    const DropletVolume named{QStringLiteral("CARDS"), QStringLiteral("/media/u/CARDS"), std::nullopt};
    struct Case {
        const char* what;
        DropletFile::Destination d;
        std::vector<DropletVolume> volumes;
        std::optional<QString> found;
    };
    const QString jobs = QStringLiteral("/Volumes/SHUTTLE/Jobs/Day1");
    const std::vector<Case> cases{
        {"uuid wins over the root", {QStringLiteral("SHUTTLE"), jobs, QStringLiteral("U1")}, {root, other, shuttleMoved},
         QStringLiteral("/Volumes/SHUTTLE 1/Jobs/Day1")},
        {"another uuid at the root is never taken", {QStringLiteral("SHUTTLE"), jobs, QStringLiteral("U1")}, {root, other},
         std::nullopt},
        {"a root volume without uuid is taken", {QStringLiteral("SHUTTLE"), jobs, QStringLiteral("U1")}, {root, bare}, jobs},
        {"by name elsewhere", {QStringLiteral("CARDS"), QStringLiteral("/Volumes/CARDS/x"), QString()}, {root, named},
         QStringLiteral("/media/u/CARDS/x")},
        {"outside /Volumes against /", {QString(), QStringLiteral("/home/u/Footage"), QString()}, {root},
         QStringLiteral("/home/u/Footage")},
        {"empty path", {QStringLiteral("CARDS"), QString(), QString()}, {root, named}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DropletLocate::resolvedPath(c.d, c.volumes), c.found) << c.what;
}

// Mend: a drive mounted elsewhere than when the droplet was made holds its
// folder below its new mount point, never the old full path below it.
TEST(DropletLocate, FindsTheFolderWhereverItsDriveIsMountedNow)
{
    // The drive's label and mount point both differ from the old /mnt/A, and the destinations
    // sought on it give no name, so the UUID is the one thing that ties them to it.
    const DropletVolume moved{QStringLiteral("A2"), QStringLiteral("/mnt/A2"), QStringLiteral("UA")};
    const DropletVolume shuttle{QStringLiteral("SHUTTLE"), QStringLiteral("/mnt/SHUTTLE"), QStringLiteral("U1")};
    const DropletVolume bare{QStringLiteral("CARDS"), QStringLiteral("/run/media/u/CARDS"), std::nullopt};
    // What is on the drives now.
    const QStringList there{QStringLiteral("/mnt/A2/Offload"), QStringLiteral("/mnt/A2/Jobs/Day1"),
                            QStringLiteral("/mnt/A2/Day1"), QStringLiteral("/run/media/u/CARDS/x")};
    // This stands in for the disk and matches the exact text of a path, so a probe with a trailing
    // slash would count as not there.
    const DropletLocate::Exists exists = [&](const QString& path) { return there.contains(path); };
    struct Case {
        const char* what;
        // The fourth value of a Sought has three states. A folder is used below the drive's root,
        // an empty string means the root itself, and leaving it out means an older droplet whose
        // folder must be worked out from the full path.
        DropletLocate::Sought sought;
        std::optional<QString> found;
    };
    const QString offload = QStringLiteral("/mnt/A/Offload");
    // Without a kept folder, tails of the old path are tried on the drive, longest first: for
    // /media/u/OLD/Jobs/Day1 both Jobs/Day1 and Day1 are there, and Jobs/Day1 wins. Nothing is
    // listed under /mnt/SHUTTLE, so that case rests on the drive's name inside the old path. A
    // kept "../etc" is dropped and the tail search finds Offload instead.
    const std::vector<Case> cases{
        {"kept below the root", {QString(), offload, QStringLiteral("UA"), QStringLiteral("Offload")},
         QStringLiteral("/mnt/A2/Offload")},
        {"the root itself kept", {QString(), QStringLiteral("/mnt/A"), QStringLiteral("UA"), QString()},
         QStringLiteral("/mnt/A2")},
        {"kept, not there yet: the place it was kept at",
         {QString(), QStringLiteral("/mnt/A/New"), QStringLiteral("UA"), QStringLiteral("New")},
         QStringLiteral("/mnt/A2/New")},
        {"an older droplet: the tail that is on the drive", {QString(), offload, QStringLiteral("UA")},
         QStringLiteral("/mnt/A2/Offload")},
        {"an older droplet: the longest tail that is there",
         {QString(), QStringLiteral("/media/u/OLD/Jobs/Day1"), QStringLiteral("UA")}, QStringLiteral("/mnt/A2/Jobs/Day1")},
        {"an older droplet moved from /media to /mnt: below the folder named after the drive",
         {QStringLiteral("SHUTTLE"), QStringLiteral("/media/u/SHUTTLE/Jobs/Day1"), QStringLiteral("U1")},
         QStringLiteral("/mnt/SHUTTLE/Jobs/Day1")},
        {"an older droplet found by name", {QStringLiteral("CARDS"), QStringLiteral("/media/CARDS/x"), QString()},
         QStringLiteral("/run/media/u/CARDS/x")},
        {"an older droplet whose folder is gone: its last piece, found gone later",
         {QString(), QStringLiteral("/srv/A/Gone"), QStringLiteral("UA")}, QStringLiteral("/mnt/A2/Gone")},
        {"a kept folder that climbs out is not taken", {QString(), offload, QStringLiteral("UA"), QStringLiteral("../etc")},
         QStringLiteral("/mnt/A2/Offload")},
        {"the drive away", {QString(), offload, QStringLiteral("UB"), QStringLiteral("Offload")}, std::nullopt},
    };
    // A path that comes back need not exist: /mnt/A2/New and /mnt/A2/Gone are both answers
    // although neither is in the list, so a caller still has to look.
    for (const Case& c : cases)
        EXPECT_EQ(DropletLocate::resolvedPath(c.sought, {moved, shuttle, bare}, exists), c.found) << c.what;

    // Where a folder lies below the drive that holds it.
    EXPECT_EQ(DropletLocate::relativeOnDrive(QStringLiteral("/mnt/A2/Jobs/Day1/"), {shuttle, moved}),
              QStringLiteral("Jobs/Day1"));
    // The drive's root gives an empty string that is present, and a path outside the drive gives
    // no value. The two must stay apart, because an empty kept folder resolves to the root while a
    // missing one starts a search.
    EXPECT_EQ(DropletLocate::relativeOnDrive(QStringLiteral("/mnt/A2"), {moved}), QString());
    EXPECT_EQ(DropletLocate::relativeOnDrive(QStringLiteral("/home/u/x"), {moved}), std::nullopt);
}

// The folder below the drive's root is kept in a droplet and in a pick, and
// read back; an older droplet or memory without it reads as before.
TEST(DropletLocate, TheFolderBelowTheRootIsKeptAndReadBack)
{
    DropletFile d;
    d.name = QStringLiteral("Day");
    d.destinations = {{QStringLiteral("A"), QStringLiteral("/mnt/A/Offload"), QStringLiteral("UA"), QStringLiteral("Offload")},
                      {QStringLiteral("B"), QStringLiteral("/mnt/B"), QStringLiteral("UB"), QString()}};
    const auto bytes = d.encode();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(d.writtenFormatVersion(), 1) << "older readers go on reading it";
    const auto back = DropletFile::parse(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->destinations, d.destinations);
    // The first destination has no relativePath and the second has one that climbs out. Only the
    // field is dropped in the second case: the droplet still parses and the destination stays.
    const auto older = DropletFile::parse(
        R"({"formatVersion":1,"destinations":[{"path":"/mnt/A/Offload","volumeUUID":"UA"},
            {"path":"/mnt/B/x","volumeUUID":"UB","relativePath":"../../etc"}]})");
    ASSERT_TRUE(older);
    EXPECT_EQ(older->destinations[0].relativePath, std::nullopt);
    EXPECT_EQ(older->destinations[1].relativePath, std::nullopt) << "a folder that climbs out is not kept";

    DropletLocalMemory m;
    // Lanes count from 0 here, so this is COPY 1. One pick has a kept folder and the next has
    // none, so both forms go through encode and decode.
    m.setPick({QStringLiteral("A"), QStringLiteral("/mnt/A/Offload"), QStringLiteral("UA"), QStringLiteral("Offload")}, 0);
    m.setPick({QStringLiteral("B"), QStringLiteral("/mnt/B/x"), QStringLiteral("UB")}, 1);
    EXPECT_EQ(DropletLocalMemory::decode(m.encode()), m);
    // relativePath may be missing but volumeUUID is there, even though empty. A pick without that
    // key makes the whole memory unreadable, as the load test below shows.
    const auto olderMemory = DropletLocalMemory::decode(R"({"picks":{"0":{"name":"a","path":"/b","volumeUUID":""}}})");
    ASSERT_TRUE(olderMemory);
    EXPECT_EQ(olderMemory->pick(0)->relativePath, std::nullopt);
}

// Mend: a droplet chooses where files are written, so its paths are used only
// inside a mounted drive or the user's home, never in a system folder.
TEST(DropletPlaces, OnlyDrivesAndHome)
{
    const DropletPlaces places{QStringLiteral("/home/ana")};
    for (const char* fine : {"/home/ana/Footage", "/media/ana/SHUTTLE/Jobs", "/run/media/ana/X", "/mnt/raid/day1",
                             "/Volumes/SHUTTLE/Jobs", "/home/ana"})
        EXPECT_TRUE(places.allows(QString::fromUtf8(fine))) << fine;
    // These are near misses as well as plain system folders: /home/anastasia only shares letters
    // with the home, /media/ names no drive, and the paths with ".." begin in an allowed place but
    // end outside it.
    for (const char* system : {"/etc/cron.d", "/usr/lib", "/", "/home/bob/x", "/home/anastasia", "/media/",
                               "/media/ana/X/../../../etc", "/var/lib/x", "relative/path", "/home/ana/../bob"})
        EXPECT_FALSE(places.allows(QString::fromUtf8(system))) << system;
}

TEST(DropletLocalMemory, IdentityTable)
{
    // Each character that is not kept becomes its own underscore and runs are not merged, so the
    // space, ampersand and space after Smith give three. A droplet without a creation time ends in
    // "undated".
    EXPECT_EQ(DropletLocalMemory::identity(QStringLiteral("Smith & Co — Day 2"), std::nullopt),
              QStringLiteral("Smith___Co___Day_2-undated"));
    // The limit of 40 applies to the name alone; the suffix is added after the cut.
    EXPECT_EQ(DropletLocalMemory::identity(QString(50, u'x'), std::nullopt), QString(40, u'x') + QStringLiteral("-undated"));
    EXPECT_EQ(DropletLocalMemory::identity(QStringLiteral("!?/"), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)),
              QStringLiteral("___-1700000000"));
    // Accented letters are kept. The first hyphen is the separator and the second is the minus
    // sign of a time before 1970.
    EXPECT_EQ(DropletLocalMemory::identity(QStringLiteral("Día"), QDateTime::fromSecsSinceEpoch(-5, Qt::UTC)),
              QStringLiteral("Día--5"));
    // Mend: one character may carry hundreds of combining marks; the name is
    // cut at a whole character before its file name outgrows what a file
    // system takes.
    const QString marked = QStringLiteral("Ab") + u'e' + QString(300, QChar(0x0301)) + QStringLiteral("cd");
    // By count this name is far below 40 characters, but the marked e alone takes 601 bytes in
    // UTF-8. It is left out whole, and the "cd" after it goes too.
    EXPECT_EQ(DropletLocalMemory::identity(marked, std::nullopt), QStringLiteral("Ab-undated"));
}

TEST(DropletLocalMemory, SavesLoadsAndSaysWhenAFileIsUnreadable)
{
    QTemporaryDir dir;
    fakes::RecordingJournal journal;
    const QString folder = dir.path() + QStringLiteral("/Droplets");
    // Neither the folder nor the file exists yet. That is the normal first opening, so it gives an
    // empty memory and no journal line, unlike a file that is there and cannot be read.
    EXPECT_EQ(DropletLocalMemory::load(folder, QStringLiteral("x-undated"), journal), DropletLocalMemory{});
    EXPECT_TRUE(journal.lines.isEmpty());

    DropletLocalMemory bare;
    DropletLocalMemory::save(bare, folder, QStringLiteral("bare"), journal);
    QFile f(DropletLocalMemory::fileIn(folder, QStringLiteral("bare")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Values that were never set are left out of the file, but picks is written even when empty,
    // and load relies on finding it.
    EXPECT_EQ(f.readAll().simplified(), QByteArray("{ \"picks\": {} }"));

    DropletLocalMemory m;
    m.setPick({QStringLiteral("RAID"), QStringLiteral("/media/u/RAID/x"), QString()}, 1);
    m.rememberReel(QStringLiteral("C"), 40, QStringLiteral("2026-03-01"));
    DropletLocalMemory::save(m, folder, QStringLiteral("day"), journal);
    EXPECT_EQ(DropletLocalMemory::load(folder, QStringLiteral("day"), journal), m);
    EXPECT_EQ(m.pick(1)->name, QStringLiteral("RAID"));
    EXPECT_FALSE(m.pick(0));

    // The first text has no picks, the second has a pick without volumeUUID, and the third is not
    // JSON. Each gives an empty memory, with nothing taken from the readable part.
    for (const char* bad : {R"({"reelAlpha":"A"})", R"({"picks":{"0":{"name":"a","path":"/b"}}})", "nope"}) {
        // Exactly one line is expected for each bad file, so lines from the pass before must go
        // first.
        journal.lines.clear();
        QFile w(DropletLocalMemory::fileIn(folder, QStringLiteral("bad")));
        ASSERT_TRUE(w.open(QIODevice::WriteOnly | QIODevice::Truncate));
        w.write(bad);
        // Closing flushes the buffered bytes; load opens the file by its path and could otherwise
        // find it empty.
        w.close();
        EXPECT_EQ(DropletLocalMemory::load(folder, QStringLiteral("bad"), journal), DropletLocalMemory{}) << bad;
        ASSERT_EQ(journal.lines.size(), 1) << bad;
        EXPECT_TRUE(journal.lines[0].startsWith(QStringLiteral("DROPLET memory unreadable · bad.json · ")));
        EXPECT_TRUE(journal.lines[0].endsWith(QStringLiteral(" — asking again")));
    }
}

// reel takes today's stamp and the deck's own letter and number, and gives those back unless the
// memory was kept on that same day.
TEST(DropletLocalMemory, ReelHoldsOnlyOnItsDay)
{
    DropletLocalMemory m;
    EXPECT_EQ(m.reel(QStringLiteral("2026-03-02"), QStringLiteral("A"), 1), std::make_pair(QStringLiteral("A"), qint64(1)));
    m.reelAlpha = QStringLiteral("D");
    m.reelDay = QStringLiteral("2026-03-02");
    // A remembered letter without a number starts at 1. The 9 passed in belongs to the deck's
    // letter A and must not be joined to D.
    EXPECT_EQ(m.reel(QStringLiteral("2026-03-02"), QStringLiteral("A"), 9), std::make_pair(QStringLiteral("D"), qint64(1)));
    m.reelStartNumber = 31;
    EXPECT_EQ(m.reel(QStringLiteral("2026-03-02"), QStringLiteral("A"), 9), std::make_pair(QStringLiteral("D"), qint64(31)));
    EXPECT_EQ(m.reel(QStringLiteral("2026-03-03"), QStringLiteral("A"), 9), std::make_pair(QStringLiteral("A"), qint64(9)));
    // The year is padded to four digits, so a stamp keeps one fixed form.
    EXPECT_EQ(DropletLocalMemory::dayStamp(QDate(7, 2, 3)), QStringLiteral("0007-02-03"));
}

} // namespace
