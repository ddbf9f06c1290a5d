/*
 * Tests how a finished movie gets its final name and how its sidecar files are copied beside it.
 * The tests work on real files in temporary folders, through a file system that can refuse calls,
 * spoil reads or let another file appear just before a rename. The recurring rule is that a
 * foreign file at the target name keeps its bytes, and that a refused movie stays under its
 * temporary name. Some tests also read the journal, from a mark taken before the action.
 */
#include "rewrap/MoviePublish.h"

#include "copy/FileSystem.h"
#include "foundation/TPLog.h"
#include "foundation/XXH64.h"
#include "CardFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <set>

using tolvane::fixtures::writeFile;

using namespace tolvane;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString journalSince(qint64 offset)
{
    TPLog::drain();
    QFile f(TPLog::journalPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Skips what was logged before the mark, so a line from an earlier test cannot satisfy a
    // check.
    f.seek(offset);
    return QString::fromUtf8(f.readAll());
}

qint64 journalSize()
{
    TPLog::drain();
    return QFileInfo(TPLog::journalPath()).size();
}

// The real file system, with a hook that runs right before any rename: what
// another program might do between the engine's look at the final name and
// its move.
class RacingFileSystem : public PosixFileSystem {
public:
    // Receives the name about to be taken. It runs once and must be set again for each publish.
    std::function<void(const QString& to)> beforeRename;
    // A positive errno value such as EINVAL or ENOTSUP; 0 lets the real call through.
    int refuseNoReplace = 0; // answer this instead of renaming without replace
    int refuseFullFlush = 0;
    bool failReads = false;
    bool garbleTempReads = false; // read-backs of ".tolv" files see one byte changed

    int fullFlush(int fd) override { return refuseFullFlush ? refuseFullFlush : PosixFileSystem::fullFlush(fd); }
    int openRead(const QString& path, bool direct) override
    {
        // Remembers descriptors of temp files, because read() sees just the number and could not
        // tell them from a source file.
        const int fd = PosixFileSystem::openRead(path, direct);
        if (fd >= 0 && path.endsWith(QStringLiteral(".tolv")))
            tempFds.insert(fd);
        return fd;
    }
    int close(int fd) override
    {
        // Forgotten before the real close, since the system may give the same number to the next
        // file opened.
        tempFds.erase(fd);
        return PosixFileSystem::close(fd);
    }
    qint64 read(int fd, void* buffer, qint64 count) override
    {
        if (failReads)
            return -EIO;
        const qint64 got = PosixFileSystem::read(fd, buffer, count);
        // Changes one bit in the first byte of each chunk read, so 'm' arrives as 'M'. The file on
        // disk stays as it was; it merely seems to differ from its source.
        if (got > 0 && garbleTempReads && tempFds.count(fd))
            static_cast<char*>(buffer)[0] ^= 0x20;
        return got;
    }

    int renameNoReplace(const QString& from, const QString& to) override
    {
        // The hook runs before the refusal is returned, so the intruding file is already there
        // when the caller turns to its other route.
        fire(to);
        if (refuseNoReplace != 0)
            return refuseNoReplace;
        return PosixFileSystem::renameNoReplace(from, to);
    }
    int rename(const QString& from, const QString& to) override
    {
        fire(to);
        return PosixFileSystem::rename(from, to);
    }
    int createExclusive(const QString& path) override
    {
        // Taking a name by creating it is a race as well, so the hook covers this call too.
        fire(path);
        return PosixFileSystem::createExclusive(path);
    }

private:
    std::set<int> tempFds;
    void fire(const QString& to)
    {
        if (beforeRename) {
            // Moved out and cleared before the call, so a file system call made from inside the
            // hook cannot start it again. The explicit nullptr is needed because a moved-from
            // std::function is left in an unspecified state.
            auto hook = std::move(beforeRename); // once
            beforeRename = nullptr;
            hook(to);
        }
    }
};

// Starts each test with a complete temp movie and a free final name in a new folder. The tests
// then change the files or the switches of fs before they call publish().
struct PublishFixture : ::testing::Test {
    QTemporaryDir dir;
    RacingFileSystem fs;
    QString temp, final;
    // Several megabytes and 18 bytes more, with a tail unlike the rest. Code that reads in blocks
    // of a round size gets a short last one, and losing it would change the hash.
    const QByteArray movie = QByteArray(5 * 1024 * 1024 + 3, 'm') + QByteArray("end of the take");

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        temp = dir.filePath(QStringLiteral("A001C002.tolv"));
        final = dir.filePath(QStringLiteral("A001C002.mov"));
        ASSERT_TRUE(writeFile(temp, movie));
    }
    QString movieHash() const { return XXH64::hex(XXH64::of(movie.constData(), size_t(movie.size()))); }
    // Both proofs count as passed here, so a refusal must come from the files or the file system.
    MoviePublish::Outcome publish() { return MoviePublish::publish(fs, temp, final, true, true, QString()); }
};

} // namespace

