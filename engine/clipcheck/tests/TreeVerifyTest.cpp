/*
 * Checks the comparison of a finished copy job with what its drives hold: missing files, strays,
 * empty folders and trees that can't be read. Most tests fill a Delivery in the same order: add
 * the drives, plan files on them, put files on disk, then verify and compare the report. Planning
 * writes nothing to disk, so any difference between planned and put files is what the report has
 * to show. The case rule and the file system are passed in, which lets one machine act as a
 * folding, an exact or a damaged drive. NameFolding and the rule for the application's own papers
 * are also tested directly.
 */
#include "clipcheck/NameFolding.h"
#include "JournalText.h"
#include "clipcheck/TreeVerify.h"

#include "SeatedDestination.h"

#include "foundation/TPLog.h"

#include <QDir>
#include <QStandardPaths>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Googletest finds printers through the namespace of the argument's type, so this one has to be
// global like QString, and the one for PathIssue has to be in tolvane.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace tolvane {
// An empty stored name means that the file wasn't found under any accepted name.
inline void PrintTo(const TreeVerifyReport::PathIssue& i, std::ostream* os)
{
    *os << "{intended \"" << i.intended.toStdString() << "\", stored \"" << i.stored.toStdString() << "\"}";
}
} // namespace tolvane

using namespace tolvane;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;
using Issue = TreeVerifyReport::PathIssue;

namespace {

using testsupport::journalText;

// "Café" spelled with a combining accent, as some cards and Macs store it.
const QString cafeNFD = QStringLiteral("Cafe\u0301.MOV");
// One code point, U+00E9, where the string above has e followed by U+0301. The two are unequal as
// QStrings, so they match only if the check normalises names.
const QString cafeNFC = QStringLiteral("Caf\u00E9.MOV");

// Creates missing parent folders. A failed ASSERT leaves only this function, so the calling test
// goes on with the failure recorded.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("x");
}

// A run's job built against drive folders inside one temporary folder: each
// drive is a folder seated when it is added; files are planned below a
// delivery folder on it, and each planned file gets a verified result unless
// told otherwise.
struct Delivery {
    // The folder and all it holds go away with the Delivery, so a loop that builds a new one for
    // each case starts from an empty disk.
    QTemporaryDir tmp;
    CopyJob job;
    JobResult result;

    QString at(const QString& rel) const { return tmp.path() + u'/' + rel; }

    const EngineDestination& drive(const QString& name)
    {
        // The folder is made first so that there is a real one to seat. Roles count up from 1 in
        // the order of the calls. The returned reference points into job.destinations, which the
        // next call grows, so a test that adds a second drive should keep the id rather than the
        // reference.
        QDir().mkpath(at(name));
        job.destinations.push_back(
            fixtures::seatedDestination(DestinationRole{qint64(job.destinations.size() + 1)}, name, at(name)));
        return job.destinations.back();
    }

    // Plans rel (below each drive's folder) on every drive; status per drive
    // in drive order, verified for the rest.
    void plan(const QString& rel, std::vector<FileStatus> statuses = {})
    {
        // Call this after all drives are added: only the destinations present now get an output
        // path and a result, and a drive added later would have neither for this file.
        PlannedFile f;
        f.id = QUuid::createUuid();
        f.original = rel;
        f.savedAs = rel.section(u'/', -1);
        for (size_t i = 0; i < job.destinations.size(); ++i) {
            const EngineDestination& d = job.destinations[i];
            f.outputs[d.id] = *d.volumeURL + u'/' + rel;
            // A short list leaves the later drives verified: with two drives, {flagged} flags the
            // first and verifies the second.
            const FileStatus s = i < statuses.size() ? statuses[i] : FileStatus::verified;
            // The file id and the drive id tie this result to the output path stored just above.
            result.files.push_back(EngineFileResult::plain(f.id, d.id, s, QString(), 1));
        }
        job.files.push_back(f);
    }

    // What each drive really holds.
    void put(const QString& driveAndRel) { touch(at(driveAndRel)); }

