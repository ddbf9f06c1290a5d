/*
 * Pins down when files already on a drive count as the card's own, and how a plan moves aside when
 * they do not. The first fixture offers a temporary folder and hand-made PlannedFile records, for
 * testing the comparisons by themselves; the second adds a card with two clips and an empty drive
 * and runs the planners as a whole. The usual course there is to plan, write something at or
 * beside the planned outputs, and plan again to see whether the card or the dropped item takes a
 * new number. Several tests also read the journal, where the planners report renames, skipped
 * files and giving up.
 */
#include "PlannerSupport.h"

namespace tolvane {
namespace {

using namespace OffloadPlanner;
using plannertest::setModified;
using plannertest::utc;
using plannertest::writeBytes;
using plannertest::writeDated;

// The test framework builds a new instance for each test, so each one starts with an empty
// temporary folder, removed again when dir is destroyed.
class DestinationScanTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString at(const QString& rel) const { return dir.filePath(rel); }

    // Builds a record by hand, without a planner. No file is created for it, so a test must write
    // whatever the comparison is meant to find. savedAs is the last part of original: CLIP/A.MOV
    // gives A.MOV.
    PlannedFile planned(const QString& original, qint64 size, const QString& source,
                        const std::map<QUuid, QString>& outputs)
    {
        PlannedFile f;
        f.id = QUuid::createUuid();
        f.original = original;
        f.savedAs = original.section(u'/', -1);
        f.sizeBytes = size;
        f.sourceURL = source;
        f.outputs = outputs;
        return f;
    }