TEST_F(PublishFixture, ProvenMovieTakesItsFinalNameWithItsHashOfRecord)
{
    const auto out = publish();
    EXPECT_TRUE(out.published);
    EXPECT_EQ(out.hashText, movieHash());
    EXPECT_EQ(out.location, final);
    EXPECT_TRUE(out.cause.isEmpty());
    EXPECT_FALSE(QFile::exists(temp));
    EXPECT_EQ(readAll(final), movie);
}

TEST_F(PublishFixture, AnUnprovenMovieIsNeverPublished)
{
    // The three rounds share one temp file, which works because a refused publish leaves it in
    // place. The cause handed in has to come back unchanged.
    for (const auto& [essence, structure] : {std::pair{false, true}, {true, false}, {false, false}}) {
        const auto out = MoviePublish::publish(fs, temp, final, essence, structure, QStringLiteral("Timeline has 1 gap(s)"));
        EXPECT_FALSE(out.published);
        EXPECT_TRUE(out.hashText.isEmpty());
        EXPECT_EQ(out.cause, QStringLiteral("Timeline has 1 gap(s)"));
        EXPECT_EQ(out.location, temp);
        EXPECT_TRUE(QFile::exists(temp));
        EXPECT_FALSE(QFile::exists(final));
    }
}

TEST_F(PublishFixture, AnotherFileAtTheFinalNameIsNeverTouched)
{
    ASSERT_TRUE(writeFile(final, "someone else's movie"));
    const auto out = publish();
    EXPECT_FALSE(out.published);
    EXPECT_EQ(out.cause, QStringLiteral("A file with that name is already there"));
    EXPECT_TRUE(out.hashText.isEmpty());
    EXPECT_EQ(out.location, temp);
    EXPECT_EQ(readAll(final), QByteArray("someone else's movie"));
    EXPECT_EQ(readAll(temp), movie);
}

TEST_F(PublishFixture, AnEarlierIdenticalPublishIsAdopted)
{
    // The same bytes already stand at the final name, as after a run that was broken off late. The
    // publish counts as done and the temp is removed.
    ASSERT_TRUE(writeFile(final, movie));
    const auto out = publish();
    EXPECT_TRUE(out.published);
    EXPECT_EQ(out.hashText, movieHash());
    EXPECT_EQ(out.location, final);
    EXPECT_FALSE(QFile::exists(temp));
}

TEST_F(PublishFixture, ALinkToAnIdenticalMovieIsNotAdopted)
{
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.mov"));
    ASSERT_TRUE(writeFile(elsewhere, movie));
    // Read through the link, the bytes are equal. Adopting it would delete the temp and leave the
    // final name depending on a file elsewhere.
    ASSERT_TRUE(QFile::link(elsewhere, final));
    const auto out = publish();
    EXPECT_FALSE(out.published);
    EXPECT_EQ(out.cause, QStringLiteral("A file with that name is already there"));
    EXPECT_TRUE(QFile::exists(temp));
}

// The file appears after the engine looked and before it moved: a plain
// rename would replace it without a word.
TEST_F(PublishFixture, AFileThatAppearsAtTheFinalNameMeanwhileIsNeverReplaced)
{
    for (const int refusal : {0, EINVAL}) { // renameat2, and a file system that cannot do it
        SCOPED_TRACE(refusal);
        // Clears the file that the previous round's hook left. The temp needs no such care, since
        // the refusal kept it.
        QFile::remove(final);
        fs.refuseNoReplace = refusal;
        fs.beforeRename = [&](const QString& to) { ASSERT_TRUE(writeFile(to, "arrived meanwhile")); };
        const auto out = publish();
        EXPECT_FALSE(out.published);
        EXPECT_EQ(out.cause, QStringLiteral("A file with that name is already there"));
        EXPECT_EQ(readAll(final), QByteArray("arrived meanwhile"));
        EXPECT_EQ(readAll(temp), movie);
    }
}