    TreeVerifyReport verify(bool folds, FileSystem& fs, std::optional<QString> source = std::nullopt,
                            bool scanSource = false)
    {
        // The answer about case is fixed by the test whatever path is asked for, so the outcome
        // doesn't depend on the disk that holds the temporary folder.
        return TreeVerify::verify(job, result, source, scanSource, fs, [folds](const QString&) { return folds; });
    }
    // For tests that need no listing to fail; it reads the real disk.
    TreeVerifyReport verify(bool folds)
    {
        PosixFileSystem fs;
        return verify(folds, fs);
    }
};

// A file system whose listing of one folder fails, as a damaged folder or a
// folder the run is not allowed to read does (root reads any folder, so
// permissions cannot show it here).
class UnreadableFolder : public PosixFileSystem {
public:
    explicit UnreadableFolder(QString folder) : folder_(std::move(folder)) {}
    Result<std::vector<FolderEntry>> listFolder(const QString& path) override
    {
        // The comparison is by exact text, so the folder must be spelled just as the check asks
        // for it, with no trailing slash. Other folders are listed as usual. EIO is what the
        // journal later words as "I/O error".
        if (path == folder_)
            return fail(QStringLiteral("listing failed"), EIO);
        return PosixFileSystem::listFolder(path);
    }

private:
    QString folder_;
};

// The delivery's tree holds the same clip under another spelling of its name.
struct SpellingCase {
    // Also becomes the end of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* what;
    QString delivered; // as the job planned it
    QString stored;    // as the drive holds it
    bool driveFolds;
    // The expected report, with paths relative to the folder that the deliveries share.
    std::vector<Issue> issues;
    std::vector<QString> extras;
};

// Shows the case's name in test output in place of a dump of its bytes.
void PrintTo(const SpellingCase& c, std::ostream* os) { *os << c.what; }

class SpellingTest : public testing::TestWithParam<SpellingCase> {};

TEST_P(SpellingTest, AnotherSpellingCountsAsFoundOnlyWhereTheDriveTreatsItAsTheSameName)
{
    // The sound file matters although it is not under test: with it the deliveries share Day1, so
    // paths in the report begin with CLIP/. With the clip alone the shared folder would be
    // Day1/CLIP.
    const SpellingCase& c = GetParam();
    Delivery run;
    run.drive(QStringLiteral("A"));
    run.plan(QStringLiteral("Day1/CLIP/") + c.delivered);
    run.plan(QStringLiteral("Day1/SOUND/A001.WAV"));
    run.put(QStringLiteral("A/Day1/CLIP/") + c.stored);
    run.put(QStringLiteral("A/Day1/SOUND/A001.WAV"));

    const TreeVerifyReport r = run.verify(c.driveFolds);
    // Both planned files count as checked even where one of them is missing.
    EXPECT_EQ(r.pathsChecked, 2);
    EXPECT_EQ(r.pathIssues, c.issues);
    EXPECT_EQ(r.extras, c.extras);
}

// Composed and decomposed accents match on either kind of drive, but a difference in case matches
// only where the drive folds. The last row needs both at once: the planned name is composed with
// capitals, the stored one decomposed in lower case.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpellingTest,
    testing::Values(
        SpellingCase{"exact", QStringLiteral("A001C003.MOV"), QStringLiteral("A001C003.MOV"), false, {}, {}},
        SpellingCase{"caseOnFoldingDrive", QStringLiteral("A001C003.MOV"), QStringLiteral("a001c003.mov"), true, {}, {}},
        // On a drive that keeps case apart the lower-case file is another
        // file: the delivered one is missing, and the other is a stray.
        SpellingCase{"caseOnExactDrive",
                     QStringLiteral("A001C003.MOV"),
                     QStringLiteral("a001c003.mov"),
                     false,
                     {{QStringLiteral("CLIP/A001C003.MOV"), QString()}},
                     {QStringLiteral("CLIP/a001c003.mov")}},
        SpellingCase{"decomposedOnExactDrive", cafeNFC, cafeNFD, false, {}, {}},
        SpellingCase{"decomposedOnFoldingDrive", cafeNFC, cafeNFD.toLower(), true, {}, {}}),
    [](const auto& info) { return std::string(info.param.what); });

