// What a killed run, or a drive pulled mid-run, leaves under the engine's
// temporary names is cleared by the next run that writes there, and nothing
// of a run still alive is touched.

#include "CopyFixtures.h"
#include "FaultFileSystem.h"

#include "copy/LocalCopyEngine.h"
#include "copy/RunClaims.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <sys/file.h>
#include <sys/mount.h>

using namespace tolvane;
using namespace tolvane::testing;

namespace {

QStringList namesIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

JobResult runWith(const CopyJob& job, const QString& registry)
{
    CopyEngineOptions o = options(std::make_shared<FaultFileSystem>());
    o.runRegistry = registry;
    auto stream = LocalCopyEngine::create(o)->run(job);
    const auto events = collect(stream);
    EXPECT_EQ(countFinished(events), 1);
    const JobResult* finished = finishedOf(events);
    return finished ? *finished : JobResult{};
}

} // namespace

// ---------------------------------------------------------------------------
// Telling live runs from ended ones

TEST(RunClaimsTest, LiveClaimsAreSeenAndEndedOnesCleared)
{
    QTemporaryDir dir;
    const QString registry = dir.path() + "/runs";
    const QString f1 = dir.path() + "/DRIVE/Card/CLIP";
    const QString f2 = dir.path() + "/DRIVE/Card/Odd\nName";
    QDir().mkpath(f1);
    auto a = RunClaims::claim(registry, {f1});
    auto b = RunClaims::claim(registry, {f2});
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(b->claimedByOther(f1));
    EXPECT_TRUE(b->claimedByOther(f1 + "/"));
    EXPECT_TRUE(b->claimedByOther(dir.path() + "/DRIVE/Card/../Card/clip")); // one folder, however named
    EXPECT_FALSE(b->claimedByOther(f2));
    EXPECT_FALSE(b->claimedByOther(dir.path() + "/DRIVE/Card"));
    EXPECT_FALSE(a->claimedByOther(f2)); // claimed after a looked
    a->refresh();
    EXPECT_TRUE(a->claimedByOther(f2));
    EXPECT_FALSE(a->claimedByOther(dir.path() + "/DRIVE/Card/Odd"));

    // What a run left when it ended without tidying up is no claim.
    writeFile(registry + "/00000000-0000-4000-8000-000000000001.claim", f2.toUtf8() + QByteArray(1, '\0'));
    a->refresh();
    EXPECT_TRUE(a->claimedByOther(f2));
    EXPECT_FALSE(QFileInfo::exists(registry + "/00000000-0000-4000-8000-000000000001.claim"));

    a.reset();
    b->refresh();
    EXPECT_FALSE(b->claimedByOther(f1));
    EXPECT_EQ(namesIn(registry).size(), 1);
    b.reset();
    EXPECT_TRUE(namesIn(registry).isEmpty());
}

// Another process holds its claim for as long as it lives; once it is
// killed, its claim is over.
TEST(RunClaimsTest, ClaimOfAKilledProcessIsOver)
{
    QTemporaryDir dir;
    const QString registry = dir.path() + "/runs";
    QDir().mkpath(registry);
    ::chmod(QFile::encodeName(registry).constData(), 0700);
    const QString folder = dir.path() + "/DRIVE/Card";
    const QString claim = registry + "/00000000-0000-4000-8000-000000000002.claim";
    writeFile(claim, RunClaims::folderKey(folder).toUtf8() + QByteArray(1, '\0'));
    QProcess holder;
    // The lock is taken on the shell's own descriptor, which "sleep" keeps.
    holder.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"), QStringLiteral("exec 9<\"$0\" && flock -x 9 && exec sleep 60"), claim});
    if (!holder.waitForStarted(5000))
        GTEST_SKIP() << "no flock program here";
    // Wait until the other process holds the lock.
    bool held = false;
    for (int i = 0; i < 500 && !held; ++i) {
        const int fd = ::open(QFile::encodeName(claim).constData(), O_RDONLY | O_CLOEXEC);
        held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
        ::close(fd);
        if (!held)
            QThread::msleep(10);
    }
    ASSERT_TRUE(held);
    auto mine = RunClaims::claim(registry, {});
    ASSERT_TRUE(mine);
    EXPECT_TRUE(mine->claimedByOther(folder));
    holder.kill();
    holder.waitForFinished(5000);
    // The short-lived flock child shares the shell's descriptor and can
    // outlive the shell by a moment; the claim is over once nobody holds it.
    for (int i = 0; i < 500 && held; ++i) {
        const int fd = ::open(QFile::encodeName(claim).constData(), O_RDONLY | O_CLOEXEC);
        held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
        if (!held)
            ::flock(fd, LOCK_UN);
        ::close(fd);
        if (held)
            QThread::msleep(10);
    }
    ASSERT_FALSE(held) << "the killed holder still locks its claim";
    mine->refresh();
    EXPECT_FALSE(mine->claimedByOther(folder));
    EXPECT_FALSE(QFileInfo::exists(claim));
}