    QTemporaryDir dir;
    plannertest::JournalCapture journal;
};

TEST_F(DestinationScanTest, SameFileNeedsSizeAndTime)
{
    const QDateTime when = utc(2025, 5, 1, 10, 0, 0);
    ASSERT_TRUE(writeDated(at("src/A.MOV"), QByteArray(10, 'a'), when));
    // The contents differ on purpose: size and time decide, the bytes are not compared. Two
    // seconds apart still passes and three does not, which leaves room for file systems such as
    // FAT that keep modification times in steps of two seconds.
    ASSERT_TRUE(writeDated(at("dst/A.MOV"), QByteArray(10, 'b'), when.addSecs(2)));
    EXPECT_TRUE(matchesSource(at("dst/A.MOV"), 10, at("src/A.MOV")));
    ASSERT_TRUE(setModified(at("dst/A.MOV"), when.addSecs(-3)));
    EXPECT_FALSE(matchesSource(at("dst/A.MOV"), 10, at("src/A.MOV")));
    // The copy is still three seconds off here. With no source given, or one that is gone, there
    // is no time to compare it with and the size alone decides.
    EXPECT_TRUE(matchesSource(at("dst/A.MOV"), 10, std::nullopt));
    EXPECT_TRUE(matchesSource(at("dst/A.MOV"), 10, at("src/gone.MOV")));
    EXPECT_FALSE(matchesSource(at("dst/A.MOV"), 11, std::nullopt));
    EXPECT_FALSE(matchesSource(at("dst/missing"), 10, std::nullopt));
}

TEST_F(DestinationScanTest, MeetsOtherFilesTable)
{
    const QDateTime when = utc(2025, 5, 1, 10, 0, 0);
    ASSERT_TRUE(writeDated(at("src/A.MOV"), QByteArray(10, 'a'), when));
    const QUuid d = QUuid::createUuid();
    struct Case {
        const char* what;
        std::optional<QByteArray> existing;
        qint64 plannedSize;
        qint64 offsetSeconds;
        bool conflict;
    };
    // An empty file on the drive is no conflict whatever size is planned, but a shorter file with
    // content is one, so half a clip under the final name is not taken for the card's own.
    const Case cases[] = {
        {"nothing there", std::nullopt, 10, 0, false},
        {"empty file for a real one", QByteArray(), 10, 0, false},
        {"empty file for an empty one", QByteArray(), 0, 0, false},
        {"shorter file", QByteArray(5, 'x'), 10, 0, true},
        {"same size and time", QByteArray(10, 'x'), 10, 1, false},
        // Another card's clip of our name and size is not ours.
        {"same size, other time", QByteArray(10, 'x'), 10, 3600, true},
    };
    for (const Case& c : cases) {
        // The case's name becomes a folder of its own, so a file written for one case is not met
        // by the next.
        const QString out = at(QStringLiteral("dst/%1/A.MOV").arg(QString::fromUtf8(c.what)));
        if (c.existing) {
            ASSERT_TRUE(writeDated(out, *c.existing, when.addSecs(c.offsetSeconds)));
        }
        // The job lists no destinations: meetsOtherFiles has to find the path in the file's own
        // outputs.
        CopyJob job({planned("A.MOV", c.plannedSize, at("src/A.MOV"), {{d, out}})}, {}, false);
        EXPECT_EQ(meetsOtherFiles(job), c.conflict) << c.what;
    }
    EXPECT_FALSE(meetsOtherFiles(CopyJob({}, {}, false)));
}

TEST_F(DestinationScanTest, FolderHoldsOnlyLeavesPapersAside)
{
    const QString folder = at("card");
    // Nothing is expected below, so each of these names must be passed over for the answer to be
    // yes: papers, an engine temp, hidden entries, and whatever lies in Reports and ascmhl.
    for (const char* rel : {"Tolvane Receipt.txt", "Tolvane Manifest 3.txt", "TP-0042 Verification Report.pdf",
                            "A001.MOV.tolv", "Reports/x.pdf", "ascmhl/0001.mhl", ".hidden", ".git/config"})
        ASSERT_TRUE(writeBytes(folder + u'/' + QString::fromUtf8(rel)));
    EXPECT_TRUE(folderHoldsOnly(folder, {}));
    // The small m is the point: a paper is known by its exact case, so this one counts as a
    // foreign file.
    ASSERT_TRUE(writeBytes(folder + QStringLiteral("/Tolvane manifest.txt")));
    EXPECT_FALSE(folderHoldsOnly(folder, {}));
    // A missing folder and a plain file both hold nothing foreign, so the answer is yes. A caller
    // that minds a plain file in the folder's place must look for it beforehand, as topStepClashes
    // does.
    EXPECT_TRUE(folderHoldsOnly(at("nothing"), {}));
    ASSERT_TRUE(writeBytes(at("plain-file")));
    EXPECT_TRUE(folderHoldsOnly(at("plain-file"), {}));
}

TEST_F(DestinationScanTest, FolderHoldsOnlyComparesNormalisedNames)
{
    const QString folder = at("card");
    // On the drive the name has capitals and an e followed by a combining accent; the expected one
    // is in lower case with a single accented character. Both must come to the same key.
    ASSERT_TRUE(writeBytes(folder + QStringLiteral("/CLIP/Cafe\u0301.MOV"), QByteArray(4, 'c')));
    ExpectedFiles expected{{normalized(QStringLiteral("clip/caf\u00e9.mov")), {4, std::nullopt}}};
    EXPECT_TRUE(folderHoldsOnly(folder, expected));
    // The name still matches, but 4 bytes on the drive against 5 expected make it another file.
    expected[normalized(QStringLiteral("clip/caf\u00e9.mov"))].size = 5;
    EXPECT_FALSE(folderHoldsOnly(folder, expected));
}

TEST_F(DestinationScanTest, TooLargeAFolderIsNotTakenOnTrust)
{
    const QString folder = at("big");
    ExpectedFiles expected;
    // Thirty files of one byte each, of which f0 to f9 are expected. With the cap of 5 that allows
    // for 15 entries, half of what is there.
    for (int i = 0; i < 30; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i);
        ASSERT_TRUE(writeBytes(folder + u'/' + name));
        if (i < 10)
            expected.insert(name, {1, std::nullopt});
    }
    // Ten files are ours, twenty are not: the listing never gets far enough
    // to meet a foreign one within a cap of 5 beyond ours, yet the answer is no.
    EXPECT_FALSE(folderHoldsOnly(folder, expected, 5));
    // Now all 30 are expected, the allowance is 35, and the same cap no longer stands in the way.
    for (int i = 10; i < 30; ++i)
        expected.insert(QStringLiteral("f%1.bin").arg(i), {1, std::nullopt});
    EXPECT_TRUE(folderHoldsOnly(folder, expected, 5));
}