// A file in the wrong folder is still an issue in each row; finding its name elsewhere only fills
// in the stored path.
TEST(TreeVerify, AMissingFileNamesWhereItsNameWasFoundElsewhereOnlyUnderTheDrivesRule)
{
    struct Case {
        QString found;
        bool folds;
        QString stored;
    };
    // The same lower-case file is named when the drive folds and left out when it doesn't.
    // B001.MOV shares no name with the planned file, so nothing is named for it.
    for (const Case& c : {Case{QStringLiteral("A/Day1/OTHER/A001C003.MOV"), false, QStringLiteral("OTHER/A001C003.MOV")},
                          Case{QStringLiteral("A/Day1/OTHER/a001c003.mov"), true, QStringLiteral("OTHER/a001c003.mov")},
                          Case{QStringLiteral("A/Day1/OTHER/a001c003.mov"), false, QString()},
                          Case{QStringLiteral("A/Day1/OTHER/B001.MOV"), false, QString()}}) {
        Delivery run;
        run.drive(QStringLiteral("A"));
        run.plan(QStringLiteral("Day1/CLIP/A001C003.MOV"));
        run.plan(QStringLiteral("Day1/SOUND/A001.WAV"));
        run.put(QStringLiteral("A/Day1/SOUND/A001.WAV"));
        run.put(c.found);
        const TreeVerifyReport r = run.verify(c.folds);
        EXPECT_THAT(r.pathIssues, ElementsAre(Issue{QStringLiteral("CLIP/A001C003.MOV"), c.stored}))
            << c.found.toStdString() << " folds " << c.folds;
    }
}

// The one test here that lets the check find the case rule by itself, with no file system or rule
// passed in.
TEST(TreeVerify, ReadsTheCaseRuleFromTheDriveItself)
{
    Delivery run;
    run.drive(QStringLiteral("A"));
    // On a folding drive the lower-case file would rightly count as the delivery, and the
    // expectations below would not hold.
    if (NameFolding::ofFolder(run.at(QStringLiteral("A"))))
        GTEST_SKIP() << "the temporary folder's drive folds case";
    run.plan(QStringLiteral("Day1/CLIP/A001C003.MOV"));
    run.plan(QStringLiteral("Day1/SOUND/A001.WAV"));
    run.put(QStringLiteral("A/Day1/CLIP/a001c003.mov"));
    run.put(QStringLiteral("A/Day1/SOUND/A001.WAV"));
    const TreeVerifyReport r = TreeVerify::verify(run.job, run.result, std::nullopt, false);
    EXPECT_THAT(r.pathIssues, ElementsAre(Issue{QStringLiteral("CLIP/A001C003.MOV"), QString()}));
    EXPECT_THAT(r.extras, ElementsAre(QStringLiteral("CLIP/a001c003.mov")));
}

TEST(NameFolding, FoldsOnlyWhereTheFileSystemDoes)
{
    struct Case {
        const char* fs;
        const char* options;
        bool folderFlag;
        bool folds;
    };
    // The FAT family folds whatever the options say, ntfs only when mounted with nocase, and ext4
    // only when the folder carries the flag; the same flag on xfs changes nothing. An unknown or
    // empty type counts as not folding, so in doubt a name in another case is reported as missing
    // instead of accepted.
    for (const Case& c : {Case{"vfat", "rw,relatime", false, true}, Case{"exfat", "rw", false, true},
                          Case{"msdos", "", false, true}, Case{"hfsplus", "", false, false},
                          Case{"ntfs", "rw,uid=0", false, false}, Case{"ntfs", "rw,nocase", false, true},
                          Case{"ext4", "rw,relatime", false, false}, Case{"ext4", "rw", true, true},
                          Case{"tmpfs", "rw", false, false}, Case{"xfs", "rw", true, false},
                          Case{"btrfs", "rw", false, false}, Case{"nfs4", "rw", false, false},
                          Case{"", "", false, false}})
        EXPECT_EQ(NameFolding::foldsCase(QString::fromLatin1(c.fs), QString::fromLatin1(c.options), c.folderFlag),
                  c.folds)
            << c.fs << " " << c.options << " flag " << c.folderFlag;
    // A drive that is not there cannot be shown to fold.
    EXPECT_FALSE(NameFolding::ofFolder(QStringLiteral("/nonexistent-drive-for-tree-verify")));
}

