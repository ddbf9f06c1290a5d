// The edges of a run: a destination that is gone before the run starts or
// goes during it, and a card that changes while its copies are verified.

#include "CopyFixtures.h"
#include "FaultFileSystem.h"

#include "copy/CopyPass.h"
#include "copy/LocalCopyEngine.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <mutex>
#include <sys/mount.h>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::testing;

namespace {

const QString disconnectedWords = QStringLiteral("Destination drive disconnected — this path is no longer that drive");

// The fault seam with a hook on every open for reading: a test can change
// the world at a known point of the run (the card's next file, a read-back).
class HookFileSystem : public FaultFileSystem {
public:
    std::function<void(const QString&)> onOpenRead;

    int openRead(const QString& path, bool direct) override
    {
        std::function<void(const QString&)> hook;
        {
            std::lock_guard lock(hookLock_);
            hook = onOpenRead;
        }
        if (hook)
            hook(path);
        return FaultFileSystem::openRead(path, direct);
    }

private:
    std::mutex hookLock_;
};

struct RunLog {
    std::vector<CopyEvent> events;
    std::map<QString, EngineFileResult> results;
    JobResult finished;

    const EngineFileResult& of(const Scene& s, size_t file, size_t dest) const
    {
        return results.at(EngineFileResult::key(s.files[file].id, s.dests[dest].id));
    }
};

RunLog runWith(std::shared_ptr<FileSystem> fs, const CopyJob& job, bool pipelined = false)
{
    CopyEngineOptions o = options(std::move(fs), pipelined);
    o.pipelineHandoffBytes = 1;
    auto stream = LocalCopyEngine::create(o)->run(job);
    RunLog r;
    r.events = collect(stream);
    r.results = indexResultsByKey(fileResults(r.events));
    EXPECT_EQ(countFinished(r.events), 1);
    if (const JobResult* f = finishedOf(r.events))
        r.finished = *f;
    return r;
}

QStringList entriesUnder(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// The destination's own folder is never made

struct FolderCase {
    const char* name;
    QString path;   // below the temporary folder
    QString within; // below the temporary folder; empty: no bound
    int code;
    QStringList made;
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class MakeFoldersTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(MakeFoldersTest, OnlyFoldersBelowTheDestinationAreMade)
{
    const FolderCase c = GetParam();
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/VOL");
    writeFile(dir.path() + "/FILE", "x");
    ASSERT_EQ(::symlink("VOL", QFile::encodeName(dir.path() + "/LINK").constData()), 0);
    const auto at = [&](const QString& rel) { return rel.isEmpty() ? QString() : dir.path() + "/" + rel; };
    std::vector<QString> created;
    PosixFileSystem fs;
    EXPECT_EQ(fs.makeFolders(at(c.path), at(c.within), &created), c.code);
    QStringList made;
    for (const QString& p : created)
        made << p.mid(dir.path().size() + 1);
    EXPECT_EQ(made, c.made);
    for (const QString& rel : c.made)
        EXPECT_TRUE(QFileInfo(at(rel)).isDir()) << rel.toStdString();
    if (c.code != 0) {
        EXPECT_EQ(entriesUnder(dir.path()),
                  (QStringList{dir.path() + "/FILE", dir.path() + "/LINK", dir.path() + "/VOL"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MakeFoldersTest,
    ::testing::Values(FolderCase{"belowTheVolume", "VOL/Card/CLIP", "VOL", 0, {"VOL/Card", "VOL/Card/CLIP"}},
                      FolderCase{"theVolumeItself", "VOL", "VOL", 0, {}},
                      FolderCase{"trailingSeparators", "VOL/Card/", "VOL/", 0, {"VOL/Card"}},
                      FolderCase{"volumeGone", "GONE/Card/CLIP", "GONE", ENOENT, {}},
                      FolderCase{"volumeIsAFile", "FILE/Card", "FILE", ENOTDIR, {}},
                      FolderCase{"outsideTheVolume", "OTHER/Card", "VOL", ENOTDIR, {}},
                      FolderCase{"nameSharingTheVolumePrefix", "VOL2/Card", "VOL", ENOTDIR, {}},
                      // The same folder reached through a link, on either side.
                      FolderCase{"volumeThroughALink", "VOL/Card", "LINK", 0, {"VOL/Card"}},
                      FolderCase{"pathThroughALink", "LINK/Card", "VOL", 0, {"VOL/Card"}},
                      FolderCase{"fileInTheWay", "FILE/x", "", ENOTDIR, {}},
                      FolderCase{"unboundedMakesEveryParent", "NEW/Card", "", 0, {"NEW", "NEW/Card"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A drive pulled before GO: its folder is gone (or was never there). Nothing
// of the run may land in its place on the disk beneath, and every file on
// it is answered as disconnected; the other drive is copied as usual.
TEST(DestinationAtStartTest, MissingDestinationFolderIsNeverMade)
{
    for (bool pipelined : {false, true}) {
        Scene s(2);
        s.addFile("CLIP/A.MOV", 9 * 1024 * 1024 + 17, 1);
        s.addFile("B.JPG", 4000, 2);
        const QString gone = *s.dests[1].volumeURL;
        ASSERT_TRUE(QDir().rmdir(gone));
        CopyJob job = s.job();
        job.folders[s.dests[1].id] = {gone + "/Card/EMPTY"};
        job.folders[s.dests[0].id] = {*s.dests[0].volumeURL + "/Card/EMPTY"};
        const RunLog r = runWith(std::make_shared<FaultFileSystem>(), job, pipelined);
        for (size_t f = 0; f < s.files.size(); ++f) {
            EXPECT_EQ(r.of(s, f, 1).status, FileStatus::flagged);
            EXPECT_EQ(r.of(s, f, 1).reason, disconnectedWords);
            EXPECT_EQ(r.of(s, f, 1).attempts, 0);
            EXPECT_EQ(r.of(s, f, 0).status, FileStatus::verified);
            EXPECT_EQ(readFile(s.output(f, 0)), s.contents[f]);
        }
        EXPECT_FALSE(QFileInfo::exists(gone)) << pipelined;
        EXPECT_TRUE(QFileInfo(*s.dests[0].volumeURL + "/Card/EMPTY").isDir());
        EXPECT_EQ(r.finished.destinations[1].verified, 0);
        EXPECT_NE(r.finished.verdict(false, true, false), RunVerdict::safeToFormat);
    }
}

// The mount point is still there, but the drive seated in it is not: what
// is left is an empty folder on the disk beneath.
TEST(DestinationAtStartTest, DriveNoLongerTheOneSeatedGetsNothing)
{
    Scene s(2);
    s.addFile("A.MOV", 5000, 1);
    const QString mountPoint = *s.dests[1].volumeURL;
    PosixFileSystem posix;
    std::optional<DriveIdentity> seated;
    if (::mount("tolvane-test", mountPoint.toLocal8Bit().constData(), "tmpfs", 0, "size=4m") == 0) {
        // Seated while the drive was there, then pulled.
        seated = posix.identity(mountPoint);
        ::umount2(mountPoint.toLocal8Bit().constData(), MNT_DETACH);
    } else {
        // Without the right to mount: a drive seated at this path earlier.
        seated = posix.identity(mountPoint);
        ASSERT_TRUE(seated);
        seated->mountId += 1000;
    }
    ASSERT_TRUE(seated);
    ASSERT_NE(posix.identity(mountPoint), seated);
    std::vector<EngineDestination> dests = s.dests;
    dests[1].seated = seated;
    dests[0].seated = posix.identity(*s.dests[0].volumeURL);
    CopyJob job = s.job();
    job.destinations = dests;
    const RunLog r = runWith(std::make_shared<FaultFileSystem>(), job);
    EXPECT_EQ(r.of(s, 0, 1).reason, disconnectedWords);
    EXPECT_EQ(r.of(s, 0, 1).attempts, 0);
    EXPECT_EQ(r.of(s, 0, 0).status, FileStatus::verified);
    EXPECT_TRUE(entriesUnder(mountPoint).isEmpty());
}

// The drive goes during the run and takes its mount point with it: the next
// file must not rebuild the drive's folders on the disk beneath.
TEST(DestinationAtStartTest, DriveGoneDuringTheRunIsNotRebuilt)
{
    Scene s(2);
    s.addFile("CLIP/A.MOV", 5000, 1);
    s.addFile("CLIP/B.MOV", 6000, 2);
    const QString gone = *s.dests[1].volumeURL;
    auto fs = std::make_shared<HookFileSystem>();
    fs->onOpenRead = [&, done = false](const QString& path) mutable {
        if (!done && path == *s.files[1].sourceURL) {
            done = true;
            QDir(gone).removeRecursively();
        }
    };
    const RunLog r = runWith(fs, s.job());
    EXPECT_EQ(r.of(s, 1, 1).reason, disconnectedWords);
    EXPECT_EQ(r.of(s, 1, 1).attempts, 1);
    EXPECT_EQ(r.of(s, 0, 1).status, FileStatus::flagged);
    EXPECT_EQ(r.of(s, 1, 0).status, FileStatus::verified);
    EXPECT_FALSE(QFileInfo::exists(gone));
}

// ---------------------------------------------------------------------------
// The card looked at once more at the end of a run without Double Check

enum class CardChange { none, sameSizeRewrite, dateOnly, removed };

struct CardCase {
    const char* name;
    CardChange change;
    bool doubleCheck;
    bool unstable;
};
void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }

class CardChangeTest : public ::testing::TestWithParam<CardCase> {};

// A card rewritten while its copies are read back: the copies were verified
// against what was read, but the card no longer holds it, so the card must
// not be called safe to format.
TEST_P(CardChangeTest, CardChangedDuringTheRunIsUnstable)
{
    const CardCase c = GetParam();
    Scene s(2);
    s.addFile("A.MOV", 9 * 1024 * 1024 + 17, 1);
    s.addFile("B.JPG", 4000, 2);
    const QString card = *s.files[1].sourceURL;
    auto fs = std::make_shared<HookFileSystem>();
    std::once_flag once;
    fs->onOpenRead = [&](const QString& path) {
        if (!path.endsWith(QStringLiteral(".tolv")))
            return;
        std::call_once(once, [&] {
            const QDateTime later = QFileInfo(card).lastModified().addSecs(100);
            switch (c.change) {
            case CardChange::none: return;
            case CardChange::sameSizeRewrite: writeFile(card, randomBytes(4000, 77)); break;
            case CardChange::dateOnly: break;
            case CardChange::removed: QFile::remove(card); return;
            }
            QFile f(card);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(later, QFileDevice::FileModificationTime));
        });
    };
    const RunLog r = runWith(fs, s.job(c.doubleCheck));
    EXPECT_EQ(r.finished.sourceUnstable, c.unstable);
    EXPECT_EQ(r.finished.verdict(false, true, false),
              c.unstable ? RunVerdict::cardMayBeFailing : RunVerdict::safeToFormat);
    for (size_t d = 0; d < s.dests.size(); ++d) {
        EXPECT_EQ(r.of(s, 1, d).status, FileStatus::verified);
        EXPECT_EQ(readFile(s.output(1, d)), s.contents[1]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CardChangeTest,
    ::testing::Values(CardCase{"unchanged", CardChange::none, false, false},
                      CardCase{"sameSizeRewrite", CardChange::sameSizeRewrite, false, true},
                      CardCase{"dateOnly", CardChange::dateOnly, false, true},
                      CardCase{"removed", CardChange::removed, false, true},
                      // Double Check reads the card itself; a new date alone is no new bytes.
                      CardCase{"dateOnlyWithDoubleCheck", CardChange::dateOnly, true, false}),
    [](const auto& info) { return std::string(info.param.name); });