// Adds a card with clips of 100 and 200 bytes, dated an hour apart, and an empty drive to plan
// them onto.
class PlanEntryTest : public DestinationScanTest {
protected:
    void SetUp() override
    {
        // The base checks that the temporary folder exists, which each path built by at() below
        // relies on.
        DestinationScanTest::SetUp();
        card = at("sources/CARD_A");
        ASSERT_TRUE(writeDated(card + QStringLiteral("/CLIP/C0001.MP4"), QByteArray(100, '1'), utc(2025, 1, 1, 9)));
        ASSERT_TRUE(writeDated(card + QStringLiteral("/CLIP/C0002.MP4"), QByteArray(200, '2'), utc(2025, 1, 1, 10)));
        QDir().mkpath(at("DRIVE"));
        drive = plannertest::destination(at("DRIVE"));
    }
    // Looks at the card and the drive again on each call, so files written between two calls
    // change the outcome.
    CopyJob plan(OffloadMode mode = OffloadMode::mirror)
    {
        return planRoot(card, {drive}, *model, mode, ImageHandling::together, true, true);
    }
    // Puts another card's different files where this plan would land.
    void occupy(const CopyJob& job)
    {
        // One byte more than planned rules out a match by size, whatever the times are. It also
        // keeps the file from being empty, which would be no conflict.
        for (const PlannedFile& f : job.files)
            ASSERT_TRUE(writeBytes(f.outputs.at(drive.id), QByteArray(f.sizeBytes + 1, 'z')));
    }

    QString card;
    EngineDestination drive = plannertest::destination(QString()); // seated in SetUp
    plannertest::ModelHolder model;
};

TEST_F(PlanEntryTest, FreeOutputsTakeThePlainPlan)
{
    const CopyJob job = plan();
    EXPECT_EQ(job.cardFolderSuffix, QString());
    ASSERT_TRUE(job.census);
    EXPECT_TRUE(job.censusReconciles());
    EXPECT_TRUE(journal.linesStartingWith(QStringLiteral("FOLDER CONFLICT")).isEmpty());
    // Holds on an empty drive too, since a folder that is not there has nothing foreign in it.
    EXPECT_TRUE(foldersHoldOnlyPlan(job));
}

TEST_F(PlanEntryTest, AnotherCardsFilesMoveTheCardToANumberedFolder)
{
    CopyJob first = plan();
    occupy(first);
    CopyJob second = plan();
    EXPECT_EQ(second.cardFolderSuffix, QStringLiteral(" · 2"));
    // Each round fills the folder just planned and plans again: filling 2 leads to 3, and so on
    // until filling 5 leads to 6. The search therefore has to pass all the occupied folders each
    // time, not just the first.
    for (int n = 2; n <= 5; ++n) {
        occupy(second);
        second = plan();
    }
    EXPECT_EQ(second.cardFolderSuffix, QStringLiteral(" · 6"));
    EXPECT_FALSE(meetsOtherFiles(second));
}

TEST_F(PlanEntryTest, OurOwnEarlierCopiesAreNoConflict)
{
    const CopyJob first = plan();
    for (const PlannedFile& f : first.files) {
        const QString out = f.outputs.at(drive.id);
        // QFile::copy does not create missing folders.
        QDir().mkpath(QFileInfo(out).absolutePath());
        ASSERT_TRUE(QFile::copy(*f.sourceURL, out));
        // Equal size is not enough while the source can be read, so the copy needs the source's
        // time to pass as the card's own.
        ASSERT_TRUE(setModified(out, QFileInfo(*f.sourceURL).lastModified()));
    }
    // An unfinished copy left empty is ours too.
    QFile::resize(first.files.back().outputs.at(drive.id), 0);
    const CopyJob again = plan();
    EXPECT_EQ(again.cardFolderSuffix, QString());
}

TEST_F(PlanEntryTest, GivesUpAfterTwentyFourPlans)
{
    // The first round fills the plain folder, the second fills number 2, and the last fills number
    // 24. That last plan still found a free folder, so only the plan after the loop has to give
    // up.
    for (int i = 0; i < 24; ++i)
        occupy(plan());
    const CopyJob last = plan();
    EXPECT_EQ(last.cardFolderSuffix, QStringLiteral(" · 24"));
    // One line in all: the 24 plans before it each found a place and reported nothing.
    EXPECT_EQ(journal.linesStartingWith(QStringLiteral("FOLDER CONFLICT")),
              QStringList{"FOLDER CONFLICT · gave up after 24 attempts — the plan still meets another card's files"});
}