// Files are counted per drive: C1, C2 and S twice each and C4 once, which makes 7. C3 is verified
// on neither drive and adds nothing.
TEST(TreeVerify, OnlyVerifiedDeliveriesAreCheckedAndTwoCopiesAddUp)
{
    Delivery run;
    run.drive(QStringLiteral("A"));
    run.drive(QStringLiteral("B"));
    run.plan(QStringLiteral("Day1/CLIP/C1.MOV"));                                        // on both
    run.plan(QStringLiteral("Day1/CLIP/C2.MOV"));                                        // missing on both
    run.plan(QStringLiteral("Day1/CLIP/C3.MOV"), {FileStatus::flagged, FileStatus::didntFit}); // not checked
    run.plan(QStringLiteral("Day1/CLIP/C4.MOV"), {FileStatus::verified, FileStatus::skipped});
    run.plan(QStringLiteral("Day1/SOUND/S.WAV"));
    for (const char* d : {"A", "B"}) {
        run.put(QString::fromLatin1(d) + QStringLiteral("/Day1/SOUND/S.WAV"));
        run.put(QString::fromLatin1(d) + QStringLiteral("/Day1/CLIP/C1.MOV"));
        run.put(QString::fromLatin1(d) + QStringLiteral("/Day1/CLIP/Stray.txt"));
    }
    // C4 is put on A only. On B it was skipped, so its absence there must not show up as an issue.
    run.put(QStringLiteral("A/Day1/CLIP/C4.MOV"));
    const TreeVerifyReport r = run.verify(false);
    EXPECT_EQ(r.pathsChecked, 7);
    // One issue for each drive that lacks the file, even though the two read the same.
    EXPECT_THAT(r.pathIssues, ElementsAre(Issue{QStringLiteral("CLIP/C2.MOV"), QString()},
                                          Issue{QStringLiteral("CLIP/C2.MOV"), QString()}));
    // The stray lies on both drives but is listed once, unlike the missing file above.
    EXPECT_THAT(r.extras, ElementsAre(QStringLiteral("CLIP/Stray.txt")));
    EXPECT_FALSE(r.extrasScanSkipped);
    EXPECT_FALSE(TreeVerify::isClean(r));
}

// Whether the run names the delivery folder itself (scoped) or the check
// finds it as the folder its deliveries share (full): "Camera Data" is
// shared by the project's cards, and only this run's card folder in it is
// looked at for strays.
TEST(TreeVerify, StraysCountOnlyWhereThisRunDelivered)
{
    // Both rounds expect the same report, because the deliveries share the folder Job, which is
    // also the one the scoped round names.
    for (const bool scoped : {false, true}) {
        SCOPED_TRACE(scoped ? "scoped" : "full");
        Delivery run;
        const EngineDestination& a = run.drive(QStringLiteral("A"));
        if (scoped)
            run.job.papersRoot[a.id] = *a.volumeURL + QStringLiteral("/Job");
        // Below Camera Data the delivered folder is the card's, A001, so its neighbour B002 is
        // left alone. Elsewhere, as with Notes, the top folder itself is the limit.
        run.plan(QStringLiteral("Job/Camera Data/A001/CLIP/C1.MOV"));
        run.plan(QStringLiteral("Job/Notes/n.txt"));
        run.put(QStringLiteral("A/Job/Camera Data/A001/CLIP/C1.MOV"));
        run.put(QStringLiteral("A/Job/Notes/n.txt"));
        // Strays: same card folder, same top folder.
        run.put(QStringLiteral("A/Job/Camera Data/A001/CLIP/X.MOV"));
        run.put(QStringLiteral("A/Job/Notes/extra.txt"));
        // Not strays: another card folder, an undelivered top folder, the root
        // (nothing was delivered at the papers root), papers and hidden files.
        run.put(QStringLiteral("A/Job/Camera Data/B002/CLIP/Y.MOV"));
        run.put(QStringLiteral("A/Job/Old/z.MOV"));
        run.put(QStringLiteral("A/Job/loose.txt"));
        run.put(QStringLiteral("A/Job/Tolvane Receipt.txt"));
        // A Reports folder directly below the delivery folder shields whatever it holds, so this
        // name need not look like one of the application's papers.
        run.put(QStringLiteral("A/Job/Reports/anything.pdf"));
        run.put(QStringLiteral("A/Job/Notes/.hidden"));
        // A deeper Reports folder shields only the application's papers.
        run.put(QStringLiteral("A/Job/Notes/Reports/TP-0001.pdf"));
        // Counts as a stray: this Reports folder lies deeper, and the name is not that of a paper.
        run.put(QStringLiteral("A/Job/Notes/Reports/Notes.txt"));
        const TreeVerifyReport r = run.verify(false);
        EXPECT_THAT(r.pathIssues, IsEmpty());
        EXPECT_THAT(r.extras, UnorderedElementsAre(QStringLiteral("Camera Data/A001/CLIP/X.MOV"),
                                                   QStringLiteral("Notes/extra.txt"), QStringLiteral("Notes/Reports/Notes.txt")));
    }
}

