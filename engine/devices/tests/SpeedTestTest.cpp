/*
 * Checks the drive write speed test, its sweep of old test files and the direct reads of the
 * bench. The DriveSpeedTest cases run on FakeMeasureIO, which carries its own clock, free room and
 * failures, so exact numbers of writes, flushes and rewinds can be expected without a drive. The
 * DriveSpeedTestLive cases use temporary folders and real system calls, and the last one runs the
 * devices tool under strace to see what reaches the kernel. Live cases that depend on free room or
 * on strace skip themselves when the machine can't offer it.
 */
#include "devices/DriveSpeedTest.h"
#include "devices/MeasureIO.h"
#include "foundation/DriveCheck.h"

#include "DevicesTestSupport.h"
#include "FakeMeasureIO.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace tolvane;
using tolvane::testing::FakeMeasureIO;
using tolvane::testing::say;

namespace {

constexpr qint64 MiB = 1LL << 20;
constexpr qint64 GiB = 1LL << 30;
// The amount that has to be written before the time limit may end a run.
// ASlowDriveGoesOnUntilTheMinimum depends on it.
constexpr qint64 laneMinimum = 128 * MiB;
// The cap on the test file's size. A run that writes more than this goes back to the start of the
// file instead of growing it.
constexpr qint64 laneLargest = 6 * GiB;

// Runs the measurement with the limits shared by the fake-drive cases: 5 seconds, 128 MiB at
// least, a 6 GiB file at most. The folder is only a string to the fake, but its last part, T7,
// comes back in the journal lines. An empty keepGoing means the run is never asked to stop, and an
// empty progress means no reports.
std::optional<qint64> runLane(FakeMeasureIO& io, std::function<bool()> keepGoing = {}, std::function<void(qint64)> progress = {})
{
    return DriveSpeedTest::run(QStringLiteral("/media/u/T7"), laneMinimum, laneLargest, 5.0, progress, keepGoing, io);
}

TEST(DriveSpeedTest, Sizing)
{
    // The file takes a quarter of the free room and must reach 64 MiB. 200 MiB free would give 50
    // MiB, so there is no size at all, while 400 MiB gives 100 MiB.
    EXPECT_EQ(DriveSpeedTest::testFileSize(200 * MiB, laneLargest), std::nullopt);
    EXPECT_EQ(DriveSpeedTest::testFileSize(400 * MiB, laneLargest), 100 * MiB);
    // Zero or negative free room still yields a size, 1536 MiB with this cap, and not a refusal.
    EXPECT_EQ(DriveSpeedTest::testFileSize(0, laneLargest), 1536 * MiB);
    EXPECT_EQ(DriveSpeedTest::testFileSize(-5, laneLargest), 1536 * MiB);
    // A quarter of 2 TB is 500 GB, so the 6 GiB cap decides.
    EXPECT_EQ(DriveSpeedTest::testFileSize(2000LL * 1000 * 1000 * 1000, laneLargest), laneLargest);
    // The two sides of the lower limit: 4 bytes less free room makes the quarter one byte short of
    // 64 MiB and is refused, while 256 MiB gives exactly 64 MiB and is accepted.
    EXPECT_EQ(DriveSpeedTest::testFileSize(256 * MiB - 4, laneLargest), std::nullopt);
    EXPECT_EQ(DriveSpeedTest::testFileSize(256 * MiB, laneLargest), 64 * MiB);
}

TEST(DriveSpeedTest, TooLittleRoomWritesNothing)
{
    FakeMeasureIO io;
    io.freeRoom = 200 * MiB;
    // Two hours old, so a sweep would take this file. It is here to show that the run gives up
    // before it even lists the folder.
    io.folder[QStringLiteral(".tolvane-speedtest-OLD.tmp")] = {true, io.wallClock.addSecs(-7200)};
    EXPECT_EQ(runLane(io), std::nullopt);
    EXPECT_TRUE(io.created.isEmpty());
    EXPECT_EQ(io.listings, 0) << "no sweep either";
}

TEST(DriveSpeedTest, ASmallFileEndsAfterOnePass)
{
    FakeMeasureIO io;
    io.freeRoom = 400 * MiB; // a 100 MiB file, under the 128 MiB minimum
    const auto mbs = runLane(io);
    ASSERT_TRUE(mbs);
    // The result is in whole MB/s, so a rate a little under 100 comes out as 99. The range allows
    // for that.
    EXPECT_GE(*mbs, 99);
    EXPECT_LE(*mbs, 100);
    // Blocks are 8 MiB: 12 of them make 96 MiB, still short of the 100 MiB file, and the 13th
    // brings it to 104 MiB. The run ends there though the 128 MiB minimum was not reached, because
    // a file smaller than the minimum is written only once.
    EXPECT_EQ(io.writes, 1 + 13) << "the warm-up, then 13 blocks reach 100 MiB";
    // The warm-up block doesn't add to the length, since the timed blocks start again from the
    // beginning of the file.
    EXPECT_EQ(io.largestFile, 104 * MiB);
    // 104 MiB at about 100 MB/s takes roughly 1.1 s.
    EXPECT_LT(std::chrono::duration<double>(io.clock).count(), 5.0) << "ended before the duration";
    ASSERT_EQ(io.created.size(), 1);
    // What was removed must be exactly what was created, by the same path.
    EXPECT_EQ(io.removed, io.created);
    // The name holds an upper-case UUID without braces. The leading dot hides the file, and the
    // fixed prefix and suffix are what the sweep looks for.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^/media/u/T7/\\.tolvane-speedtest-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.tmp$"))
                    .match(io.created.first())
                    .hasMatch())
        << io.created.first().toStdString();
}

