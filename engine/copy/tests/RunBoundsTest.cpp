// The edges of a run: a destination that is gone before the run starts or
// goes during it, and a card that changes while its copies are verified.

#include "CopyFixtures.h"
#include "FaultFileSystem.h"

#include "copy/CopyPass.h"
#include "copy/LocalCopyEngine.h"
#include "foundation/TPLog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <functional>
#include <mutex>
#include <sys/mount.h>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::testing;

namespace {

const QString disconnectedWords = QStringLiteral("Destination drive disconnected — this path is no longer that drive");

// The fault seam with a hook on every open for reading and every folder
// made: a test can change the world at a known point of the run (the card's
// next file, a read-back, the moment after the engine looked at a drive and
// before it makes a copy's folders there).
class HookFileSystem : public FaultFileSystem {
public:
    std::function<void(const QString&)> onOpenRead;
    std::function<void(const QString&)> onMakeFolders;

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
    int makeFolders(const QString& path, const QString& within, const DriveIdentity* drive,
                    std::vector<QString>* created) override
    {
        std::function<void(const QString&)> hook;
        {
            std::lock_guard lock(hookLock_);
            hook = onMakeFolders;
        }
        if (hook)
            hook(path);
        return FaultFileSystem::makeFolders(path, within, drive, created);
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
    EXPECT_EQ(fs.makeFolders(at(c.path), at(c.within), nullptr, &created), c.code);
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

// ---------------------------------------------------------------------------
// A destination that is not the drive seated there gets nothing

namespace {

// What the journal gained since offset.
QString journalSince(qint64 offset)
{
    TPLog::drain();
    QFile f(TPLog::journalPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    f.seek(offset);
    return QString::fromUtf8(f.readAll());
}

qint64 journalSize()
{
    TPLog::drain();
    return QFileInfo(TPLog::journalPath()).size();
}

} // namespace

struct SeatCase {
    const char* name;
    std::function<void(Scene&, const QString& folder)> change; // after seating, before the run
    const char* why;                                            // the journal's reason
};
void PrintTo(const SeatCase& c, std::ostream* os) { *os << c.name; }

class SeatedDriveTest : public ::testing::TestWithParam<SeatCase> {};

// Drive 2 was seated on its folder; by the run its folder is gone, is a file,
// is another drive, or the destination never said which drive it was. The
// other drive is copied as usual; nothing of the card lands at drive 2's path.
TEST_P(SeatedDriveTest, ADestinationThatIsNotTheSeatedDriveGetsNothing)
{
    const SeatCase c = GetParam();
    Scene s(2);
    s.addFile("CLIP/A.MOV", 9 * 1024 * 1024 + 17, 1);
    s.addFile("B.JPG", 4000, 2);
    const QString folder = *s.dests[1].volumeURL;
    c.change(s, folder);
    const QStringList before = entriesUnder(folder);
    const bool wasFile = QFileInfo(folder).isFile();
    CopyJob job = s.job();
    job.folders[s.dests[1].id] = {folder + "/Card/EMPTY"};
    const qint64 journalAt = journalSize();
    const RunLog r = runWith(std::make_shared<FaultFileSystem>(), job);
    for (size_t f = 0; f < s.files.size(); ++f) {
        EXPECT_EQ(r.of(s, f, 1).status, FileStatus::flagged);
        EXPECT_EQ(r.of(s, f, 1).reason, disconnectedWords);
        EXPECT_EQ(r.of(s, f, 1).attempts, 0);
        EXPECT_EQ(r.of(s, f, 0).status, FileStatus::verified);
        EXPECT_EQ(readFile(s.output(f, 0)), s.contents[f]);
    }
    EXPECT_EQ(entriesUnder(folder), before) << "something was written at the drive's path";
    EXPECT_EQ(QFileInfo(folder).isFile(), wasFile);
    EXPECT_EQ(r.finished.destinations[1].verified, 0);
    EXPECT_NE(r.finished.verdict(false, true, false), RunVerdict::safeToFormat);
    EXPECT_TRUE(journalSince(journalAt).contains(QStringLiteral("Drive 2 is not there at the start — ") + c.why))
        << journalSince(journalAt).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SeatedDriveTest,
    ::testing::Values(
        SeatCase{"missingFolder", [](Scene&, const QString& folder) { ASSERT_TRUE(QDir().rmdir(folder)); },
                 "its folder is missing"},
        SeatCase{"notAFolder",
                 [](Scene&, const QString& folder) {
                     ASSERT_TRUE(QDir().rmdir(folder));
                     writeFile(folder, "not a drive");
                 },
                 "its path is not a folder"},
        // A drive seated at this path earlier: another mount of it now.
        SeatCase{"otherDrive", [](Scene& s, const QString&) { s.dests[1].seated.mountId += 1000; },
                 "it is no longer the drive that was seated"},
        SeatCase{"emptyIdentity", [](Scene& s, const QString&) { s.dests[1].seated = DriveIdentity{}; },
                 "the drive that was seated there is not known"}),
    [](const auto& info) { return std::string(info.param.name); });

// A real drive: ext4 on a loop device, mounted on a folder and seated there,
// then unmounted with its mount point left behind (an fstab entry, a hand
// mount, a folder the desktop left): before the run, or pulled during it
// just after the engine looked at the drive and before it made a copy's
// folders there. The run writes nothing into the folder on the disk
// beneath, flags every file of that drive, and the card is not called safe
// to format.
TEST(SeatedDriveTest, AnUnmountedDrivesLeftoverFolderGetsNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root (loop devices and mounts)";
    const QString mkfs = QStandardPaths::findExecutable("mkfs.ext4", {"/usr/sbin", "/sbin"});
    const QString losetup = QStandardPaths::findExecutable("losetup", {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    if (mkfs.isEmpty() || losetup.isEmpty())
        GTEST_SKIP() << "mkfs.ext4 or losetup is not installed";
    const auto run = [](const QString& program, const QStringList& args, QByteArray* out = nullptr) {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return false;
        if (out)
            *out = p.readAllStandardOutput();
        return true;
    };
    for (const bool duringTheRun : {false, true}) {
        SCOPED_TRACE(duringTheRun ? "pulled after the engine looked at it" : "unmounted before the run");
        Scene s(2);
        s.addFile("CLIP/A.MOV", 9 * 1024 * 1024 + 17, 1);
        s.addFile("B.JPG", 4000, 2);
        const QString image = s.dir.path() + "/drive.img";
        {
            QFile f(image);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(32 * 1024 * 1024));
        }
        ASSERT_TRUE(run(mkfs, {"-q", "-F", image}));
        QByteArray out;
        if (!run(losetup, {"--find", "--show", image}, &out))
            GTEST_SKIP() << "no loop device";
        const QString loop = QString::fromLocal8Bit(out).trimmed();
        const QString folder = *s.dests[1].volumeURL;
        const QByteArray at = QFile::encodeName(folder);
        struct Detach {
            std::function<void()> done;
            ~Detach() { done(); }
        } detach{[&] {
            ::umount2(at.constData(), MNT_DETACH); // when a check failed while it was mounted
            run(losetup, {"-d", loop});
        }};
        ASSERT_EQ(::mount(QFile::encodeName(loop).constData(), at.constData(), "ext4", 0, nullptr), 0);
        s.seat(1); // seated while the drive is there
        const DriveIdentity seated = s.dests[1].seated;
        auto fs = std::make_shared<HookFileSystem>();
        bool pulled = false;
        if (duringTheRun) {
            // The engine has found the seated drive there: it goes as the
            // engine makes its first folder on it, as a lazy unmount does.
            fs->onMakeFolders = [&](const QString& path) {
                if (!pulled && path.startsWith(folder))
                    pulled = ::umount2(at.constData(), MNT_DETACH) == 0;
            };
        } else {
            ASSERT_EQ(::umount2(at.constData(), 0), 0);
        }
        const RunLog r = runWith(fs, s.job());
        EXPECT_EQ(pulled, duringTheRun) << "the drive was never pulled at its moment";
        ASSERT_TRUE(QFileInfo(folder).isDir()) << "the mount point stays";
        ASSERT_NE(DriveIdentity::ofFolder(folder), seated);
        EXPECT_TRUE(entriesUnder(folder).isEmpty()) << entriesUnder(folder).join(", ").toStdString();
        for (size_t f = 0; f < s.files.size(); ++f) {
            EXPECT_EQ(r.of(s, f, 1).status, FileStatus::flagged);
            EXPECT_EQ(r.of(s, f, 1).reason, disconnectedWords);
            EXPECT_EQ(r.of(s, f, 0).status, FileStatus::verified);
        }
        EXPECT_FALSE(r.finished.isClean());
        EXPECT_NE(r.finished.verdict(false, true, false), RunVerdict::safeToFormat);
    }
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