// A later launch takes over what a run cut off mid-way claimed, by the
// folders' own names (not their comparison keys), once; live runs keep theirs.
TEST(RunClaimsTest, EndedClaimsAreTakenOnceWithTheirFoldersAsNamed)
{
    QTemporaryDir dir;
    const QString registry = dir.path() + "/runs";
    const QString cut = dir.path() + "/DRIVE/Card_A/DCIM";
    const QString odd = dir.path() + "/DRIVE/Card_A/Odd\nName";
    const QString live = dir.path() + "/DRIVE/Card_B";
    QDir().mkpath(cut);
    // A live run first: a run that starts clears ended claims itself.
    auto running = RunClaims::claim(registry, {live});
    ASSERT_TRUE(running);
    const QStringList before = namesIn(registry);
    {
        auto ended = RunClaims::claim(registry, {cut, odd});
        ASSERT_TRUE(ended);
        // The process ends without tidying up: its claim stays, unlocked.
        QStringList claims = namesIn(registry);
        for (const QString& n : before)
            claims.removeAll(n);
        ASSERT_EQ(claims.size(), 1);
        ASSERT_EQ(::link(QFile::encodeName(registry + "/" + claims[0]).constData(),
                         QFile::encodeName(registry + "/kept.claim").constData()),
                  0);
    }
    writeFile(registry + "/.half-written.claim", (cut + QChar(u'\0')).toUtf8());

    const auto taken = RunClaims::takeEnded(registry);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].folders, (std::vector<QString>{cut, odd}));
    EXPECT_TRUE(RunClaims::takeEnded(registry).empty()); // handed out once
    EXPECT_EQ(namesIn(registry).size(), 2);              // the live claim and the hidden one stay
    EXPECT_TRUE(RunClaims::takeEnded(dir.path() + "/nowhere").empty());

    // Keys still compare folders however they are written.
    auto other = RunClaims::claim(registry, {});
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->claimedByOther(dir.path() + "/drive/card_b"));
}

TEST(RunClaimsTest, NoRegistryNoClaim)
{
    QTemporaryDir dir;
    writeFile(dir.path() + "/file", "x");
    EXPECT_FALSE(RunClaims::claim(dir.path() + "/file", {dir.path()}));
    EXPECT_FALSE(RunClaims::claim(QString(), {dir.path()}));
    ASSERT_EQ(::symlink(QFile::encodeName(dir.path()).constData(), QFile::encodeName(dir.path() + "/link").constData()),
              0);
    EXPECT_FALSE(RunClaims::claim(dir.path() + "/link", {dir.path()})); // a link is not the user's own folder
}

// ---------------------------------------------------------------------------
// Whole runs

// A killed run left its unverified copies (and one set aside by a run before
// it); another card's run left one too. The next run into that folder clears
// them: its own copies take their names, and no "A.MOV 2.tolv" remains.
// Links, folders, other files and other folders are never touched.
TEST(LeftoverTest, TemporariesOfEndedRunsAreClearedFromTheFoldersWritten)
{
    Scene s(1);
    s.addFile("CLIP/A.MOV", 9 * 1024 * 1024 + 17, 1);
    s.addFile("CLIP/B.MOV", 5000, 2);
    const QString folder = QFileInfo(s.output(0, 0)).absolutePath();
    const QString drive = *s.dests[0].volumeURL;
    writeFile(folder + "/A.MOV.tolv", randomBytes(3 * 1024 * 1024, 5));
    writeFile(folder + "/A.MOV 2.tolv", randomBytes(1000, 6));
    writeFile(folder + "/C0001.MXF.tolv", randomBytes(2000, 7));
    writeFile(folder + "/notes.txt", "keep");
    writeFile(drive + "/Card/ELSE/D.MOV.tolv", "elsewhere"); // a folder this run does not write
    QDir().mkpath(folder + "/dir.tolv");
    ASSERT_EQ(::symlink(QFile::encodeName(folder + "/notes.txt").constData(),
                        QFile::encodeName(folder + "/link.tolv").constData()),
              0);
    const QString registry = s.dir.path() + "/runs";

    const JobResult result = runWith(s.job(), registry);
    EXPECT_TRUE(result.isClean());
    EXPECT_EQ(namesIn(folder), (QStringList{"A.MOV", "B.MOV", "dir.tolv", "link.tolv", "notes.txt"}));
    EXPECT_EQ(readFile(s.output(0, 0)), s.contents[0]);
    EXPECT_EQ(readFile(drive + "/Card/ELSE/D.MOV.tolv"), "elsewhere");
    EXPECT_TRUE(namesIn(registry).isEmpty()); // the run's own claim went with it
}

