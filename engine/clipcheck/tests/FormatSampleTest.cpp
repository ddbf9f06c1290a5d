// The format sample a user may send: the slices of one clip and the
// fingerprint, zipped on the Desktop and read back before any mail is
// offered; a failed or short archive keeps the folder and offers nothing.
#include "clipcheck/UnknownFormatSentry.h"

#include "StandInPrograms.h"
#include "foundation/ZipFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <map>

using namespace tolvane;
using UnknownFormatSentry::Candidate;
using UnknownFormatSentry::SampleOutcome;

namespace {

class FormatSampleTest : public ::testing::Test {
protected:
    // A sparse clip of size bytes whose first and last 8 bytes are marked.
    QString clip(const QString& name, qint64 size)
    {
        const QString path = dir.path() + QStringLiteral("/CARD/") + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Sets the length without writing the bytes between the marks, so even the 100 MB clip is
        // quick to make; the gap reads back as zeros.
        EXPECT_TRUE(f.resize(size));
        f.seek(0);
        f.write("HEADMARK");
        // Each mark is 8 bytes, so size must be at least 16 to keep the two from overlapping.
        f.seek(size - 8);
        f.write("TAILMARK");
        // The marks may still be buffered here; f closes on return and flushes them before a test
        // reads the clip.
        return path;
    }
    UnknownFormatSentry::SampleServices services()
    {
        UnknownFormatSentry::SampleServices s;
        s.desktop = dir.path() + QStringLiteral("/Desktop");
        // A fixed clock in UTC makes the folder and archive names predictable; this moment and the
        // time stamp in `folder` below must be changed together.
        s.now = QDateTime(QDate(2026, 12, 14), QTime(10, 20, 30), QTimeZone::utc());
        s.tools.ffprobe = cliptest::writeScript(dir.path() + QStringLiteral("/bin"), QStringLiteral("ffprobe"),
                                                "echo '[FORMAT]'; echo 'format_name=unknown'; echo '[/FORMAT]'\n");
        return s;
    }
    // A listing that fails is reported and gives an empty map, so a later at() on a missing name
    // throws and fails the test as well.
    static std::map<QString, qint64> entries(const QString& zip)
    {
        std::map<QString, qint64> out;
        const auto listed = ZipFolder::list(zip);
        EXPECT_TRUE(listed) << (listed ? "" : listed.error().message.toStdString());
        if (listed)
            for (const auto& e : *listed)
                out[e.name] = e.bytes;
        return out;
    }
    QTemporaryDir dir;
    const QString folder = QStringLiteral("Tolvane Format Report 2026-12-14T10-20-30Z");
};

TEST_F(FormatSampleTest, TheArchiveHoldsTheHeadTheTailWhenLongAndTheFingerprint)
{
    struct Case {
        qint64 size;
        qint64 head;
        qint64 tail; // 0: none
    };
    // The expected sizes pin the limits. The head stops at 32,000,000 bytes. With 1,000,000 bytes
    // left over (33,000,000) there is no tail, but one byte more gives a tail of 1,000,001. At
    // 100,000,000 bytes 68,000,000 are left over, and the tail stops at 8,000,000.
    const Case cases[] = {
        {30'000'000, 30'000'000, 0},
        {33'000'000, 32'000'000, 0},
        {33'000'001, 32'000'000, 1'000'001},
        {100'000'000, 32'000'000, 8'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const QString path = clip(QStringLiteral("A%1.zzz").arg(c.size), c.size);
        auto s = services();
        const SampleOutcome out = UnknownFormatSentry::sendSample({{path, c.size}}, QStringLiteral("1 file · x"), s);
        ASSERT_EQ(out.ending, SampleOutcome::Ending::ready) << out.error.toStdString();
        EXPECT_EQ(out.archive, s.desktop + u'/' + folder + QStringLiteral(".zip"));
        EXPECT_FALSE(QFileInfo::exists(out.folder)) << "the folder goes once the archive is proven";
        const QString name = QFileInfo(path).fileName();
        const auto inside = entries(out.archive);
        EXPECT_EQ(inside.at(QStringLiteral("head_") + name), c.head);
        EXPECT_EQ(inside.count(QStringLiteral("tail_") + name), c.tail ? 1u : 0u);
        if (c.tail)
            EXPECT_EQ(inside.at(QStringLiteral("tail_") + name), c.tail);
        EXPECT_EQ(inside.count(QStringLiteral("fingerprint.txt")), 1u);
        // Counting the entries as well shows that nothing beyond the expected files went into the
        // archive.
        EXPECT_EQ(inside.size(), c.tail ? 3u : 2u);
        ASSERT_TRUE(out.draft);
        EXPECT_EQ(out.draft->attachment, out.archive);
        // Every round runs at the same fixed time and so uses the same archive name; removing the
        // archive leaves that name free for the next round.
        QFile::remove(out.archive);
        QFile::remove(path);
    }
}

TEST_F(FormatSampleTest, TheSlicesAreTheClipsFirstAndLastBytes)
{
    // At 40,000,000 bytes the head takes 32,000,000 and the tail exactly the other 8,000,000, so
    // the slices meet without gap or overlap and both marks must turn up.
    const QString path = clip(QStringLiteral("A001.zzz"), 40'000'000);
    const QString out = dir.path() + QStringLiteral("/slices");
    QDir().mkpath(out);
    ASSERT_TRUE(UnknownFormatSentry::writeSlices({path, 40'000'000}, out));
    QFile head(out + QStringLiteral("/head_A001.zzz"));
    QFile tail(out + QStringLiteral("/tail_A001.zzz"));
    ASSERT_TRUE(head.open(QIODevice::ReadOnly));
    ASSERT_TRUE(tail.open(QIODevice::ReadOnly));
    EXPECT_EQ(head.size(), 32'000'000);
    EXPECT_EQ(tail.size(), 8'000'000);
    EXPECT_EQ(head.read(8), QByteArray("HEADMARK"));
    tail.seek(tail.size() - 8);
    EXPECT_EQ(tail.read(8), QByteArray("TAILMARK"));
}

TEST_F(FormatSampleTest, TheFingerprintListsEveryCandidateAndTheSmallestIsSampledTheFirstOnATie)
{
    const QString a = clip(QStringLiteral("A001.R3X"), 26'000'000);
    const QString b = clip(QStringLiteral("A002.zzz"), 25'000'000);
    const QString c = clip(QStringLiteral("A003.qqq"), 25'000'000);
    // The first clip is the largest and the other two tie, so picking b shows that size decides
    // first and list order only between equals.
    const std::vector<Candidate> three{{a, 26'000'000}, {b, 25'000'000}, {c, 25'000'000}};
    EXPECT_EQ(UnknownFormatSentry::sampleOf(three)->path, b);
    auto s = services();
    const QString text = UnknownFormatSentry::fingerprint(three, QStringLiteral("3 files · 76 MB"), three[1], s.tools);
    const QStringList lines = text.split(u'\n');
    // Stops the test here if the text is too short, since the checks below index lines up to 14.
    ASSERT_GE(lines.size(), 16);
    EXPECT_EQ(lines[0], QStringLiteral("Tolvane — UNKNOWN FORMAT REPORT"));
    EXPECT_EQ(lines[1], QStringLiteral("3 files · 76 MB"));
    EXPECT_EQ(lines[2], QString());
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Tolvane "))) << lines[3].toStdString();
    EXPECT_TRUE(lines[3].contains(QStringLiteral(" build ")));
    EXPECT_EQ(lines[5], QString());
    EXPECT_EQ(lines[6], QStringLiteral("FILES (extension · bytes):"));
    // The extension is listed in lower case, although the clip is named A001.R3X.
    EXPECT_EQ(lines[7], QStringLiteral("  .r3x · 26000000"));
    EXPECT_EQ(lines[8], QStringLiteral("  .zzz · 25000000"));
    EXPECT_EQ(lines[9], QStringLiteral("  .qqq · 25000000"));
    EXPECT_EQ(lines[10], QString());
    EXPECT_EQ(lines[11], QStringLiteral("SAMPLED CLIP: A002.zzz (25000000 bytes)"));
    EXPECT_EQ(lines[12], QString());
    EXPECT_EQ(lines[13], QStringLiteral("FFPROBE:"));
    EXPECT_EQ(lines[14], QStringLiteral("[FORMAT]"));

    const SampleOutcome out = UnknownFormatSentry::sendSample(three, QStringLiteral("3 files · 76 MB"), s);
    ASSERT_EQ(out.ending, SampleOutcome::Ending::ready);
    EXPECT_EQ(entries(out.archive).count(QStringLiteral("head_A002.zzz")), 1u);
}

TEST_F(FormatSampleTest, TheMailDraftGoesToSupportWithTheArchive)
{
    // The draft is built from the two strings alone; no file has to exist at the attachment's
    // path.
    const auto d = UnknownFormatSentry::mailDraft(QStringLiteral("/home/u/Desktop/x.zip"), QStringLiteral("1 file · 30 MB"));
    EXPECT_EQ(d.to, QStringLiteral("support@tolvane.app"));
    EXPECT_EQ(d.subject, QStringLiteral("Tolvane — unknown format report"));
    EXPECT_EQ(d.body, QStringLiteral("Hi Tolvane team,\n\nMy card had video in a format Tolvane didn't recognize:\n"
                                     "1 file · 30 MB\n\nThe format sample is attached (a byte-slice of one clip + "
                                     "technical fingerprint)."));
    EXPECT_EQ(d.attachment, QStringLiteral("/home/u/Desktop/x.zip"));
}

// The archive cannot be written (something already stands at its name): the
// folder with every slice stays, and no mail is offered.
TEST_F(FormatSampleTest, AFailedZipKeepsTheFolderAndOffersNoMail)
{
    const QString path = clip(QStringLiteral("A001.zzz"), 34'000'000);
    auto s = services();
    // A folder with something in it cannot be opened as a file or replaced by one, so the archive
    // step has to fail whatever rights the test runs with.
    QDir().mkpath(s.desktop + u'/' + folder + QStringLiteral(".zip/in the way"));
    const SampleOutcome out = UnknownFormatSentry::sendSample({{path, 34'000'000}}, QStringLiteral("1 file"), s);
    EXPECT_EQ(out.ending, SampleOutcome::Ending::archiveFailed);
    EXPECT_FALSE(out.draft);
    EXPECT_FALSE(out.error.isEmpty());
    // 34,000,000 bytes split into a full head of 32,000,000 and a tail of 2,000,000, so both
    // slices can be checked in the kept folder.
    EXPECT_EQ(QFileInfo(out.folder + QStringLiteral("/head_A001.zzz")).size(), 32'000'000);
    EXPECT_EQ(QFileInfo(out.folder + QStringLiteral("/tail_A001.zzz")).size(), 2'000'000);
    EXPECT_TRUE(QFileInfo::exists(out.folder + QStringLiteral("/fingerprint.txt")));
}

// A zip step that says it worked but left a short archive (one file missing,
// or one cut short) is caught by reading the archive back.
TEST_F(FormatSampleTest, AnArchiveThatDoesNotHoldTheFolderIsCaughtBeforeAnyMail)
{
    const QString path = clip(QStringLiteral("A001.zzz"), 34'000'000);
    for (const bool dropOne : {true, false}) {
        SCOPED_TRACE(dropOne ? "a file left out" : "a file cut short");
        auto s = services();
        // Replaces only the zip step; the slices and the fingerprint are still made by the real
        // code, and `from` is the folder that holds them.
        s.zip = [dropOne](const QString& from, const QString& zip) -> Result<void> {
            // A copy of the folder with one file left out or cut short, zipped.
            const QString other = from + QStringLiteral(" short");
            QDir().mkpath(other);
            for (const QFileInfo& f : QDir(from).entryInfoList(QDir::Files)) {
                if (dropOne && f.fileName().startsWith(QStringLiteral("tail_")))
                    continue;
                QFile::copy(f.filePath(), other + u'/' + f.fileName());
                // One byte less, 31,999,999, under an unchanged name: only comparing sizes can
                // notice this, while the left-out tail shows in the names.
                if (!dropOne && f.fileName().startsWith(QStringLiteral("head_")))
                    QFile(other + u'/' + f.fileName()).resize(f.size() - 1);
            }
            auto made = ZipFolder::write(other, zip, ZipFolder::Layout::contentsAtTop);
            QDir(other).removeRecursively();
            // Reports the success of zipping the altered copy, so the return value gives no hint
            // that the archive is short.
            return made;
        };
        const SampleOutcome out = UnknownFormatSentry::sendSample({{path, 34'000'000}}, QStringLiteral("1 file"), s);
        EXPECT_EQ(out.ending, SampleOutcome::Ending::archiveFailed);
        EXPECT_FALSE(out.draft) << "no mail for an archive that lacks part of the sample";
        EXPECT_TRUE(QFileInfo::exists(out.folder + QStringLiteral("/tail_A001.zzz")));
        EXPECT_FALSE(QFileInfo::exists(out.archive)) << "the short archive is not left to be sent by hand";
        // The second round gets the same folder name from the fixed clock, so the kept folder has
        // to go first.
        QDir(out.folder).removeRecursively();
    }
}

TEST_F(FormatSampleTest, APackageThatCannotBeMadeStopsBeforeAnyArchive)
{
    auto s = services();
    // The sample clip is gone by the time the user sends.
    const SampleOutcome out = UnknownFormatSentry::sendSample({{dir.path() + QStringLiteral("/gone.zzz"), 30'000'000}},
                                                              QStringLiteral("1 file"), s);
    // The slices cannot be read from a clip that is gone, which is a different ending from an
    // archive that fails after the package was made.
    EXPECT_EQ(out.ending, SampleOutcome::Ending::packageFailed);
    EXPECT_FALSE(out.draft);
    EXPECT_FALSE(QFileInfo::exists(out.archive));
    // With no candidates there is nothing to sample, and that has its own ending rather than
    // counting as a failure.
    EXPECT_EQ(UnknownFormatSentry::sendSample({}, QStringLiteral("x"), s).ending, SampleOutcome::Ending::nothing);
}

TEST_F(FormatSampleTest, TheDesktopIsWhereXdgUserDirSaysElseHome)
{
    // The environment belongs to the whole process, so PATH is saved here and put back at the end
    // for the tests that run later.
    const QByteArray path = qgetenv("PATH");
    const QString bin = dir.path() + QStringLiteral("/xdg");
    // Prints a path only when asked for DESKTOP; any other argument gives no output and a failing
    // status.
    cliptest::writeScript(bin, QStringLiteral("xdg-user-dir"),
                          "[ \"$1\" = DESKTOP ] && echo '" + dir.path().toUtf8() + "/Schreibtisch'\n");
    qputenv("PATH", bin.toUtf8() + ':' + path);
    // Schreibtisch is never created, so the answer is taken as printed, without the folder having
    // to exist.
    EXPECT_EQ(UnknownFormatSentry::desktopFolder(), dir.path() + QStringLiteral("/Schreibtisch"));
    cliptest::writeScript(bin, QStringLiteral("xdg-user-dir"), "exit 1\n");
    EXPECT_EQ(UnknownFormatSentry::desktopFolder(), QDir::homePath());
    qputenv("PATH", path);
}

} // namespace