TEST(DriveSpeedTest, AFastDriveWrapsAroundItsFile)
{
    FakeMeasureIO io;
    io.freeRoom = 2000LL * 1000 * 1000 * 1000;
    // At 2000 MB/s five seconds write about 10 GB, more than the 6 GiB file holds, which forces
    // one wrap.
    io.writeBytesPerSecond = 2000e6;
    const auto mbs = runLane(io);
    ASSERT_TRUE(mbs);
    EXPECT_GE(*mbs, 1999);
    EXPECT_LE(*mbs, 2000);
    EXPECT_EQ(io.largestFile, laneLargest) << "never past the test file's size";
    EXPECT_EQ(io.rewinds, 1 + 1) << "after the warm-up, and once 6 GiB were written";
    // The warm-up, a flush every GiB (counted afresh after a rewind), one
    // before each rewind and one before the last time reading.
    const qint64 timed = qint64(io.writes - 1) * 8 * MiB;
    // Five seconds at this rate need at least 10e9 bytes, which is 1193 blocks of 8 MiB.
    EXPECT_GE(timed, qint64(10e9));
    // With 1193 timed blocks, 9544 MiB, the second pass writes 3400 MiB and so has 3 full GiB. The
    // sum is 1 + 6 + 1 + 3 + 1 = 12 flushes.
    EXPECT_EQ(io.syncs, 1 + 6 + 1 + int((timed - laneLargest) / GiB) + 1);
    EXPECT_EQ(io.removed, io.created);
}

TEST(DriveSpeedTest, ASlowDriveGoesOnUntilTheMinimum)
{
    FakeMeasureIO io;
    io.freeRoom = 100LL * 1000 * 1000 * 1000;
    // At 10 MB/s five seconds cover only about 50 MB, so here the minimum ends the run and not the
    // clock.
    io.writeBytesPerSecond = 10e6;
    const auto mbs = runLane(io);
    ASSERT_TRUE(mbs);
    EXPECT_EQ(*mbs, 10);
    EXPECT_EQ(io.writes - 1, 16) << "128 MiB, though 5 s passed long before";
    // 128 MiB is about 134 MB, which takes 13.4 s at this rate.
    EXPECT_GT(std::chrono::duration<double>(io.clock).count(), 13.0);
}

TEST(DriveSpeedTest, ProgressAtMostEveryQuarterSecond)
{
    FakeMeasureIO io;
    io.freeRoom = 100LL * 1000 * 1000 * 1000;
    std::vector<qint64> reports;
    const auto mbs = runLane(io, {}, [&reports](qint64 v) { reports.push_back(v); });
    ASSERT_TRUE(mbs);
    const double seconds = std::chrono::duration<double>(io.clock).count();
    ASSERT_FALSE(reports.empty());
    // The clock also covers the warm-up, during which nothing is reported, so the number of
    // quarter seconds is an upper bound.
    EXPECT_LE(double(reports.size()), seconds / 0.25);
    // Reports can only come between blocks. At about 100 MB/s a block takes 0.084 s, so the third
    // one, at 0.252 s, is the first past the quarter second. The small overshoots add up, and the
    // margin of 3 covers them and the warm-up.
    EXPECT_GE(double(reports.size()), seconds / 0.25 - 3);
    for (qint64 v : reports) {
        EXPECT_GE(v, 99);
        EXPECT_LE(v, 100);
    }
}