// The same leftovers while the run that wrote them is still alive: they are
// that run's, and stay.
TEST(LeftoverTest, TemporariesOfALiveRunStay)
{
    Scene s(1);
    s.addFile("CLIP/B.MOV", 5000, 2);
    const QString folder = QFileInfo(s.output(0, 0)).absolutePath();
    writeFile(folder + "/C0001.MXF.tolv", "in flight");
    const QString registry = s.dir.path() + "/runs";
    auto alive = RunClaims::claim(registry, {folder});
    ASSERT_TRUE(alive);
    EXPECT_TRUE(runWith(s.job(), registry).isClean());
    EXPECT_EQ(readFile(folder + "/C0001.MXF.tolv"), "in flight");

    // Once it is over, the next run clears them.
    alive.reset();
    EXPECT_TRUE(runWith(s.job(), registry).isClean());
    EXPECT_FALSE(QFileInfo::exists(folder + "/C0001.MXF.tolv"));
}

// A run that starts while this one is reading a folder, and writes its first
// copy there before this one gets to clear it: it claimed the folder before
// it wrote, so its copy is seen as alive and stays.
TEST(LeftoverTest, RunStartingDuringTheClearingKeepsItsCopy)
{
    struct LateRunFileSystem : FaultFileSystem {
        QString registry;
        QString folder;
        std::unique_ptr<RunClaims> late;
        Result<std::vector<FolderEntry>> listFolder(const QString& path) override
        {
            if (path == folder && !late) {
                late = RunClaims::claim(registry, {folder});
                writeFile(folder + "/C0001.MXF.tolv", "in flight");
            }
            return FaultFileSystem::listFolder(path);
        }
    };
    Scene s(1);
    s.addFile("CLIP/B.MOV", 5000, 2);
    auto fs = std::make_shared<LateRunFileSystem>();
    fs->registry = s.dir.path() + "/runs";
    fs->folder = QFileInfo(s.output(0, 0)).absolutePath();
    QDir().mkpath(fs->folder);
    CopyEngineOptions o = options(fs);
    o.runRegistry = fs->registry;
    auto stream = LocalCopyEngine::create(o)->run(s.job());
    const auto events = collect(stream);
    ASSERT_TRUE(fs->late);
    EXPECT_TRUE(finishedOf(events)->isClean());
    EXPECT_EQ(readFile(fs->folder + "/C0001.MXF.tolv"), "in flight");
}

// A drive that holds the card easily, half filled by what a killed run left:
// before, the next run kept the leftovers and ran out of room.
TEST(LeftoverTest, LeftoversNoLongerFillADriveThatFitsTheCard)
{
    Scene s(1);
    const QString mountPoint = *s.dests[0].volumeURL;
    if (::mount("tolvane-test", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=16m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        QString at;
        ~Unmount() { ::umount2(QFile::encodeName(at).constData(), MNT_DETACH); }
    } unmount{mountPoint};
    s.seat(0); // the drive is the tmpfs now
    s.addFile("CLIP/A.MOV", 5 * 1024 * 1024, 1);
    s.addFile("CLIP/B.MOV", 5 * 1024 * 1024, 2);
    const QString folder = QFileInfo(s.output(0, 0)).absolutePath();
    writeFile(folder + "/A.MOV.tolv", randomBytes(5 * 1024 * 1024, 3));
    writeFile(folder + "/B.MOV.tolv", randomBytes(5 * 1024 * 1024, 4));
    const JobResult result = runWith(s.job(), s.dir.path() + "/runs");
    EXPECT_FALSE(result.anyDestinationFull());
    EXPECT_TRUE(result.isClean());
    EXPECT_EQ(namesIn(folder), (QStringList{"A.MOV", "B.MOV"}));
}