TEST_F(PublishFixture, WithoutRenameWithoutReplaceThePlaceholderRoutePublishes)
{
    // With renameNoReplace refusing, the name has to be taken another way. The final file must
    // hold the whole movie and not an empty placeholder.
    fs.refuseNoReplace = ENOTSUP;
    const auto out = publish();
    EXPECT_TRUE(out.published);
    EXPECT_EQ(readAll(final), movie);
    EXPECT_FALSE(QFile::exists(temp));
}

TEST_F(PublishFixture, AMissingTempIsNotPublished)
{
    QFile::remove(temp);
    const auto out = publish();
    EXPECT_FALSE(out.published);
    // The cause shows that the flush is where a missing temp is noticed, before any final name is
    // taken.
    EXPECT_EQ(out.cause, QStringLiteral("The drive couldn't confirm the write reached it (flush failed)"));
    EXPECT_FALSE(QFile::exists(final));
}

TEST(MoviePublishSidecars, OnlyTheFirstPartsNonPictureNamesakes)
{
    QTemporaryDir dir;
    // Matching ignores case, so c0001.xml belongs to C0001.MXF. C0001M01.XML and C0001.MXF.bak
    // have other base names, the C0002 files belong to the second part, and the MXF and JPG files
    // are left out as pictures.
    for (const char* name : {"C0001.MXF", "C0001M01.XML", "c0001.xml", "C0001.THM", "C0001.JPG", "C0001.wav",
                             "C0002.MXF", "C0002.xml", "C0001.MXF.bak"})
        ASSERT_TRUE(writeFile(dir.filePath(QString::fromLatin1(name)), "x"));
    LogicalClip clip;
    clip.parts = {dir.filePath(QStringLiteral("C0001.MXF")), dir.filePath(QStringLiteral("C0002.MXF"))};
    QStringList got = MoviePublish::sidecars(clip);
    // Sorted by character code, so that the test does not depend on the order of the folder
    // listing; capitals come before small letters.
    got.sort();
    EXPECT_EQ(got, (QStringList{dir.filePath(QStringLiteral("C0001.THM")), dir.filePath(QStringLiteral("C0001.wav")),
                                dir.filePath(QStringLiteral("c0001.xml"))}));
    EXPECT_TRUE(MoviePublish::sidecars(LogicalClip{}).isEmpty());
}

TEST(MoviePublishSweep, RemovesOnlyTempsAndHiddenSyncMovies)
{
    QTemporaryDir dir;
    PosixFileSystem fs;
    const QStringList gone{"A.tolv", ".A.mov.1a2b3c4d.tolv", ".A.syncfix.mov", ".A.syncsrc.mov"};
    // Near misses: a sync name without the leading dot, known endings followed by .txt, and a
    // hidden file of another kind.
    const QStringList kept{"A.mov", "A.syncfix.mov", ".A.syncfix.mov.txt", "A.tolv.txt", ".hidden"};
    for (const QString& name : gone + kept)
        ASSERT_TRUE(writeFile(dir.filePath(name), "x"));
    // The sweep must stay in the given folder, so a temp one level down survives.
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("sub/B.tolv")), "x"));
    MoviePublish::sweepLeftovers(fs, dir.path());
    for (const QString& name : gone)
        EXPECT_FALSE(QFile::exists(dir.filePath(name))) << name.toStdString();
    for (const QString& name : kept + QStringList{QStringLiteral("sub/B.tolv")})
        EXPECT_TRUE(QFile::exists(dir.filePath(name))) << name.toStdString();
}

TEST(MoviePublishPartial, RemovesTheTempWhenPresent)
{
    QTemporaryDir dir;
    PosixFileSystem fs;
    const QString temp = dir.filePath(QStringLiteral("A.tolv"));
    ASSERT_TRUE(writeFile(temp, "half"));
    MoviePublish::removePartial(fs, temp);
    EXPECT_FALSE(QFile::exists(temp));
    MoviePublish::removePartial(fs, temp); // nothing there: nothing happens
}

TEST_F(PublishFixture, AVolumeWithoutTheFullFlushStillPublishesAndSaysSo)
{
    const qint64 mark = journalSize();
    // Refuses just the full flush. The publish has to go on with the weaker one and leave a line
    // about it in the journal.
    fs.refuseFullFlush = ENOTSUP;
    const auto out = publish();
    EXPECT_TRUE(out.published);
    EXPECT_TRUE(journalSince(mark).contains(
        QStringLiteral("unwrap flush fallback: A001C002.tolv — this volume takes only the weaker fsync (no F_FULLFSYNC)")));
}