TEST(DriveSpeedTest, EveryFailureLeavesNoFile)
{
    // One way for a run to end without a result. The created flag tells whether the test file
    // existed by then, and so whether there is one to remove.
    struct Case {
        const char* what;
        std::function<void(FakeMeasureIO&)> setUp;
        std::function<bool()> keepGoing;
        bool created;
    };
    // Counts the calls of the first case's keepGoing, which answers no on the fifth. The other
    // cases pass no such function and leave the count alone.
    int asked = 0;
    const Case cases[] = {
        {"stop flag raised", [](FakeMeasureIO&) {}, [&asked] { return ++asked < 5; }, true},
        {"warm-up refused", [](FakeMeasureIO& io) { io.failWriteNumber = 1; }, {}, true},
        {"write fails", [](FakeMeasureIO& io) { io.failWriteNumber = 7; }, {}, true},
        {"flush fails", [](FakeMeasureIO& io) { io.failSyncNumber = 2; }, {}, true},
        {"file can't be made", [](FakeMeasureIO& io) { io.refuseCreate = true; }, {}, false},
    };
    // Each case gets a fresh fake, so the write and flush numbers at which it fails count from 1.
    // Write 1 is the warm-up and write 7 is a timed block. Flush 2 is the closing one, as about
    // 500 MB in five seconds never reaches the flush due after a full GiB.
    for (const Case& c : cases) {
        FakeMeasureIO io;
        io.freeRoom = 100LL * 1000 * 1000 * 1000;
        c.setUp(io);
        EXPECT_EQ(runLane(io, c.keepGoing), std::nullopt) << c.what;
        EXPECT_EQ(io.created.size(), c.created ? 1 : 0) << c.what;
        // Holds for the refused file too, where both lists are empty: nothing may be removed that
        // the run didn't create.
        EXPECT_EQ(io.removed, io.created) << c.what;
    }
    // Exactly five shows that the run stops at the first no and doesn't ask again while cleaning
    // up.
    EXPECT_EQ(asked, 5);
}

TEST(DriveSpeedTest, SweepingStaleFiles)
{
    FakeMeasureIO io;
    const QDateTime now = io.wallClock;
    // Each entry but A breaks one condition for being swept: too young (B and C), not a regular
    // file (D), not removable (E), wrong ending (F) or wrong beginning (G).
    io.folder = {
        {QStringLiteral(".tolvane-speedtest-A.tmp"), {true, now.addSecs(-7200)}},
        {QStringLiteral(".tolvane-speedtest-B.tmp"), {true, now.addSecs(-600)}},    // a test still running
        {QStringLiteral(".tolvane-speedtest-C.tmp"), {true, now.addSecs(-3600)}},   // exactly an hour: young
        {QStringLiteral(".tolvane-speedtest-D.tmp"), {false, now.addSecs(-9000)}},  // a folder or a link
        {QStringLiteral(".tolvane-speedtest-E.tmp"), {true, now.addSecs(-9000), EACCES}},
        {QStringLiteral(".tolvane-speedtest-F.part"), {true, now.addSecs(-9000)}},
        {QStringLiteral("clip.tolvane-speedtest-G.tmp"), {true, now.addSecs(-9000)}},
    };
    DriveSpeedTest::sweepStale(QStringLiteral("/media/u/T7"), now, io);
    QStringList left;
    for (const auto& [name, entry] : io.folder)
        left << name;
    // The order matters in this comparison: the names come out sorted, and the dot sorts before
    // the c of clip.
    EXPECT_EQ(left, (QStringList{QStringLiteral(".tolvane-speedtest-B.tmp"), QStringLiteral(".tolvane-speedtest-C.tmp"),
                                 QStringLiteral(".tolvane-speedtest-D.tmp"), QStringLiteral(".tolvane-speedtest-E.tmp"),
                                 QStringLiteral(".tolvane-speedtest-F.part"), QStringLiteral("clip.tolvane-speedtest-G.tmp")}));
    // Only A and E leave a line. Entries that don't qualify are passed over silently, and a
    // removal that fails is reported without ending the sweep or throwing.
    EXPECT_EQ(io.journalLines, (QStringList{QStringLiteral("SPEED TEST · swept a stale test file on T7"),
                                            QStringLiteral("SPEED TEST · couldn't sweep .tolvane-speedtest-E.tmp: Permission denied")}));

    // The sweep runs before the test writes, with the wall clock's date.
    FakeMeasureIO run;
    run.freeRoom = 400 * MiB;
    // 4000 s is just past the hour, so this file has to go.
    run.folder[QStringLiteral(".tolvane-speedtest-OLD.tmp")] = {true, run.wallClock.addSecs(-4000)};
    ASSERT_TRUE(runLane(run));
    EXPECT_TRUE(run.folder.empty());
    EXPECT_EQ(run.listings, 1);
}