TEST(TreeVerify, ScopedScanLooksOnlyInTheDeliveredTopFoldersAndNeverSkips)
{
    Delivery run;
    const EngineDestination& a = run.drive(QStringLiteral("A"));
    // Naming the root makes the difference: without this entry, deliveries that share only the
    // drive's root get no stray scan, as the next test shows.
    run.job.papersRoot[a.id] = *a.volumeURL; // the drive's root, named by the job
    run.plan(QStringLiteral("Day1/C1.MOV"));
    run.put(QStringLiteral("A/Day1/C1.MOV"));
    run.put(QStringLiteral("A/Day1/stray.MOV"));
    run.put(QStringLiteral("A/Elsewhere/other.MOV"));
    run.put(QStringLiteral("A/rootfile.txt"));
    const TreeVerifyReport r = run.verify(false);
    EXPECT_THAT(r.pathIssues, IsEmpty());
    // Neither the file at the root nor the one in Elsewhere is listed, since this run delivered
    // only into Day1.
    EXPECT_THAT(r.extras, ElementsAre(QStringLiteral("Day1/stray.MOV")));
    EXPECT_FALSE(r.extrasScanSkipped);
}

// Without a folder named by the job, everything on the drive would be up for judgement, including
// files that have nothing to do with this run.
TEST(TreeVerify, FullScanOfTheWholeDriveSkipsTheStrayScan)
{
    Delivery run;
    run.drive(QStringLiteral("A"));
    run.plan(QStringLiteral("C1.MOV")); // the shared folder of the outputs is the drive's root
    run.put(QStringLiteral("A/C1.MOV"));
    run.put(QStringLiteral("A/stray.MOV"));
    const TreeVerifyReport r = run.verify(false);
    EXPECT_THAT(r.pathIssues, IsEmpty());
    EXPECT_THAT(r.extras, IsEmpty());
    EXPECT_TRUE(r.extrasScanSkipped);
    // No issue and no stray were found, yet the report isn't clean, because a scan that was
    // skipped proves nothing about strays.
    EXPECT_FALSE(TreeVerify::isClean(r));
}

TEST(TreeVerify, IsOwnPaper)
{
    struct Case {
        QString rel;
        bool own;
    };
    // Names are matched with their case, so "tolvane receipt.txt" and "reports/x.pdf" are not
    // papers. A manifest may carry a number (12) but not a word (x). A hidden folder anywhere in
    // the path is enough, as .cache shows, while the name Reports is enough only at the top.
    for (const Case& c : {Case{QStringLiteral("Tolvane Receipt.txt"), true},
                          Case{QStringLiteral("Day/Tolvane Manifest 12.txt"), true},
                          Case{QStringLiteral("Tolvane Manifest x.txt"), false},
                          Case{QStringLiteral("Tolvane Pro Manifest.txt"), true},
                          Case{QStringLiteral("TP-7 Receipt.txt"), true},
                          Case{QStringLiteral("a/b.mhl"), true},
                          Case{QStringLiteral("Reports/x.pdf"), true},
                          Case{QStringLiteral("a/Reports/TP-1.pdf"), true},
                          Case{QStringLiteral("a/Reports/Notes.txt"), false},
                          Case{QStringLiteral("a/.cache/x.MOV"), true},
                          Case{QStringLiteral("tolvane receipt.txt"), false},
                          Case{QStringLiteral("reports/x.pdf"), false},
                          Case{QStringLiteral("Day/A001.MOV"), false}})
        EXPECT_EQ(TreeVerify::isOwnPaper(c.rel), c.own) << c.rel.toStdString();
}