TEST_F(PlanEntryTest, StrictRetriesNeedAFolderOfOurOwn)
{
    // Called by retryFolderSuffix with one suffix after another, the empty one first; it surveys
    // the card anew each time.
    const auto planner = [&](const QString& suffix) {
        return organize(survey(card, true, true).entries, nullptr, false, {drive}, *model, OffloadMode::mirror,
                        ImageHandling::together, true, false, QStringLiteral("CARD_A"), suffix, {}, std::nullopt);
    };
    const SuffixedJob first = retryFolderSuffix(true, planner);
    EXPECT_EQ(first.suffix, QString());
    const auto folder = deliveryFolder(first.job, drive.id);
    ASSERT_TRUE(folder);
    // The delivery folder is the mirror folder, not the drive.
    EXPECT_TRUE(first.job.files.front().outputs.at(drive.id).startsWith(*folder + QStringLiteral("/CLIP/")));
    // No planned file has this path, so a check of the outputs alone would find nothing. It is the
    // strict rule, a folder with no foreign files at all, that sends the card to number 2.
    ASSERT_TRUE(writeBytes(*folder + QStringLiteral("/OTHER/x.mov")));
    const SuffixedJob second = retryFolderSuffix(true, planner);
    EXPECT_EQ(second.suffix, QStringLiteral(" · 2"));
    EXPECT_TRUE(second.job.files.front().outputs.at(drive.id).contains(QStringLiteral(" · 2/CLIP/")));
}

// A movie an earlier run made of a take lies beside the take's first part:
// at the size recorded for it, it is the card's own; at another, a stranger.
TEST_F(PlanEntryTest, AFileBesideThePlanIsItsOwnOnlyAtItsSize)
{
    const auto planner = [&](const QString& suffix) {
        return organize(survey(card, true, true).entries, nullptr, false, {drive}, *model, OffloadMode::mirror,
                        ImageHandling::together, true, false, QStringLiteral("CARD_A"), suffix, {}, std::nullopt);
    };
    // This plan only serves to learn where the first clip lands, so the movie can be written next
    // to it.
    const QString clip = retryFolderSuffix(true, planner).job.files.front().outputs.at(drive.id);
    ASSERT_TRUE(clip.endsWith(QStringLiteral("/CLIP/C0001.MP4")));
    ASSERT_TRUE(writeBytes(QFileInfo(clip).path() + QStringLiteral("/C0001.mov"), QByteArray(300, 'm')));
    // The inner function is returned and outlives this call, so it must hold size by value. It
    // names a movie for C0001.MP4 only and nothing for the other clip.
    const auto besideAt = [](qint64 size) -> BesideFiles {
        return [size](const PlannedFile& f) {
            return f.savedAs == u"C0001.MP4" ? std::vector<BesideFile>{{QStringLiteral("C0001.mov"), size}}
                                             : std::vector<BesideFile>{};
        };
    };
    // The movie has 300 bytes. Recorded at 300 it is the card's own and the plain folder stays;
    // recorded at 301, or not recorded at all, it is foreign and the card moves on. Nothing is
    // written between the three calls, so they all judge the same drive.
    EXPECT_EQ(retryFolderSuffix(true, planner, besideAt(300)).suffix, QString());
    EXPECT_EQ(retryFolderSuffix(true, planner, besideAt(301)).suffix, QStringLiteral(" · 2"));
    EXPECT_EQ(retryFolderSuffix(true, planner).suffix, QStringLiteral(" · 2"));
}

TEST_F(PlanEntryTest, MirrorRunsKeepHiddenFiles)
{
    // Both names start with a dot, but only the first is carried by a mirror. The other is left
    // out and must still be counted for the census to reconcile.
    ASSERT_TRUE(writeBytes(card + QStringLiteral("/.camera_cfg")));
    ASSERT_TRUE(writeBytes(card + QStringLiteral("/.DS_Store")));
    const CopyJob mirror = plan(OffloadMode::mirror);
    QStringList originals;
    for (const auto& f : mirror.files)
        originals.append(f.original);
    EXPECT_TRUE(originals.contains(QStringLiteral(".camera_cfg")));
    EXPECT_FALSE(originals.contains(QStringLiteral(".DS_Store")));
    EXPECT_TRUE(mirror.censusReconciles());
}

