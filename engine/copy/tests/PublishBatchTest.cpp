// A copy counts as verified only once the name it was published under is on
// the drive and proven: folder flushes and name proofs of published copies.

#include "CopyFixtures.h"
#include "FaultFileSystem.h"

#include "copy/DriveWatch.h"
#include "copy/LocalCopyEngine.h"
#include "copy/NameProver.h"
#include "copy/PublishBatch.h"
#include "copy/Publisher.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <tuple>

using namespace tolvane;
using namespace tolvane::testing;
using Op = FaultFileSystem::Op;
using Kind = FaultFileSystem::Kind;

namespace {

// What one run left behind, with results looked up by EngineFileResult::key of file and
// destination. finished stays empty when the stream brought no final result, so the tests assert
// on it before they read through it.
struct Outcome {
    std::map<QString, EngineFileResult> results;
    std::optional<JobResult> finished;
};

// Runs the job through a new engine and returns once its whole stream has been collected. A second
// finished event, or none, fails the calling test here, before its own checks start.
Outcome runOn(const std::shared_ptr<FaultFileSystem>& fs, const CopyJob& job, bool pipelined)
{
    CopyEngineOptions o = options(fs, pipelined);
    o.pipelineHandoffBytes = 1; // every copy verified on its queue as soon as the next file lands
    auto stream = LocalCopyEngine::create(o)->run(job);
    const auto events = collect(stream);
    EXPECT_EQ(countFinished(events), 1);
    Outcome out;
    out.results = indexResultsByKey(fileResults(events));
    // The result is copied out because the events it was found in are local and end with this
    // function.
    if (const JobResult* r = finishedOf(events))
        out.finished = *r;
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// A failed folder flush fails the pairs published in that folder.

struct FolderFlushCase {
    const char* name;
    QString failing;              // the end of the folder path whose flush fails
    size_t drive;                 // the drive it is on
    std::vector<size_t> flagged;  // files flagged on that drive; everything else verified
    bool pipelined;
    // A positive count also makes the test add 100 small files in Card, so that names are still
    // being published after the failed flush. Rows that leave it out keep -1 and expect the fault
    // to last for the whole run.
    int times = -1;               // how often the flush fails; later flushes succeed
};
// GoogleTest finds this overload by argument lookup and prints the row's name in its messages in
// place of the raw bytes of the struct.
void PrintTo(const FolderFlushCase& c, std::ostream* os) { *os << c.name; }

class FolderFlushTest : public ::testing::TestWithParam<FolderFlushCase> {};

// Runs a whole job onto two drives with one folder flush failing, then checks each pair of file
// and drive against the row. A pair in the failing place must be flagged, and a pair outside it
// must be verified as if nothing had happened.
TEST_P(FolderFlushTest, PairsInAFolderThatCouldNotBeFlushedAreNotVerified)
{
    const FolderFlushCase c = GetParam();
    Scene s(2);
    // Files 0 and 1 in Card, file 2 in Card/SUB; more in Card when a case
    // needs several batches.
    s.addFile("A.JPG", 3000, 1);
    s.addFile("B.JPG", 5000, 2);
    s.addFile("SUB/C.JPG", 7000, 3);
    // The extra files follow the three named ones, so X0.JPG is file 3 and X99.JPG is file 102;
    // the loop that extends flagged relies on this order.
    const size_t extra = c.times > 0 ? 100 : 0;
    for (size_t i = 0; i < extra; ++i)
        s.addFile(QStringLiteral("X%1.JPG").arg(i), 900, unsigned(100 + i));
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::flushFolder, c.failing, Kind::error, EIO, 0, 1, c.times});
    const Outcome r = runOn(fs, s.job(), c.pipelined);
    ASSERT_TRUE(r.finished);

