#include "SeatedDestination.h"
#include "Fakes.h"
#include "RewrapFixture.h"
#include "app/rewrap/RewrapSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tolvane::app {
namespace {

bool makeLink(const QString& target, const QString& link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

struct SessionVolume {
    QTemporaryDir temp;
    QString volume = temp.path() + QStringLiteral("/COPY1");
    QString parent = volume + u'/' + RewrapSession::parentName;
    QString outside = temp.path() + QStringLiteral("/outside");
    fakes::RecordingJournal journal;
    SessionVolume()
    {
        QDir().mkpath(volume);
        fakes::writeBytes(outside + QStringLiteral("/keep.bin"), 64, 'k');
    }
    QStringList entries() const
    {
        return QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }
};

TEST(RewrapSessionTest, ASessionFolderIsMadeUnderTolvaneSessionWithItsClaim)
{
    SessionVolume v;
    const auto session = RewrapSession::open(fixtures::seatedAt(v.volume));
    ASSERT_TRUE(session);
    EXPECT_EQ(QFileInfo(session->folder()).path(), v.parent);
    EXPECT_TRUE(QFileInfo::exists(session->folder() + u'/' + RewrapSession::claimName));
    EXPECT_EQ(session->originalPath(QStringLiteral("DCIM/A.MP4")), session->folder() + QStringLiteral("/originals/DCIM/A.MP4"));
    EXPECT_EQ(session->rewrappedFolder(3), session->folder() + QStringLiteral("/rewrapped/3"));
    // Nothing is made through a "Tolvane Session" that is a link.
    SessionVolume w;
    QDir().mkpath(w.outside + QStringLiteral("/linked"));
    ASSERT_TRUE(makeLink(w.outside + QStringLiteral("/linked"), w.parent));
    EXPECT_FALSE(RewrapSession::open(fixtures::seatedAt(w.volume)));
    EXPECT_TRUE(QDir(w.outside + QStringLiteral("/linked")).isEmpty());
}

// A shared volume holds other runs' sessions beside the ones this machine
// left behind when it crashed: the sweep takes only the latter.
TEST(RewrapSessionTest, TheSweepRemovesOnlyThisMachinesEndedSessionsAndNeverFollowsALink)
{
    SessionVolume v;
    QString ended;
    {
        const auto crashed = RewrapSession::open(fixtures::seatedAt(v.volume));
        ASSERT_TRUE(crashed);
        ended = QFileInfo(crashed->folder()).fileName();
        fakes::writeBytes(crashed->originalPath(QStringLiteral("DCIM/GX010001.MP4")), 100, 'a');
        ASSERT_TRUE(makeLink(v.outside, crashed->folder() + QStringLiteral("/originals/escape")));
    } // its run is over: the claim is no longer held
    const auto live = RewrapSession::open(fixtures::seatedAt(v.volume)); // a run of this machine still going
    ASSERT_TRUE(live);
    fakes::writeBytes(live->originalPath(QStringLiteral("A.MP4")), 10, 'b');
    // Another machine's run on the shared volume.
    const QString other = v.parent + QStringLiteral("/0D5F6C8E-0000-4000-8000-000000000001");
    fakes::writeBytes(other + QStringLiteral("/originals/B.MP4"), 10, 'c');
    {
        QFile claim(other + u'/' + RewrapSession::claimName);
        ASSERT_TRUE(claim.open(QIODevice::WriteOnly));
        claim.write("6f746865722d6d616368696e65\n4242\n");
    }
    // A folder nobody claimed, and a link to a folder elsewhere.
    fakes::writeBytes(v.parent + QStringLiteral("/BARE/C.MP4"), 10, 'd');
    ASSERT_TRUE(makeLink(v.outside, v.parent + QStringLiteral("/LINK")));

    const QStringList swept = RewrapSession::sweep(v.volume, v.journal);
    EXPECT_EQ(swept, QStringList{ended});
    EXPECT_EQ(v.journal.lines,
              QStringList{QStringLiteral("REWRAP · swept a crashed run's session folder (") + ended + u')'});
    EXPECT_FALSE(QFileInfo::exists(v.parent + u'/' + ended));
    EXPECT_TRUE(QFileInfo::exists(live->originalPath(QStringLiteral("A.MP4"))));
    EXPECT_TRUE(QFileInfo::exists(other + QStringLiteral("/originals/B.MP4")));
    EXPECT_TRUE(QFileInfo::exists(v.parent + QStringLiteral("/BARE/C.MP4")));
    EXPECT_TRUE(QFileInfo(v.parent + QStringLiteral("/LINK")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(v.outside + QStringLiteral("/keep.bin")));
    // A second sweep finds nothing more.
    EXPECT_TRUE(RewrapSession::sweep(v.volume, v.journal).isEmpty());
}

TEST(RewrapSessionTest, ClearingRemovesThisRunsFolderOnlyAndThenTheEmptyParent)
{
    SessionVolume v;
    auto mine = RewrapSession::open(fixtures::seatedAt(v.volume));
    auto beside = RewrapSession::open(fixtures::seatedAt(v.volume));
    ASSERT_TRUE(mine && beside);
    fakes::writeBytes(mine->originalPath(QStringLiteral("DCIM/X.MP4")), 100, 'x');
    fakes::writeBytes(mine->rewrappedFolder(0) + QStringLiteral("/X.mov"), 100, 'y');
    const QString besideFolder = beside->folder();
    clearRewrapSession(mine, v.journal);
    EXPECT_FALSE(mine);
    EXPECT_EQ(v.entries(), QStringList{QFileInfo(besideFolder).fileName()}); // the parent stays for it
    EXPECT_EQ(v.journal.lines, QStringList{QStringLiteral("REWRAP · session folder cleared")});
    // A second clear in a row does nothing and says nothing.
    clearRewrapSession(mine, v.journal);
    EXPECT_EQ(v.journal.lines.size(), 1);
    clearRewrapSession(beside, v.journal);
    EXPECT_FALSE(QFileInfo::exists(v.parent));
    EXPECT_EQ(v.journal.lines.size(), 2);
}

TEST(RewrapSessionTest, ClearingNeverFollowsALinkAndKeepsEveryVerifiedCopy)
{
    SessionVolume v;
    auto session = RewrapSession::open(fixtures::seatedAt(v.volume));
    ASSERT_TRUE(session);
    // Links inside the session to a folder and a file elsewhere.
    QDir().mkpath(session->folder() + QStringLiteral("/originals"));
    ASSERT_TRUE(makeLink(v.outside, session->folder() + QStringLiteral("/originals/folder-link")));
    ASSERT_TRUE(makeLink(v.outside + QStringLiteral("/keep.bin"), session->folder() + QStringLiteral("/file-link")));
    // A verified copy of the run that lies inside the session folder, named
    // to the clean-up through a linked spelling of the volume.
    const QString copy = session->rewrappedFolder(1) + QStringLiteral("/GX010002.mov");
    fakes::writeBytes(copy, 500, 'v');
    fakes::writeBytes(session->rewrappedFolder(0) + QStringLiteral("/GX010001.mov"), 500, 'w');
    const QString alias = v.temp.path() + QStringLiteral("/alias");
    ASSERT_TRUE(makeLink(v.volume, alias));
    const QString spelled = alias + copy.mid(v.volume.size());
    const QString folder = session->folder();
    clearRewrapSession(session, v.journal, {spelled});

    EXPECT_TRUE(QFileInfo::exists(v.outside + QStringLiteral("/keep.bin")));
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/rewrapped/0")));
    EXPECT_FALSE(QFileInfo(folder + QStringLiteral("/file-link")).isSymLink());
    EXPECT_FALSE(QFileInfo(folder + QStringLiteral("/originals")).exists());
    EXPECT_EQ(v.journal.lines, QStringList{QStringLiteral("REWRAP · session folder cleared")});
}

TEST(RewrapSessionTest, ClearingReachesNothingWhenTheParentWasSwappedForALink)
{
    SessionVolume v;
    auto session = RewrapSession::open(fixtures::seatedAt(v.volume));
    ASSERT_TRUE(session);
    const QString name = QFileInfo(session->folder()).fileName();
    // The parent is moved away and a link to a folder elsewhere put in its
    // place, holding a folder of the same name.
    ASSERT_TRUE(QDir().rename(v.parent, v.temp.path() + QStringLiteral("/moved")));
    fakes::writeBytes(v.outside + u'/' + name + QStringLiteral("/precious.bin"), 10, 'p');
    ASSERT_TRUE(makeLink(v.outside, v.parent));
    clearRewrapSession(session, v.journal);
    EXPECT_TRUE(QFileInfo::exists(v.outside + u'/' + name + QStringLiteral("/precious.bin")));
    EXPECT_TRUE(QFileInfo(v.parent).isSymLink());
}

} // namespace
} // namespace tolvane::app