TEST_F(PlanEntryTest, DroppedFilesJournalAndCount)
{
    const QString drop = at("drop");
    ASSERT_TRUE(writeBytes(drop + QStringLiteral("/a.mov"), QByteArray(3, 'a')));
    ASSERT_TRUE(writeBytes(drop + QStringLiteral("/b.JPG"), QByteArray(4, 'b')));
    ASSERT_TRUE(writeBytes(drop + QStringLiteral("/c.mov.tolv")));
    ASSERT_TRUE(writeBytes(drop + QStringLiteral("/.profile")));
    const QStringList files{drop + "/a.mov", drop + "/gone.mov", drop + "/b.JPG", drop + "/c.mov.tolv",
                            drop + "/.profile"};
    // Images are switched off and no relative names are given, so each original is just the file's
    // own name.
    const CopyJob job = planFiles(files, {drive}, *model, OffloadMode::organize, ImageHandling::together, false,
                                  false, QString(), nullptr, false, {}, {}, {});
    ASSERT_EQ(job.files.size(), 1u);
    EXPECT_EQ(job.files.front().original, QStringLiteral("a.mov"));
    ASSERT_TRUE(job.census);
    EXPECT_EQ(job.census->unreadable, std::vector<QString>{QStringLiteral("gone.mov")});
    // The temporary and the hidden file are counted as left out, the still
    // after them; only the hidden file and the still reach the papers.
    ASSERT_EQ(job.census->excluded.size(), 3u);
    EXPECT_EQ(job.census->excluded[0].rel, QStringLiteral("c.mov.tolv"));
    EXPECT_EQ(job.census->excluded[0].reason, SourceCensus::systemFileReason());
    EXPECT_EQ(job.census->excluded[1].rel, QStringLiteral(".profile"));
    EXPECT_EQ(job.census->excluded[1].reason, hiddenFileReason());
    EXPECT_EQ(job.census->excluded[2].reason, imagesOffReason());
    EXPECT_EQ(job.census->reportableExclusions().size(), 2u);
    // One planned and three excluded make 4; gone.mov is listed as unreadable and not counted as
    // seen. The bytes are 3 for a.mov, 4 for b.JPG and 1 each for the temp and the hidden file.
    EXPECT_EQ(job.census->filesSeen, 4);
    EXPECT_EQ(job.census->bytesSeen, 9);
    EXPECT_TRUE(job.censusReconciles());
    // The hidden file and the still get no line here; the census alone accounts for them.
    EXPECT_EQ(journal.linesStartingWith(QStringLiteral("PLAN")),
              (QStringList{"PLAN · unreadable file — its metadata could not be read; NOT in the plan · gone.mov",
                           "PLAN · an engine temp is never source material — NOT in the plan · c.mov.tolv"}));

    // Kept as dropped: the hidden file and the still stay.
    const CopyJob kept = planFiles(files, {drive}, *model, OffloadMode::mirror, ImageHandling::together, false, true,
                                   QStringLiteral("drop"), nullptr, false, {}, {}, {});
    // Images are still switched off, yet the still is planned, because files kept as dropped are
    // not sorted by kind. The missing file and the engine temp stay out even so.
    QStringList originals;
    for (const auto& f : kept.files)
        originals.append(f.original);
    EXPECT_EQ(originals, (QStringList{".profile", "a.mov", "b.JPG"}));
    EXPECT_EQ(plannertest::plannedOf(kept, drive, QStringLiteral("a.mov")), QStringLiteral("a.mov"));
}