    std::vector<size_t> flagged = c.flagged;
    if (c.times > 0) // a folder whose flush failed once is not trusted again
        for (size_t i = 0; i < extra; ++i)
            flagged.push_back(3 + i);
    // Counted from the single results, to be held against the engine's own total for that drive.
    // In the subFolder row file 2 is flagged, so this ends at 2; in the rows that fail once all
    // 103 files are flagged and it stays 0.
    qint64 verifiedThere = 0;
    for (size_t f = 0; f < s.files.size(); ++f) {
        for (size_t d = 0; d < 2; ++d) {
            // Using at() makes a pair without a result throw and fail the test, where operator[]
            // would quietly insert an empty one.
            const EngineFileResult& res = r.results.at(EngineFileResult::key(s.files[f].id, s.dests[d].id));
            const bool bad = d == c.drive && std::find(flagged.begin(), flagged.end(), f) != flagged.end();
            EXPECT_EQ(res.status, bad ? FileStatus::flagged : FileStatus::verified) << f << " " << d;
            if (bad) {
                EXPECT_EQ(res.reason, PublishWords::nameNotOnDrive);
                // The proof stays unchecked rather than failed: after a failed flush, nothing was
                // learned about the name either way.
                EXPECT_EQ(res.nameProof, NameProof::unchecked);
            } else {
                EXPECT_EQ(res.nameProof, NameProof::verified);
                verifiedThere += d == c.drive ? 1 : 0;
            }
            // Nothing delivered is taken away: the copy stays under its name.
            EXPECT_EQ(readFile(s.output(f, d)), s.contents[f]) << f << " " << d;
        }
    }
    EXPECT_EQ(r.finished->destinations[c.drive].verified, verifiedThere);
    // With two drives, 1 - c.drive is the other one. Its total must be complete, which shows that
    // a failed flush does not spread from one drive to the next.
    EXPECT_EQ(r.finished->destinations[1 - c.drive].verified, qint64(s.files.size()));
    EXPECT_FALSE(r.finished->isClean());
    EXPECT_NE(r.finished->verdict(false, true, false), RunVerdict::safeToFormat);
    EXPECT_TRUE(temporariesUnder(s.dir.path()).isEmpty());
}

