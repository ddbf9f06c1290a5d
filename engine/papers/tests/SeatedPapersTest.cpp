// Every paper goes through its drive's check: written on the drive seated
// at a folder, refused at the folder a pulled drive leaves behind, at another
// drive mounted in its place, through a drive mounted inside it, and for a
// drive whose identity was never read. Real mounts (tmpfs, as root): a
// refused paper leaves nothing at all beneath the mount point.

#include "EverythingBelow.h"
#include "PaperTestSupport.h"

#include "papers/PaperFile.h"

#include <QTemporaryDir>

#include <functional>

#include <sys/mount.h>
#include <unistd.h>

using namespace tolvane;
using tolvane::testsupport::everythingBelow;

namespace {

bool mountTmpfs(const QString& at)
{
    QDir().mkpath(at);
    return ::mount("tolvane-test", at.toLocal8Bit().constData(), "tmpfs", 0, "size=4m") == 0;
}

void unmount(const QString& at)
{
    ::umount2(at.toLocal8Bit().constData(), MNT_DETACH);
}

// A drive mounted at DRIVE for one case, and whatever else the case mounts;
// all of it let go at the end.
struct Scene {
    QTemporaryDir dir;
    QString drive = dir.path() + QStringLiteral("/DRIVE");
    QStringList mounted;

    bool mount(const QString& at)
    {
        if (!mountTmpfs(at))
            return false;
        mounted.prepend(at);
        return true;
    }
    ~Scene()
    {
        for (const QString& at : mounted)
            unmount(at);
    }
};

struct Case {
    const char* what;
    // What happens after the drive was seated, before the papers are written.
    std::function<bool(Scene&)> then;
    bool identityRead = true;
    bool written = false;
    // Where nothing of the papers may be afterwards.
    QString (*untouched)(const Scene&) = nullptr;
};

using Write = std::function<bool(const SeatedDrive&, const QString& root)>;

} // namespace

TEST(SeatedPapers, EveryPaperIsWrittenOnTheSeatedDriveOrNowhere)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a drive";
    const std::vector<std::pair<const char*, Write>> writes = {
        {"folders", [](const SeatedDrive& d, const QString& root) {
             return bool(PaperFile::makeFolders(d, root + QStringLiteral("/Day 1/Reports")));
         }},
        {"a new paper", [](const SeatedDrive& d, const QString& root) {
             const auto w = PaperFile::createNew(d, root + QStringLiteral("/Day 1/Tolvane Manifest.txt"), "manifest");
             EXPECT_TRUE(w || w.error().code == SeatedDrive::awayCode) << w.error().message.toStdString();
             return bool(w);
         }},
        {"a paper rewritten", [](const SeatedDrive& d, const QString& root) {
             return bool(PaperFile::replace(d, root + QStringLiteral("/Day 1/Tolvane Manifest.txt"), "stopped"));
         }},
        {"a paper under a free name", [](const SeatedDrive& d, const QString& root) {
             return bool(PaperFile::fileUnderFreeNameOf(d, root + QStringLiteral("/Day 1/Reports/TP-1.txt"), "report"));
         }},
    };
    const auto mountPoint = [](const Scene& s) { return s.drive; };
    const auto inner = [](const Scene& s) { return s.drive + QStringLiteral("/Day 1"); };
    const std::vector<Case> cases = {
        {"the seated drive is there", [](Scene&) { return true; }, true, true, nullptr},
        {"its mount point is left behind",
         [](Scene& s) {
             unmount(s.drive);
             s.mounted.removeAll(s.drive);
             return true;
         },
         true, false, mountPoint},
        {"another drive is mounted in its place",
         [](Scene& s) {
             unmount(s.drive);
             s.mounted.removeAll(s.drive);
             return s.mount(s.drive);
         },
         true, false, mountPoint},
        {"another drive is mounted inside it",
         [](Scene& s) { return s.mount(s.drive + QStringLiteral("/Day 1")); }, true, false, inner},
        {"its identity was never read", [](Scene&) { return true; }, false, false, mountPoint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        if (!s.mount(s.drive))
            GTEST_SKIP() << "cannot mount a tmpfs here";
        const auto seatedAs = DriveIdentity::ofFolder(s.drive);
        ASSERT_TRUE(seatedAs);
        const SeatedDrive drive(s.drive, c.identityRead ? *seatedAs : DriveIdentity{});
        ASSERT_TRUE(c.then(s));
        for (const auto& [name, write] : writes) {
            SCOPED_TRACE(name);
            EXPECT_EQ(write(drive, s.drive), c.written);
        }
        if (c.written) {
            EXPECT_EQ(everythingBelow(s.drive),
                      (QStringList{QStringLiteral("Day 1"), QStringLiteral("Day 1/Reports"),
                                   QStringLiteral("Day 1/Reports/TP-1.txt"), QStringLiteral("Day 1/Tolvane Manifest.txt")}));
            EXPECT_EQ(papertest::readBytes(s.drive + QStringLiteral("/Day 1/Tolvane Manifest.txt")), QByteArray("stopped"));
        } else {
            EXPECT_EQ(everythingBelow(c.untouched(s)), QStringList());
        }
        // The refusal says why, in the paper's own words.
        if (!c.written) {
            const QString folder = c.untouched(s);
            const auto refused = PaperFile::createNew(drive, folder + QStringLiteral("/paper.txt"), "x");
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error().code, SeatedDrive::awayCode);
            EXPECT_TRUE(refused.error().message.startsWith(QStringLiteral("couldn't write “paper.txt” — ")))
                << refused.error().message.toStdString();
            EXPECT_EQ(everythingBelow(folder), QStringList());
        }
    }
}