TEST(TreeVerify, EmptyFoldersFromThePlanAndFromTheSource)
{
    {
        Delivery run;
        // The id is copied because adding drive B may move the entry for A.
        const QUuid a = run.drive(QStringLiteral("A")).id;
        const QUuid b = run.drive(QStringLiteral("B")).id;
        // Planned folders are full paths on each drive. Only MADE is created below, so EMPTY is
        // planned but absent on both.
        run.job.folders[a] = {run.at(QStringLiteral("A/Job/EMPTY")), run.at(QStringLiteral("A/Job/MADE"))};
        run.job.folders[b] = {run.at(QStringLiteral("B/Job/EMPTY")), run.at(QStringLiteral("B/Job/MADE"))};
        QDir().mkpath(run.at(QStringLiteral("A/Job/MADE")));
        QDir().mkpath(run.at(QStringLiteral("B/Job/MADE")));
        const TreeVerifyReport r = run.verify(false);
        // Listed once for the two drives, with the path counted from the drive's folder. Such a
        // folder is a remark only, which is why the report still counts as clean.
        EXPECT_THAT(r.emptySourceFolders, ElementsAre(QStringLiteral("Job/EMPTY")));
        EXPECT_TRUE(TreeVerify::isClean(r));
    }
    {
        Delivery run;
        run.put(QStringLiteral("src/DCIM/100/A.JPG"));
        // A folder that holds nothing but hidden files counts as empty, so MISC is expected below.
        run.put(QStringLiteral("src/MISC/.DS_Store"));
        QDir().mkpath(run.at(QStringLiteral("src/EMPTY")));
        // A hidden folder isn't reported, nor is the empty one inside it. DCIM isn't either,
        // because it has a file further down.
        QDir().mkpath(run.at(QStringLiteral("src/.Trashes/x")));
        PosixFileSystem fs;
        // This job has no drives, so what is reported comes from the source scan alone. With the
        // scan turned off, the same source gives nothing.
        const TreeVerifyReport r = run.verify(false, fs, run.at(QStringLiteral("src")), true);
        EXPECT_THAT(r.emptySourceFolders, UnorderedElementsAre(QStringLiteral("MISC"), QStringLiteral("EMPTY")));
        EXPECT_THAT(run.verify(false, fs, run.at(QStringLiteral("src")), false).emptySourceFolders, IsEmpty());
    }
}