// The real sweep on a real folder: only regular files go; a folder and a link
// under a test file's name stay, and so does the file the link points to.
TEST(DriveSpeedTestLive, SweepRemovesOnlyRegularFiles)
{
    QTemporaryDir dir, outside;
    const QString folder = dir.path();
    // The ASSERTs in here leave only the lambda, not the test. Both times are set back because the
    // sweep judges by age and a newly written file would count as young.
    const auto make = [&](const QString& name, qint64 ageSeconds) {
        const QString path = folder + QLatin1Char('/') + name;
        ASSERT_TRUE(tolvane::fixtures::writeFile(path, "x"));
        const struct timespec times[2] = {{::time(nullptr) - ageSeconds, 0}, {::time(nullptr) - ageSeconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    make(QStringLiteral(".tolvane-speedtest-STALE.tmp"), 7200);
    make(QStringLiteral(".tolvane-speedtest-YOUNG.tmp"), 600);
    // The link's target lies in a second folder, so losing it could only come from following the
    // link.
    const QString precious = outside.filePath(QStringLiteral("precious.mov"));
    ASSERT_TRUE(tolvane::fixtures::writeFile(precious, "footage"));
    const QString link = folder + QStringLiteral("/.tolvane-speedtest-LINK.tmp");
    ASSERT_EQ(::symlink(QFile::encodeName(precious).constData(), QFile::encodeName(link).constData()), 0);
    // The link gets an old date of its own, without touching its target. Otherwise it might stay
    // just because it is young, and the test would say nothing about links.
    const struct timespec old[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(link).constData(), old, AT_SYMLINK_NOFOLLOW);
    const QString sub = folder + QStringLiteral("/.tolvane-speedtest-DIR.tmp");
    ASSERT_TRUE(QDir().mkpath(sub));
    // The inner file is written before the folder is dated back, since adding an entry renews the
    // folder's modification time.
    ASSERT_TRUE(tolvane::fixtures::writeFile(sub + QStringLiteral("/inside"), "x"));
    ::utimensat(AT_FDCWD, QFile::encodeName(sub).constData(), old, 0);

    // Keeps the real file operations and replaces only the journal, so that the lines can be
    // compared below.
    class Journal : public PosixMeasureIO {
    public:
        QStringList lines;
        void journal(const QString& line) override { lines << line; }
    } io;
    DriveSpeedTest::sweepStale(folder, QDateTime::currentDateTimeUtc(), io);
    for (const QString& line : io.lines)
        say(line);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/.tolvane-speedtest-STALE.tmp")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/.tolvane-speedtest-YOUNG.tmp")));
    // Asks about the link itself. QFileInfo::exists would follow it and answer for the target.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(precious));
    EXPECT_TRUE(QFileInfo::exists(sub + QStringLiteral("/inside")));
    EXPECT_EQ(io.lines, QStringList{QStringLiteral("SPEED TEST · swept a stale test file on ") + QFileInfo(folder).fileName()});
}