// A row's flagged files follow from which folder holds which entry. SUB holds the name of file 2
// alone. Card holds files 0 and 1 and the entry of SUB, and the drive's root holds the entry of
// Card, so a failure in either reaches all three. Row names must be unique and made of letters,
// digits or underscores, since they become part of the test names.
INSTANTIATE_TEST_SUITE_P(
    Rows, FolderFlushTest,
    ::testing::Values(FolderFlushCase{"subFolder", "DRIVE2/Card/SUB", 1, {2}, false},
                      FolderFlushCase{"subFolderPipelined", "DRIVE2/Card/SUB", 1, {2}, true},
                      // The folder above holds the new folder's own entry.
                      FolderFlushCase{"cardFolder", "DRIVE2/Card", 1, {0, 1, 2}, false},
                      FolderFlushCase{"driveRootPipelined", "DRIVE2", 1, {0, 1, 2}, true},
                      FolderFlushCase{"firstDrive", "DRIVE1/Card/SUB", 0, {2}, true},
                      FolderFlushCase{"failedOnceStaysFailed", "DRIVE2/Card", 1, {0, 1, 2}, true, 1},
                      FolderFlushCase{"failedOnceStaysFailedSerial", "DRIVE2/Card", 1, {0, 1, 2}, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the folder rows for a drive flushed as a whole: one failed flush, reported at
// a single folder, must flag all 80 pairs, including those published after later flushes would
// have succeeded.
TEST(PublishBatchTest, WhereTheDriveIsFlushedWholeAFailedFlushFailsEveryPairOnIt)
{
    Scene s(1);
    for (int i = 0; i < 80; ++i)
        s.addFile(QStringLiteral("DCIM/IMG_%1.JPG").arg(i), 500 + i, unsigned(i + 1));
    auto fs = std::make_shared<FaultFileSystem>();
    fs->setWholeDriveFlush(true);
    fs->add({Op::flushDrive, "DRIVE1/Card/DCIM", Kind::error, EIO, 0, 1, 1}); // the first flush of the names only
    const Outcome r = runOn(fs, s.job(), true);
    ASSERT_TRUE(r.finished);
    for (size_t f = 0; f < s.files.size(); ++f) {
        const EngineFileResult& res = r.results.at(EngineFileResult::key(s.files[f].id, s.dests[0].id));
        // A drive that failed a flush once is not trusted with names again.
        EXPECT_EQ(res.status, FileStatus::flagged) << f;
        EXPECT_EQ(res.reason, PublishWords::nameNotOnDrive) << f;
        // The flag concerns the name and not the bytes, so the copy must still be there in full
        // under its final name.
        EXPECT_EQ(readFile(s.output(f, 0)), s.contents[f]);
    }
    EXPECT_EQ(r.finished->destinations[0].verified, 0);
}

// Drives PublishBatch directly, without an engine. The files already lie under their final names,
// and each deliver callback records which folders had been flushed by that moment, so the order of
// flush and delivery can be checked afterwards.
TEST(PublishBatchTest, APairIsDeliveredOnlyAfterItsFolderAndTheFoldersAboveWereFlushed)
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/DRIVE";
    const QStringList files{root + "/Card/A.JPG", root + "/Card/B.JPG", root + "/Card/DCIM/C.JPG"};
    for (const QString& f : files)
        writeFile(f, "x");
    FaultFileSystem fs;
    fs.setWholeDriveFlush(false); // folder by folder
    NameProver names(fs);
    // Declared before the batch, as are fs and names, so that what the callbacks and the batch
    // refer to outlives the batch.
    std::map<QString, std::vector<QString>> flushedBefore; // file -> folders flushed when it was delivered
    {
        // Two pairs fill a batch. The next two limits, 2 to the power of 40 and one hour, are set
        // far out of reach, so that neither ends a batch early. The shift needs the qint64, as a
        // 32-bit int cannot be shifted by 40.
        PublishBatch batch(fs, names, PublishBatch::Limits{2, qint64(1) << 40, std::chrono::hours(1), 64});
        for (const QString& f : files) {
            PublishBatch::Pair p;
            // A pair enters the batch with its contents verified and its name unchecked; the batch
            // settles the second part and hands the finished result to deliver.
            p.result = EngineFileResult::make(QUuid::createUuid(), QUuid::createUuid(), FileStatus::verified, "1", "",
                                              "", 1, NameProof::unchecked, "", false);
            p.finalPath = f;
            p.driveRoot = root;
            p.renamed = true;
            // The callback holds its own copy of f, because it can run after this turn of the
            // loop, as late as settleAll.
            p.deliver = [&, f](EngineFileResult r) {
                EXPECT_EQ(r.status, FileStatus::verified);
                EXPECT_EQ(r.nameProof, NameProof::verified);
                EXPECT_EQ(r.landedName, QFileInfo(f).fileName());
                flushedBefore[f] = fs.foldersOpened();
            };
            batch.add(std::move(p));
        }
        // Two pairs make a batch, flushed behind the caller: the third waits
        // for the next settle.
        EXPECT_LE(flushedBefore.size(), 2u);
        batch.settleAll();
        EXPECT_EQ(flushedBefore.size(), 3u);
    }
    // Looks in the folders recorded for one file. A file that was never delivered gets an empty
    // list from operator[], so the answer is false and the checks below fail.
    const auto has = [&](const QString& file, const QString& folder) {
        const auto& seen = flushedBefore[file];
        return std::find(seen.begin(), seen.end(), folder) != seen.end();
    };
    for (const QString& f : files) {
        EXPECT_TRUE(has(f, QFileInfo(f).path())) << f.toStdString();
        EXPECT_TRUE(has(f, root)) << f.toStdString();
    }
    // C.JPG lies two folders below the root, so the loop above has covered DCIM and the root but
    // not the folder between them.
    EXPECT_TRUE(has(files[2], root + "/Card"));
    // Nothing above the drive is flushed.
    EXPECT_FALSE(has(files[2], dir.path()));
}

// One batch holds a pair on each of two drives, one of them reported as left behind. That drive's
// pair must be answered without touching its folders, while the other goes through flush and name
// proof as usual.
TEST(PublishBatchTest, ADriveLeftBehindIsNeitherFlushedNorListedAndItsPairsAreFlagged)
{
    QTemporaryDir dir;
    const QString gone = dir.path() + "/GONE";
    const QString kept = dir.path() + "/KEPT";
    writeFile(gone + "/Card/A.JPG", "x");
    writeFile(kept + "/Card/B.JPG", "x");
    FaultFileSystem fs;
    fs.setWholeDriveFlush(false);
    NameProver names(fs);
    const QUuid goneDrive = QUuid::createUuid();
    const QUuid keptDrive = QUuid::createUuid();
    std::map<QString, EngineFileResult> delivered;
    {
        // With room for 64 pairs, two do not fill the batch, so both are still waiting when
        // settleAll is called.
        PublishBatch batch(fs, names, PublishBatch::Limits{64, qint64(1) << 40, std::chrono::hours(1), 64});
        // Given to the batch before the first add. A returned text marks the drive as left behind
        // and becomes the reason of its pairs; nullopt lets the drive go on. The return type is
        // spelled out because the two returns differ in type.
        batch.skipLeftBehind([&](const QUuid& drive) -> std::optional<QString> {
            if (drive == goneDrive)
                return DriveWords::notResponding;
            return std::nullopt;
        });
        for (const auto& [file, root, drive] : {std::tuple{gone + "/Card/A.JPG", gone, goneDrive},
                                                std::tuple{kept + "/Card/B.JPG", kept, keptDrive}}) {
            PublishBatch::Pair p;
            p.result = EngineFileResult::make(QUuid::createUuid(), drive, FileStatus::verified, "1", "", "", 1,
                                              NameProof::unchecked, "", false);
            p.finalPath = file;
            p.driveRoot = root;
            p.renamed = true;
            // Set here because skipLeftBehind is asked by drive; the tests that install no such
            // question leave it out.
            p.drive = drive;
            // file must be copied into the callback: it refers into the list the loop runs over,
            // which is gone by the time settleAll delivers.
            p.deliver = [&, file](EngineFileResult r) { delivered[file] = r; };
            batch.add(std::move(p));
        }
        batch.settleAll();
    }
    // Asserted first, since operator[] below would otherwise make up a default result for a
    // missing file.
    ASSERT_EQ(delivered.size(), 2u);
    const EngineFileResult& a = delivered[gone + "/Card/A.JPG"];
    EXPECT_EQ(a.status, FileStatus::flagged);
    EXPECT_EQ(a.reason, DriveWords::notResponding);
    EXPECT_EQ(a.nameProof, NameProof::unchecked);
    const EngineFileResult& b = delivered[kept + "/Card/B.JPG"];
    EXPECT_EQ(b.status, FileStatus::verified);
    EXPECT_EQ(b.nameProof, NameProof::verified);
    for (const QString& folder : fs.foldersOpened())
        EXPECT_FALSE(folder.startsWith(gone)) << folder.toStdString();
}

// Six pairs in one folder make three batches of two. The fault hits the first flush alone, yet all
// six must be flagged, so the batch has to remember the failure beyond the batch it happened in.
TEST(PublishBatchTest, AFolderWhoseFlushFailedOnceFailsEveryLaterPairInIt)
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/DRIVE";
    FaultFileSystem fs;
    fs.add({Op::flushFolder, "DRIVE/Card", Kind::error, EIO, 0, 1, 1}); // the first flush only
    NameProver names(fs);
    std::vector<FileStatus> delivered;
    PublishBatch batch(fs, names, PublishBatch::Limits{2, qint64(1) << 40, std::chrono::hours(1), 64});
    for (int i = 0; i < 6; ++i) {
        const QString path = root + QStringLiteral("/Card/F%1.JPG").arg(i);
        writeFile(path, "x");
        PublishBatch::Pair p;
        p.result = EngineFileResult::make(QUuid::createUuid(), QUuid::createUuid(), FileStatus::verified, "1", "", "",
                                          1, NameProof::unchecked, "", false);
        p.finalPath = path;
        p.driveRoot = root;
        p.renamed = true;
        p.deliver = [&](EngineFileResult r) { delivered.push_back(r.status); };
        batch.add(std::move(p));
    }
    batch.settleAll();
    EXPECT_EQ(delivered, std::vector<FileStatus>(6, FileStatus::flagged));
    // The later batches did not ask the folder again: a later success would
    // prove nothing of what the failed flush was to carry.
    EXPECT_EQ(fs.calls(Op::flushFolder), 1);
}

// ---------------------------------------------------------------------------
// Stored-name proof where names need a listing: linear listing work.

class NameListingTest : public ::testing::TestWithParam<bool> {};

// Bounds the listing work of a whole run over 250 files, with and without the pipeline, while each
// name must still be proven and reported as planned.
TEST_P(NameListingTest, ProvingEveryNameReadsEachFolderAFewTimesNotOncePerFile)
{
    const bool pipelined = GetParam();
    constexpr size_t count = 250;
    Scene s(1);
    // The number is padded with zeros to four digits, so file 7 becomes IMG_0007.JPG.
    for (size_t i = 0; i < count; ++i)
        s.addFile(QStringLiteral("DCIM/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')), 700 + qint64(i), unsigned(i + 1));
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::listFolder, "DRIVE1/Card", Kind::namesNotKept});
    const Outcome r = runOn(fs, s.job(), pipelined);
    ASSERT_TRUE(r.finished);
    EXPECT_TRUE(r.finished->isClean());
    for (size_t f = 0; f < count; ++f) {
        const EngineFileResult& res = r.results.at(EngineFileResult::key(s.files[f].id, s.dests[0].id));
        EXPECT_EQ(res.nameProof, NameProof::verified) << f;
        EXPECT_EQ(res.landedName, s.files[f].savedAs) << f;
    }
    // A listing per published file would read some count²/2 entries.
    EXPECT_LE(fs->listedEntries(), qint64(8 * count)) << fs->listings() << " listings";
    // A bound of its own, because many listings of a folder that is still small stay under the
    // entry limit: 60 listings of 1 to 60 entries read 1,830 of the 2,000 allowed.
    EXPECT_LE(fs->listings(), 16);
}

INSTANTIATE_TEST_SUITE_P(Modes, NameListingTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "pipelined" : "serial"; });

// A drive that stores a name differently has not lost the copy. The pair stays verified, the proof
// says altered, and landedName gives the name found on the drive, so clip_3.mov is reported as
// CLIP_3.MOV.
TEST(NameListingTest, NamesChangedByTheDriveAreStillFoundInABatch)
{
    Scene s(1);
    for (int i = 0; i < 5; ++i)
        s.addFile(QStringLiteral("clip_%1.mov").arg(i), 1000, unsigned(i + 1));
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::listFolder, "DRIVE1/Card", Kind::alteredName});
    const Outcome r = runOn(fs, s.job(), true);
    ASSERT_TRUE(r.finished);
    for (int i = 0; i < 5; ++i) {
        const EngineFileResult& res = r.results.at(EngineFileResult::key(s.files[size_t(i)].id, s.dests[0].id));
        EXPECT_EQ(res.status, FileStatus::verified);
        EXPECT_EQ(res.nameProof, NameProof::altered);
        EXPECT_EQ(res.landedName, QStringLiteral("CLIP_%1.MOV").arg(i));
    }
    EXPECT_LE(fs->listings(), 2); // the copies verified on the queue, then the last one
}