// A tree that cannot be read never proves a delivery: every verified file it
// should hold shows as missing from the delivered tree.
TEST(TreeVerify, WhatCannotBeReadCountsAsMissing)
{
    // Two faults hit the tree (gone, or one folder not listed) and three hit the drive (another
    // one, gone, or never identified). In the swapped and unknown cases the files stay on disk, so
    // a check that looked only at paths would wrongly find them.
    enum class Fault { treeVanished, folderUnreadable, driveSwapped, drivePulled, driveUnknown };
    for (Fault fault : {Fault::treeVanished, Fault::folderUnreadable, Fault::driveSwapped, Fault::drivePulled,
                        Fault::driveUnknown}) {
        Delivery run;
        // Earlier cases may have written to the same journal, so its length is taken before the
        // run and only the text added after it is searched.
        const qsizetype journalled = journalText().size();
        run.drive(QStringLiteral("A"));
        run.plan(QStringLiteral("Day1/CLIP/C1.MOV"));
        run.plan(QStringLiteral("Day1/CLIP/C2.MOV"));
        run.plan(QStringLiteral("Day1/SOUND/S.WAV"));
        run.put(QStringLiteral("A/Day1/SOUND/S.WAV"));
        run.put(QStringLiteral("A/Day1/CLIP/C1.MOV"));
        run.put(QStringLiteral("A/Day1/CLIP/C2.MOV"));
        // A second file named C2.MOV in a folder that still reads. It can be named as the place
        // where C2 was found, but can't replace the delivery in CLIP. OTHER received nothing from
        // this run, so the file isn't a stray.
        run.put(QStringLiteral("A/Day1/OTHER/C2.MOV"));
        // Only this fault makes a listing fail; the others change the disk or the stored identity
        // in the switch below.
        UnreadableFolder fs(fault == Fault::folderUnreadable ? run.at(QStringLiteral("A/Day1/CLIP")) : QString());
        EngineDestination& d = run.job.destinations.front();
        switch (fault) {
        case Fault::treeVanished: QDir(run.at(QStringLiteral("A/Day1"))).removeRecursively(); break;
        case Fault::folderUnreadable: break;
        // The folder and its files are untouched; only the identity recorded at seating no longer
        // agrees with the drive found there.
        case Fault::driveSwapped: d.seated.mountId += 1; break;
        case Fault::drivePulled: QDir(run.at(QStringLiteral("A"))).removeRecursively(); break;
        case Fault::driveUnknown: d.seated = DriveIdentity{}; break;
        }
        const TreeVerifyReport r = run.verify(true, fs);
        // Holds for four of the faults: all three files are missing, and no other place is named
        // because nothing on the drive is taken as evidence.
        std::vector<Issue> expected{{QStringLiteral("CLIP/C1.MOV"), QString()},
                                    {QStringLiteral("CLIP/C2.MOV"), QString()},
                                    {QStringLiteral("SOUND/S.WAV"), QString()}};
        if (fault == Fault::folderUnreadable) {
            // Only the folder that failed is missing; the rest of the tree still answers.
            expected.pop_back();
            // After the last entry is removed, index 1 is still C2. S.WAV is found in its place,
            // and C1 has no namesake to point to.
            expected[1].stored = QStringLiteral("OTHER/C2.MOV");
        }
        // The count is of files that should be there, so it stays 3 even when nothing could be
        // read.
        EXPECT_EQ(r.pathsChecked, 3) << int(fault);
        EXPECT_EQ(r.pathIssues, expected) << int(fault);
        // The journal says why, in the words the copy engine uses for a drive.
        const QString day = run.at(QStringLiteral("A/Day1"));
        const QString said = journalText().mid(journalled);
        // Each fault has its own wording, so a drive that was swapped can be told from one that
        // was pulled or never known. For an unreadable folder the journal names that folder, not
        // the whole tree.
        const QString why = fault == Fault::treeVanished
            ? QStringLiteral("QC · tree · A · couldn't read ") + day + QStringLiteral(" — File not found; what it holds counts as missing")
            : fault == Fault::folderUnreadable
            ? QStringLiteral("QC · tree · A · couldn't read ") + day + QStringLiteral("/CLIP — I/O error")
            : fault == Fault::driveSwapped
            ? QStringLiteral("QC · tree · A is not there — it is no longer the drive that was seated; its 3 verified files count as missing")
            : fault == Fault::drivePulled ? QStringLiteral("QC · tree · A is not there — its folder is missing")
                                          : QStringLiteral("QC · tree · A is not there — the drive that was seated there is not known");
        EXPECT_TRUE(said.contains(why)) << said.toStdString();
        // A tree that could not be read must not produce strays either.
        EXPECT_THAT(r.extras, IsEmpty()) << int(fault);
    }
}

TEST(TreeVerify, ADestinationWithNothingVerifiedOrNoPapersRootLeavesTheReportAlone)
{
    Delivery run;
    run.drive(QStringLiteral("A"));
    run.drive(QStringLiteral("B"));
    run.plan(QStringLiteral("Day1/C1.MOV"), {FileStatus::flagged, FileStatus::flagged});
    // The drive's folder is gone, but with no verified file on it there is nothing to miss, so no
    // issue is raised.
    QDir(run.at(QStringLiteral("A"))).removeRecursively();
    EXPECT_EQ(run.verify(false), TreeVerifyReport{});
    // A job without drives or files gives the same empty report.
    Delivery none;
    EXPECT_EQ(none.verify(false), TreeVerifyReport{});
}

} // namespace