TEST_F(PlanEntryTest, DroppedFolderClashingOnTheDriveLandsUnderANewNumber)
{
    const QString drop = at("drop");
    ASSERT_TRUE(writeBytes(drop + QStringLiteral("/A001/x.mov"), QByteArray(3, 'a')));
    ASSERT_TRUE(writeBytes(drop + QStringLiteral("/clip.mov"), QByteArray(5, 'c')));
    ASSERT_TRUE(writeBytes(drop + QStringLiteral("/README"), QByteArray(2, 'r')));
    // The relative names make A001 a top-level folder and the other two top-level files.
    const std::map<QString, QString> rels{{drop + "/A001/x.mov", "A001/x.mov"},
                                          {drop + "/clip.mov", "clip.mov"},
                                          {drop + "/README", "README"}};
    const QStringList files{drop + "/A001/x.mov", drop + "/clip.mov", drop + "/README"};
    const auto planDrop = [&]() {
        // The empty folder has no file to carry it, so it is handed in by name and must follow
        // A001 to its new number.
        return planFiles(files, {drive}, *model, OffloadMode::mirror, ImageHandling::together, true, true,
                         QStringLiteral("drop"), nullptr, false, {QStringLiteral("A001/empty")}, rels, {});
    };
    // The drive already holds a different A001, a different clip.mov and a
    // folder named README.
    ASSERT_TRUE(writeBytes(*drive.volumeURL + QStringLiteral("/A001/other.mov")));
    ASSERT_TRUE(writeBytes(*drive.volumeURL + QStringLiteral("/clip.mov"), QByteArray(9, 'o')));
    QDir().mkpath(*drive.volumeURL + QStringLiteral("/README"));
    // Number 2 is occupied as well, so A001 has to be tried twice and ends at 3.
    ASSERT_TRUE(writeBytes(*drive.volumeURL + QStringLiteral("/A001 2/other.mov")));

    const CopyJob job = planDrop();
    // README clashes because a folder stands where a file should go, clip.mov because 9 bytes lie
    // where 5 are planned. The number goes before the extension, or at the end where there is
    // none.
    EXPECT_EQ(job.topSteps, (std::map<QString, QString>{
                                {"A001", "A001 3"}, {"README", "README 2"}, {"clip.mov", "clip 2.mov"}}));
    EXPECT_EQ(plannertest::plannedOf(job, drive, QStringLiteral("A001/x.mov")), QStringLiteral("A001 3/x.mov"));
    ASSERT_EQ(job.folders.at(drive.id).size(), 1u);
    EXPECT_EQ(job.folders.at(drive.id).front(), *drive.volumeURL + QStringLiteral("/A001 3/empty"));
    // The lines come in the order of the rename map, which sorts capitals before small letters,
    // not in the order of the drop.
    EXPECT_EQ(journal.linesStartingWith(QStringLiteral("CLONE")),
              (QStringList{"CLONE · a different A001 is already there — this copy lands as A001 3",
                           "CLONE · a different README is already there — this copy lands as README 2",
                           "CLONE · a different clip.mov is already there — this copy lands as clip 2.mov"}));

    // The drop's own earlier copy is no clash.
    const QString ownCopy = *drive.volumeURL + QStringLiteral("/A001 3/x.mov");
    // Clears away everything that clashed, so that only the drop's own copy is left to judge.
    QDir(*drive.volumeURL).removeRecursively();
    ASSERT_TRUE(writeBytes(ownCopy, QByteArray(3, 'a')));
    ASSERT_TRUE(setModified(drop + QStringLiteral("/A001/x.mov"), utc(2025, 2, 2)));
    // Has to come before the rename below, after which ownCopy no longer names a file.
    ASSERT_TRUE(setModified(ownCopy, utc(2025, 2, 2)));
    ASSERT_TRUE(QFile::rename(*drive.volumeURL + QStringLiteral("/A001 3"), *drive.volumeURL + QStringLiteral("/A001")));
    // The copy has the planned 3 bytes and the source's time, and A001 holds nothing else, so all
    // three items keep their names.
    EXPECT_TRUE(planDrop().topSteps.empty());
}

TEST_F(PlanEntryTest, EveryTopNameTakenGivesUpAtTwentyFour)
{
    const QString drop = at("drop");
    ASSERT_TRUE(writeBytes(drop + QStringLiteral("/A001/x.mov")));
    // Fills A001 and the numbers 2 to 23. The foreign file is y.mov while the drop brings x.mov,
    // so no output is met and the clash is found only by looking through the folder.
    for (int n = 1; n <= 23; ++n) {
        const QString name = n == 1 ? QStringLiteral("A001") : QStringLiteral("A001 %1").arg(n);
        ASSERT_TRUE(writeBytes(*drive.volumeURL + u'/' + name + QStringLiteral("/y.mov")));
    }
    const CopyJob job = planFiles({drop + "/A001/x.mov"}, {drive}, *model, OffloadMode::mirror,
                                  ImageHandling::together, true, true, QStringLiteral("drop"), nullptr, false, {},
                                  {{drop + "/A001/x.mov", "A001/x.mov"}}, {});
    EXPECT_EQ(job.topSteps, (std::map<QString, QString>{{"A001", "A001 24"}}));
    // Number 24 is the last one tried and it is free, so landing there does not count as giving
    // up.
    EXPECT_TRUE(journal.linesStartingWith(QStringLiteral("FOLDER CONFLICT")).isEmpty());
    // With 24 filled as well no name is left, and the next plan reports the conflict once for the
    // item.
    ASSERT_TRUE(writeBytes(*drive.volumeURL + QStringLiteral("/A001 24/y.mov")));
    planFiles({drop + "/A001/x.mov"}, {drive}, *model, OffloadMode::mirror, ImageHandling::together, true, true,
              QStringLiteral("drop"), nullptr, false, {}, {{drop + "/A001/x.mov", "A001/x.mov"}}, {});
    EXPECT_EQ(journal.linesStartingWith(QStringLiteral("FOLDER CONFLICT")),
              QStringList{"FOLDER CONFLICT · A001 · gave up after 24 attempts — the plan still meets another "
                          "source's files"});
}

} // namespace
} // namespace tolvane
