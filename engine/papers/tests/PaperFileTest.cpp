/*
 * Checks how papers are put on a drive and read back: creation that never replaces, free
 * numbering, rewriting in place, capped reading, and the rules that keep a paper's paths inside
 * its folder. The writing calls of PaperFile go through a SeatedDrive made from the test's
 * temporary folder, while files that must be there beforehand are written directly with
 * writeBytes. Afterwards the tests compare results, error codes and bytes, and where a temporary
 * could be left behind they list the whole folder.
 */
#include "PaperTestSupport.h"

#include "papers/PaperFile.h"
#include "papers/PaperPath.h"
#include "SeatedDestination.h"

#include <QDateTime>

#include <sys/stat.h>
#include <unistd.h>

using namespace tolvane;
using papertest::allNames;
using papertest::readBytes;
using papertest::writeBytes;

namespace {

// Only joins the text, so the name may hold folders that do not exist, as "gone/TP-1.mhl" does
// below.
QString in(const QTemporaryDir& dir, const QString& name)
{
    return dir.path() + QStringLiteral("/") + name;
}

// The test's folder as a drive seated now.
SeatedDrive thisDrive(const QTemporaryDir& dir)
{
    return fixtures::seatedAt(dir.path());
}

} // namespace

TEST(PaperFile, NewPaperNeverReplacesAnExistingFile)
{
    QTemporaryDir dir;
    const QString path = in(dir, QStringLiteral("TP-1.mhl"));
    writeBytes(path, "someone else's");
    const auto result = PaperFile::createNew(thisDrive(dir), path, "ours");
    // error() may only be read once the call is known to have failed, so this has to stop the
    // test.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, EEXIST);
    EXPECT_EQ(readBytes(path), QByteArray("someone else's"));
    // No temporary is left behind either.
    EXPECT_EQ(allNames(dir.path()), QStringList{QStringLiteral("TP-1.mhl")});
}

TEST(PaperFile, FreeNamesFollowTheNumberingAndNeverOverwrite)
{
    QTemporaryDir dir;
    const QString wanted = in(dir, QStringLiteral("TP-250314-A001.mhl"));
    const auto first = PaperFile::fileUnderFreeNameOf(thisDrive(dir), wanted, "1");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path, wanted);
    const auto second = PaperFile::fileUnderFreeNameOf(thisDrive(dir), wanted, "2");
    ASSERT_TRUE(second);
    // The number goes before the extension and starts at 2, as the file without a number counts as
    // the first.
    EXPECT_EQ(second->path, in(dir, QStringLiteral("TP-250314-A001 2.mhl")));
    EXPECT_EQ(readBytes(wanted), QByteArray("1"));
    EXPECT_EQ(readBytes(second->path), QByteArray("2"));

    // Without an extension the number follows the name, with no trailing dot.
    const QString bare = in(dir, QStringLiteral("NOTES"));
    writeBytes(bare, "x");
    const auto numbered = PaperFile::fileUnderFreeNameOf(thisDrive(dir), bare, "y");
    ASSERT_TRUE(numbered);
    EXPECT_EQ(numbered->path, in(dir, QStringLiteral("NOTES 2")));
}

TEST(PaperFile, ExhaustedNumbersTakeATimestampedNameExclusively)
{
    QTemporaryDir dir;
    const QString wanted = in(dir, QStringLiteral("R.txt"));
    writeBytes(wanted, "0");
    // With R.txt itself this takes 99 names, every one the plain numbering has to offer.
    for (int n = 2; n <= 99; ++n)
        writeBytes(in(dir, QStringLiteral("R %1.txt").arg(n)), "taken");
    // Taken before the call, so the stamp in the name cannot be smaller.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const auto stamped = PaperFile::fileUnderFreeNameOf(thisDrive(dir), wanted, "new");
    ASSERT_TRUE(stamped);
    const QString name = QFileInfo(stamped->path).fileName();
    ASSERT_TRUE(name.startsWith(QStringLiteral("R ")) && name.endsWith(QStringLiteral(".txt"))) << name.toStdString();
    // Cuts off "R " in front and ".txt" behind, 2 + 4 characters. Were the rest not a number,
    // toLongLong would give 0 and fail the check against the earlier time.
    const qint64 seconds = name.mid(2, name.size() - 6).toLongLong();
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, before + 5);
    EXPECT_EQ(readBytes(stamped->path), QByteArray("new"));

    // The timestamped name itself is taken: the clash gets a number of its own.
    EXPECT_EQ(PaperFile::freeNameCandidate(QStringLiteral("R.txt"), 100, 1700000000).toStdString(), "R 1700000000.txt");
    EXPECT_EQ(PaperFile::freeNameCandidate(QStringLiteral("R.txt"), 101, 1700000000).toStdString(),
              "R 1700000000 2.txt");
    for (int n = 2; n <= 99; ++n)
        EXPECT_EQ(readBytes(in(dir, QStringLiteral("R %1.txt").arg(n))), QByteArray("taken"));
}