TEST(DriveSpeedTestLive, MeasuresAndLeavesNothing)
{
    QTemporaryDir dir;
    int reports = 0;
    // With a duration of 0 the 64 MiB minimum alone ends the run, which keeps the test short.
    const auto mbs = DriveSpeedTest::run(dir.path(), 64 * MiB, 256 * MiB, 0.0, [&reports](qint64) { ++reports; }, {});
    // Skips only when the free room explains the lack of a result. With enough room, no result is
    // a failure.
    if (!mbs && DriveSpeedTest::testFileSize(tolvane::DriveCheck::freeBytes(dir.path()), 256 * MiB) == std::nullopt)
        GTEST_SKIP() << "too little room here";
    ASSERT_TRUE(mbs);
    say(QStringLiteral("write speed of %1: %2 MB/s").arg(dir.path()).arg(*mbs));
    EXPECT_GT(*mbs, 0);
    // Hidden is needed in the filter, because the test file's name starts with a dot and would go
    // unnoticed without it.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// Under strace: the test file is opened exclusively without following links,
// switched to O_DIRECT and flushed with fdatasync; the bench's file is read
// with O_DIRECT.
TEST(DriveSpeedTestLive, DirectIOUnderStrace)
{
    if (!tolvane::ProcessRunner::findOnPath(QStringLiteral("strace")))
        GTEST_SKIP() << "strace is not installed";
    QTemporaryDir dir;
    const QString trace = dir.filePath(QStringLiteral("trace"));
    // The measured folder is kept apart from the trace file, which lies one level up.
    const QString folder = dir.filePath(QStringLiteral("drive"));
    QDir().mkpath(folder);
    const auto ran = tolvane::testing::runProgram(
        QStringLiteral("strace"), {QStringLiteral("-f"), QStringLiteral("-e"), QStringLiteral("trace=openat,fcntl,fdatasync,unlink"),
                                   QStringLiteral("-o"), trace, QStringLiteral(TOLVANE_DEVICES_TOOL), QStringLiteral("speed"), folder,
                                   QStringLiteral("0"), QStringLiteral("64")});
    // Being installed is not enough: tracing may be forbidden, in a container for example, and
    // that is no failure of the code under test.
    if (!ran || !ran->succeeded())
        GTEST_SKIP() << "strace cannot trace here: " << (ran ? ran->standardError.toStdString() : ran.error().message.toStdString());
    // The tool prints live values first and its result last, so the last line is the one to show.
    say(QStringLiteral("tool: ") + QString::fromUtf8(ran->standardOutput).trimmed().split(QLatin1Char('\n')).last());
    QFile file(trace);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Captures the open flags and the descriptor. Mode 0644 is part of the pattern, as strace
    // shows a mode only for opens that can create a file.
    const auto open = QRegularExpression(QStringLiteral("openat\\(AT_FDCWD, \"[^\"]*\\.tolvane-speedtest-[^\"]*\\.tmp\", ([A-Z_|]+), 0644\\)\\s*= (\\d+)")).match(text);
    ASSERT_TRUE(open.hasMatch()) << text.toStdString();
    say(QStringLiteral("strace: ") + open.captured(0));
    EXPECT_TRUE(open.captured(1).contains(u"O_EXCL"));
    EXPECT_TRUE(open.captured(1).contains(u"O_NOFOLLOW"));
    const QString fd = open.captured(2);
    // The captured descriptor goes into this pattern and the fdatasync one, so both calls are
    // proven for the test file and not for some other file.
    const auto direct = QRegularExpression(QStringLiteral("fcntl\\(%1, F_SETFL, O_WRONLY\\|O_DIRECT\\)\\s*= 0").arg(fd)).match(text);
    ASSERT_TRUE(direct.hasMatch()) << text.toStdString();
    say(QStringLiteral("strace: ") + direct.captured(0));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("fdatasync\\(%1\\)\\s*= 0").arg(fd)).match(text).hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("unlink\\(\"[^\"]*\\.tolvane-speedtest-[^\"]*\\.tmp\"\\)\\s*= 0")).match(text).hasMatch());

    // The bench reads a card file with O_DIRECT.
    const QString clip = dir.filePath(QStringLiteral("C0001.MP4"));
    // 20 MiB is below the 32 MiB limit given to the bench, so the clip can be read in full.
    ASSERT_TRUE(tolvane::fixtures::writeFile(clip, QByteArray(20 * MiB, 'c')));
    const auto bench = tolvane::testing::runProgram(
        QStringLiteral("strace"), {QStringLiteral("-f"), QStringLiteral("-e"), QStringLiteral("trace=openat,fcntl"), QStringLiteral("-o"),
                                   trace, QStringLiteral(TOLVANE_DEVICES_TOOL), QStringLiteral("bench"), QStringLiteral("--limit-mb"),
                                   QStringLiteral("32"), clip});
    // No skip here: the first run has already shown that strace works on this machine.
    ASSERT_TRUE(bench && bench->succeeded());
    // strace starts its output file anew on each run, so this trace holds the bench's calls only.
    QFile again(trace);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    const QString readTrace = QString::fromUtf8(again.readAll());
    const auto readOpen = QRegularExpression(QStringLiteral("openat\\(AT_FDCWD, \"[^\"]*C0001\\.MP4\", [A-Z_|]+\\)\\s*= (\\d+)")).match(readTrace);
    ASSERT_TRUE(readOpen.hasMatch()) << readTrace.toStdString();
    const auto readDirect = QRegularExpression(QStringLiteral("fcntl\\(%1, F_SETFL, O_RDONLY\\|O_DIRECT\\)\\s*= 0").arg(readOpen.captured(1))).match(readTrace);
    EXPECT_TRUE(readDirect.hasMatch()) << readTrace.toStdString();
    say(QStringLiteral("strace: ") + readDirect.captured(0));
}

} // namespace