TEST_F(PublishFixture, AMovieThatCannotBeReadBackKeepsItsTempName)
{
    // The flush still works, so the publish gets as far as the hash. Without a hash the movie must
    // not take its final name.
    fs.failReads = true;
    const auto out = publish();
    EXPECT_FALSE(out.published);
    EXPECT_EQ(out.cause, QStringLiteral("The finished file couldn't be read back for its hash of record"));
    EXPECT_TRUE(QFile::exists(temp));
    EXPECT_FALSE(QFile::exists(final));
}

// Sets up a card with one clip, a true sidecar and a file whose name merely begins like the
// clip's, plus an empty output folder.
struct SidecarFixture : ::testing::Test {
    QTemporaryDir card, out;
    RacingFileSystem fs;
    LogicalClip clip;
    void SetUp() override
    {
        ASSERT_TRUE(writeFile(card.filePath(QStringLiteral("C0001.MXF")), "video"));
        ASSERT_TRUE(writeFile(card.filePath(QStringLiteral("C0001M01.XML")), "not a namesake"));
        ASSERT_TRUE(writeFile(card.filePath(QStringLiteral("C0001.XML")), "<clip meta/>"));
        clip.parts = {card.filePath(QStringLiteral("C0001.MXF"))};
    }
    // Hidden files are listed too, so a forgotten temp with a leading dot would show up in the
    // comparisons.
    QStringList outFiles() const { return QDir(out.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

TEST_F(SidecarFixture, CopiedBesideTheMovieWithTheExtensionsCaseKept)
{
    MoviePublish::copySidecars(fs, clip, QStringLiteral("Take 1"), out.path());
    EXPECT_EQ(outFiles(), QStringList{QStringLiteral("Take 1.XML")});
    EXPECT_EQ(readAll(out.filePath(QStringLiteral("Take 1.XML"))), QByteArray("<clip meta/>"));
}

TEST_F(SidecarFixture, AnEqualOneIsLeftAndADifferentOneIsNeverTouched)
{
    ASSERT_TRUE(writeFile(out.filePath(QStringLiteral("Take 1.XML")), "<clip meta/>"));
    MoviePublish::copySidecars(fs, clip, QStringLiteral("Take 1"), out.path());
    EXPECT_EQ(outFiles(), QStringList{QStringLiteral("Take 1.XML")});

    // The name is now held by different bytes, so the copy moves to a numbered name. "Take 1
    // 2.XML" is listed first because a space sorts before a dot.
    ASSERT_TRUE(writeFile(out.filePath(QStringLiteral("Take 1.XML")), "someone else's"));
    MoviePublish::copySidecars(fs, clip, QStringLiteral("Take 1"), out.path());
    EXPECT_EQ(outFiles(), (QStringList{QStringLiteral("Take 1 2.XML"), QStringLiteral("Take 1.XML")}));
    EXPECT_EQ(readAll(out.filePath(QStringLiteral("Take 1.XML"))), QByteArray("someone else's"));
    EXPECT_EQ(readAll(out.filePath(QStringLiteral("Take 1 2.XML"))), QByteArray("<clip meta/>"));
}

TEST_F(SidecarFixture, ACopyThatNeverVerifiesLeavesNothing)
{
    const qint64 mark = journalSize();
    // The source is an .XML file and reads true; just the .tolv copy comes back changed. Both
    // attempts must therefore fail, and the temp must go as well.
    fs.garbleTempReads = true;
    MoviePublish::copySidecars(fs, clip, QStringLiteral("Take 1"), out.path());
    EXPECT_TRUE(outFiles().isEmpty()) << outFiles().join(u' ').toStdString();
    EXPECT_TRUE(journalSince(mark).contains(QStringLiteral(
        "sidecar copy failed: C0001.XML — landed bytes did not verify against the source (twice); nothing left at Take 1.XML")));
}

TEST_F(SidecarFixture, AProvenCopyNeverReplacesAFileThatTookTheNameMeanwhile)
{
    // Calls the copy step directly, since the foreign file must appear after the bytes were proven
    // and right before the name is taken.
    fs.beforeRename = [&](const QString& to) { ASSERT_TRUE(writeFile(to, "arrived meanwhile")); };
    MoviePublish::copyVerified(fs, card.filePath(QStringLiteral("C0001.XML")), out.filePath(QStringLiteral("Take 1.XML")));
    EXPECT_EQ(outFiles(), QStringList{QStringLiteral("Take 1.XML")}); // no temp left either
    EXPECT_EQ(readAll(out.filePath(QStringLiteral("Take 1.XML"))), QByteArray("arrived meanwhile"));
}