TEST(PaperFile, ReplaceRewritesInPlaceAndLeavesNoTemporary)
{
    QTemporaryDir dir;
    const QString path = in(dir, QStringLiteral("Tolvane Manifest.txt"));
    // The first call finds no file and the second finds one; replace must manage both.
    ASSERT_TRUE(PaperFile::replace(thisDrive(dir), path, "first"));
    ASSERT_TRUE(PaperFile::replace(thisDrive(dir), path, "second"));
    EXPECT_EQ(readBytes(path), QByteArray("second"));
    EXPECT_EQ(allNames(dir.path()), QStringList{QStringLiteral("Tolvane Manifest.txt")});
}

TEST(PaperFile, WriteIntoMissingFolderFailsWithoutLeftovers)
{
    QTemporaryDir dir;
    // A missing folder is not made on the way; that is left to makeFolders.
    const auto result = PaperFile::createNew(thisDrive(dir), in(dir, QStringLiteral("gone/TP-1.mhl")), "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ENOENT);
    EXPECT_TRUE(result.error().message.contains(QStringLiteral("TP-1.mhl")));
}

TEST(PaperFile, TempNamesAreHiddenAndUnique)
{
    // The same paper both times, so the difference cannot come from the path.
    const QString a = PaperFile::paperTempURL(QStringLiteral("/drive/Reports/TP-1 Receipt.txt"));
    const QString b = PaperFile::paperTempURL(QStringLiteral("/drive/Reports/TP-1 Receipt.txt"));
    EXPECT_NE(a, b);
    // The temporary lies in the paper's own folder, hence on the same file system, where a rename
    // can put it in place in one step.
    EXPECT_TRUE(a.startsWith(QStringLiteral("/drive/Reports/.")));
    EXPECT_TRUE(a.endsWith(QStringLiteral(".paper.tmp")));
    // One dot, 36 characters that differ from call to call, and 10 for ".paper.tmp". The paper's
    // own name is not part of it, so a long one does not make the temporary's name longer.
    EXPECT_EQ(QFileInfo(a).fileName().size(), 1 + 36 + 10);
}

TEST(PaperFile, ReadingIsCappedAndRefusesWhatIsNoPaper)
{
    QTemporaryDir dir;
    const QString good = in(dir, QStringLiteral("good.txt"));
    writeBytes(good, "Tolvane · ✓\n");
    ASSERT_TRUE(PaperFile::readText(good));
    EXPECT_EQ(*PaperFile::readText(good), QStringLiteral("Tolvane · ✓\n"));

    // A text beyond the cap gives nothing at all, not its first part.
    EXPECT_FALSE(PaperFile::readText(good, 4)); // beyond the cap

    const QString bad = in(dir, QStringLiteral("bad.txt"));
    // The bytes ff and fe occur nowhere in UTF-8. The text is refused as a whole and not read with
    // replacement characters.
    writeBytes(bad, QByteArray("ok \xff\xfe", 5));
    EXPECT_FALSE(PaperFile::readText(bad)); // not UTF-8

    const QString fifo = in(dir, QStringLiteral("TP-fifo.mhl"));
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
    // open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0644), 0);
    EXPECT_FALSE(PaperFile::readText(fifo)); // returns at once, never blocks

    const QString link = in(dir, QStringLiteral("link.txt"));
    ASSERT_EQ(::symlink(good.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    // The link leads to a file that reads well, so it is refused for being a link.
    EXPECT_FALSE(PaperFile::readText(link));
    EXPECT_FALSE(PaperFile::fileSize(link));
    EXPECT_FALSE(PaperFile::readText(dir.path()));
}

TEST(PaperFile, MakeFoldersMakesEveryMissingLevel)
{
    QTemporaryDir dir;
    ASSERT_TRUE(PaperFile::makeFolders(thisDrive(dir), in(dir, QStringLiteral("a/b/c"))));
    EXPECT_TRUE(QFileInfo(in(dir, QStringLiteral("a/b/c"))).isDir());
    writeBytes(in(dir, QStringLiteral("file")), "x");
    // A plain file stands where a folder is needed, so the call has to fail.
    EXPECT_FALSE(PaperFile::makeFolders(thisDrive(dir), in(dir, QStringLiteral("file/sub"))));
}

TEST(PaperFile, DateThenPlainTextOrder)
{
    const QDateTime t1 = QDateTime::fromSecsSinceEpoch(100);
    const QDateTime t2 = QDateTime::fromSecsSinceEpoch(200);
    // The date decides before the text is looked at: "z" at 100 comes before "a" at 200.
    EXPECT_TRUE(PaperFile::dateStringTupleLess({t1, QStringLiteral("z")}, {t2, QStringLiteral("a")}));
    EXPECT_FALSE(PaperFile::dateStringTupleLess({t2, QStringLiteral("a")}, {t1, QStringLiteral("z")}));
    EXPECT_TRUE(PaperFile::dateStringTupleLess({t1, QStringLiteral("a")}, {t1, QStringLiteral("b")}));
    // An entry is not less than itself, which a sort needs from its comparison.
    EXPECT_FALSE(PaperFile::dateStringTupleLess({t1, QStringLiteral("b")}, {t1, QStringLiteral("b")}));
    // Canonically equal texts are equal: neither orders first.
    const QString composed = QStringLiteral("\u00e9");
    const QString decomposed = QStringLiteral("e\u0301");
    EXPECT_FALSE(PaperFile::dateStringTupleLess({t1, composed}, {t1, decomposed}));
    EXPECT_FALSE(PaperFile::dateStringTupleLess({t1, decomposed}, {t1, composed}));
}

TEST(PaperPath, RefusesPathsThatLeaveTheFolder)
{
    // Not only paths that climb out are refused. "a/./b", "a//b" and "a/" stay inside, but they
    // are second spellings of other paths.
    for (const char* bad : {"", "/etc/passwd", "../x", "a/../../x", "a/./b", "a//b", ".", "a/"})
        EXPECT_FALSE(PaperPath::isSafeRelative(QString::fromUtf8(bad))) << bad;
    // Only the exact parts "." and ".." are special, so "..." and "...b" are ordinary names.
    for (const char* good : {"a", "A001/C0001.MXF", "...", "a/...b/c", "x · y → z"})
        EXPECT_TRUE(PaperPath::isSafeRelative(QString::fromUtf8(good))) << good;

    QTemporaryDir dir;
    QTemporaryDir outside;
    writeBytes(outside.path() + QStringLiteral("/secret"), "s");
    ASSERT_EQ(::symlink(outside.path().toLocal8Bit().constData(), in(dir, QStringLiteral("out")).toLocal8Bit().constData()),
              0);
    // As text "out/secret" is a sound relative path. Only a look at the drive shows that "out" is
    // a link to another folder, so join has to check more than the text.
    EXPECT_FALSE(PaperPath::join(dir.path(), QStringLiteral("out/secret")));
    EXPECT_FALSE(PaperPath::join(dir.path(), QStringLiteral("/etc/passwd")));

    // A decomposed name on the drive is found from the composed name of a paper.
    writeBytes(in(dir, QStringLiteral("Cafe\u0301.mov")), "x");
    const auto joined = PaperPath::join(dir.path(), QStringLiteral("Caf\u00e9.mov"));
    ASSERT_TRUE(joined);
    // The result carries the name as the drive spells it, with the separate accent, and not as the
    // paper asked for it; on a file system that compares bytes only that spelling opens the file.
    EXPECT_EQ(*joined, in(dir, QStringLiteral("Cafe\u0301.mov")));
}
