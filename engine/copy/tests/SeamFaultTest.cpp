// Failures real drives give rarely, produced through the file-system seam.

#include "CopyFixtures.h"
#include "FaultFileSystem.h"

#include "copy/JobRun.h"
#include "copy/LocalCopyEngine.h"
#include "copy/Publisher.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStandardPaths>

using namespace tolvane;
using namespace tolvane::testing;
using Op = FaultFileSystem::Op;
using Kind = FaultFileSystem::Kind;

namespace {

// Shared wording for EIO. Several expected reasons are built by joining it to a prefix, so a
// change here reaches the plain rows and the joined ones alike.
const QString ioWords = QStringLiteral("I/O error — drive may be failing or cable loose");

// Everything a test asks about one engine run. `finished` is a bare pointer taken from `events`,
// so keep the two together: moving a RunLog leaves the vector's elements where they are, while a
// copy would get new elements that the pointer does not follow.
struct RunLog {
    std::vector<CopyEvent> events;
    std::map<QString, EngineFileResult> results;
    const JobResult* finished = nullptr;

    // Takes positions in the scene, not ids, so `of(s, 1, 0)` is the second file on the first
    // drive. `at` throws when the engine reported nothing for that pair, which fails the test
    // instead of comparing against a default result.
    const EngineFileResult& of(const Scene& s, size_t file, size_t dest) const
    {
        return results.at(EngineFileResult::key(s.files[file].id, s.dests[dest].id));
    }
    int count(auto pred) const { return int(std::count_if(events.begin(), events.end(), pred)); }
    int fullEvents() const
    {
        return count([](const CopyEvent& e) { return std::holds_alternative<CopyEvents::DestinationFull>(e); });
    }
};

// Runs a job to its end and returns the digested log. The defaults are the plain, non-pipelined
// mode with both drives written together; tests that care about the mode pass the flags
// themselves.
RunLog run(const std::shared_ptr<FaultFileSystem>& fs, const CopyJob& job, bool pipelined = false, bool fanout = true)
{
    CopyEngineOptions o = options(fs, pipelined, fanout);
    // One byte is less than the size of any file added in these tests, so none of them is too
    // small for this limit.
    o.pipelineHandoffBytes = 1;
    auto engine = LocalCopyEngine::create(o);
    auto stream = engine->run(job);
    RunLog r;
    // The events must be stored in `r` before the next two lines, since the results and the finish
    // pointer are derived from that stored vector.
    r.events = collect(stream);
    r.results = indexResultsByKey(fileResults(r.events));
    r.finished = finishedOf(r.events);
    // Checked here so that every test going through this helper also proves that its run finished
    // exactly once, whatever fault was injected.
    EXPECT_EQ(countFinished(r.events), 1);
    return r;
}

} // namespace

// ---------------------------------------------------------------------------
// Per-file copy and the copy pass: one destination fails, the other delivers.

struct PassFault {
    // Also becomes the suffix of the test's name, so it must be unique among the rows and hold
    // only letters, digits and underscores, as GoogleTest requires.
    const char* name;
    FaultFileSystem::Fault fault; // applied to the second drive ("DRIVE2") unless it names another path
    QString reason;
    // Tries expected for the first file on the failing drive: 1 where the engine gives up at once,
    // 3 where it keeps retrying until its tries are used up.
    qint64 attempts;
    // When set, the run must announce the full drive once, mark it full in the final result and
    // turn away the second file.
    bool full = false;
    bool fanout = true;
    bool swap = false; // instead of the fault: the second drive is swapped once the run has started
};
// Test listings show the row name, not the raw bytes.
void PrintTo(const PassFault& c, std::ostream* os) { *os << c.name; }

// The parameterised cases are listed as Rows/PassFaultTest, with the row name at the end. The
// plain TESTs below that share the suite name take no parameter and are listed as PassFaultTest,
// so a filter for one group does not select the other.
class PassFaultTest : public ::testing::TestWithParam<PassFault> {};

TEST_P(PassFaultTest, FailingDestinationGetsItsWordsAndTheOtherDelivers)
{
    const PassFault c = GetParam();
    Scene s(2);
    s.addFile("A.MOV", 9 * 1024 * 1024 + 17, 1);
    s.addFile("B.MOV", 4000, 2);
    auto fs = std::make_shared<FaultFileSystem>();
    // The swap row does not use its `fault` member; the entry there only fills the position in the
    // initialiser.
    if (c.swap)
        fs->swapAfter("DRIVE2", 1);
    else
        fs->add(c.fault);
    const RunLog r = run(fs, s.job(), false, c.fanout);
    const EngineFileResult& bad = r.of(s, 0, 1);
    EXPECT_EQ(bad.status, FileStatus::flagged);
    EXPECT_EQ(bad.reason, c.reason);
    EXPECT_EQ(bad.attempts, c.attempts);
    EXPECT_EQ(r.of(s, 0, 0).status, FileStatus::verified);
    EXPECT_EQ(readFile(s.output(0, 0)), s.contents[0]);
    EXPECT_FALSE(QFile::exists(s.output(0, 1)));
    // Two files fail on a full drive, yet one event is expected: refusing B.MOV must not announce
    // the drive a second time.
    EXPECT_EQ(r.fullEvents(), c.full ? 1 : 0);
    EXPECT_EQ(r.finished->destinations[1].isFull, c.full);
    if (c.full) {
        // A full destination is refused at once for the next file.
        EXPECT_EQ(r.of(s, 1, 1).reason, "Disk full");
        // Zero, not one: the refusal comes before any try is counted.
        EXPECT_EQ(r.of(s, 1, 1).attempts, 0);
    }
    // Looks under the whole scene folder, so leftovers on the healthy drive would fail the row as
    // well.
    EXPECT_TRUE(temporariesUnder(s.dir.path()).isEmpty());
}

// The rows pin which errors are worth another try. ENOSPC, EROFS and EACCES end after one attempt,
// while EIO and a write that accepts zero bytes go to three; folder creation splits the same way,
// EACCES once and EIO three times. Trailing members that a row omits keep their defaults (not
// full, fanout on, no swap), so the swap row has to spell out the two before its own flag.
INSTANTIATE_TEST_SUITE_P(
    Rows, PassFaultTest,
    ::testing::Values(
        PassFault{"diskFullOnWrite", {Op::write, "DRIVE2", Kind::error, ENOSPC, 4096}, "Disk full", 1, true},
        PassFault{"diskFullDirect", {Op::write, "DRIVE2", Kind::error, ENOSPC, 4096}, "Disk full", 1, true, false},
        PassFault{"ioErrorEveryPass", {Op::write, "DRIVE2", Kind::error, EIO}, ioWords, 3},
        PassFault{"zeroByteWrite", {Op::write, "DRIVE2", Kind::zeroWrite}, "Write failed", 3},
        PassFault{"zeroByteWriteDirect", {Op::write, "DRIVE2", Kind::zeroWrite}, "Write failed", 3, false, false},
        PassFault{"tempRefused", {Op::openWrite, "DRIVE2", Kind::error, EROFS}, "Destination is read-only", 1},
        PassFault{"flushFailed", {Op::fullFlush, "DRIVE2", Kind::error, EIO},
                  "The drive couldn't confirm the write reached it (flush failed)", 3},
        PassFault{"folderRefused", {Op::makeFolders, "DRIVE2", Kind::error, EACCES},
                  "Couldn't create the destination folder — Permission denied", 1},
        PassFault{"folderRefusedRetried", {Op::makeFolders, "DRIVE2", Kind::error, EIO},
                  "Couldn't create the destination folder — " + ioWords, 3},
        // No room for a folder is a full drive too.
        PassFault{"folderNoSpace", {Op::makeFolders, "DRIVE2", Kind::error, ENOSPC},
                  "Couldn't create the destination folder — Disk full", 1, true},
        PassFault{"swappedDrive", {Op::identity, "-", Kind::swapped},
                  "Destination drive disconnected — this path is no longer that drive", 1, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// These conditions are ordinary outcomes of system calls, not failures: a short write has to be
// continued from where it stopped, and an interrupted call has to be made again. Comparing whole
// files shows that no bytes were lost or repeated on the way.
TEST(PassFaultTest, InterruptionsAndShortWritesStillDeliver)
{
    for (bool fanout : {true, false}) {
        Scene s(2);
        s.addFile("A.MOV", 9 * 1024 * 1024 + 17, 1);
        auto fs = std::make_shared<FaultFileSystem>();
        fs->add({Op::write, "DRIVE1", Kind::shortWrite});
        // The last two numbers limit the fault to the first three times, so the write can get
        // through in the end. The card's reads below are interrupted twice in the same way.
        fs->add({Op::write, "DRIVE2", Kind::error, EINTR, 0, 1, 3});
        fs->add({Op::read, "CARD", Kind::error, EINTR, 0, 1, 2});
        const RunLog r = run(fs, s.job(), false, fanout);
        EXPECT_TRUE(r.finished->isClean()) << fanout;
        EXPECT_EQ(readFile(s.output(0, 0)), s.contents[0]);
        EXPECT_EQ(readFile(s.output(0, 1)), s.contents[0]);
    }
}

// Once a drive has been found to be a different one, that finding holds for the rest of the job,
// so B.MOV must get the same words as the file that met the swap.
TEST(PassFaultTest, SwappedDriveIsRefusedForLaterFiles)
{
    Scene s(2);
    s.addFile("A.MOV", 1000, 1);
    s.addFile("B.MOV", 1000, 2);
    auto fs = std::make_shared<FaultFileSystem>();
    fs->swapAfter("DRIVE2", 1);
    const RunLog r = run(fs, s.job());
    EXPECT_EQ(r.of(s, 1, 1).reason, "Destination drive disconnected — this path is no longer that drive");
    // Refused without another try; a small file already on its way was
    // refused by the same test before anything was written.
    EXPECT_LE(r.of(s, 1, 1).attempts, 1);
    // The replacement drive may belong to someone else's work, so not even the card's folder may
    // be created on it.
    EXPECT_FALSE(QFileInfo::exists(*s.dests[1].volumeURL + "/Card"));
}

// The fault is at 8388608 bytes, 8 MiB into a 20 MiB file, so part of the file can already be on
// the drives when the card fails. The cause lies with the source, so both drives report the same
// words and the same three attempts, and the partial copies must be gone.
TEST(PassFaultTest, SourceReadErrorFailsEveryDestination)
{
    Scene s(2);
    s.addFile("A.MOV", 20 * 1024 * 1024, 1);
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::read, "CARD/A.MOV", Kind::error, EIO, 8388608});
    const RunLog r = run(fs, s.job());
    for (size_t d : {size_t(0), size_t(1)}) {
        EXPECT_EQ(r.of(s, 0, d).reason, ioWords);
        EXPECT_EQ(r.of(s, 0, d).attempts, 3);
    }
    EXPECT_TRUE(temporariesUnder(s.dir.path()).isEmpty());
    EXPECT_FALSE(r.finished->sourceUnstable);
}

// Small files are read a few at a time and their copies handed to the
// drives together: a fault on one file or one copy of such a group must land
// on that copy alone, and every other copy carry its own file's bytes.
TEST(PassFaultTest, StillsHandedOverTogetherKeepEachCopyToItsOwnFile)
{
    // Any pair of file and drive not listed in `flagged` is expected to be verified with the right
    // bytes, so a row names only its casualties.
    struct Row {
        const char* name;
        std::vector<FaultFileSystem::Fault> faults;
        std::vector<std::tuple<size_t, size_t, QString>> flagged; // file, drive, words
    };
    // In the last row S12 fails on both drives because its source is unreadable, and S13 fails on
    // the first drive only. That leaves 37 of the 40 copies verified, S13 on the second drive
    // among them; a result shifted by one file would show up there.
    const std::vector<Row> rows{
        {"none", {}, {}},
        {"oneCopyFailsToWrite", {{Op::write, "DRIVE2/Card/S07", Kind::error, EIO}}, {{7, 1, ioWords}}},
        {"oneCopyRefused",
         {{Op::openWrite, "DRIVE1/Card/S03", Kind::error, EROFS}},
         {{3, 0, QStringLiteral("Destination is read-only")}}},
        // A file of the group that cannot be read has no copies: the files
        // after it must not take its place.
        {"oneFileUnreadable",
         {{Op::read, "CARD/S12", Kind::error, EIO}, {Op::write, "DRIVE1/Card/S13", Kind::error, EIO}},
         {{12, 0, ioWords}, {12, 1, ioWords}, {13, 0, ioWords}}},
    };
    for (const Row& row : rows) {
        for (bool pipelined : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (pipelined ? " pipelined" : ""));
            Scene s(2);
            // Each file gets its own seed and its own size, from 3000 bytes for S00 to 12823 for
            // S19, so bytes landing under a neighbour's name cannot pass the comparison. The
            // two-digit names keep S01 from also being the start of S10 and its followers when a
            // fault names a path.
            for (int i = 0; i < 20; ++i)
                s.addFile(QStringLiteral("S%1.JPG").arg(i, 2, 10, QLatin1Char('0')), 3000 + 517 * i, unsigned(i + 1));
            auto fs = std::make_shared<FaultFileSystem>();
            for (const FaultFileSystem::Fault& f : row.faults)
                fs->add(f);
            const RunLog r = run(fs, s.job(), pipelined);
            for (size_t file = 0; file < s.files.size(); ++file) {
                for (size_t d : {size_t(0), size_t(1)}) {
                    const auto bad = std::find_if(row.flagged.begin(), row.flagged.end(), [&](const auto& f) {
                        return std::get<0>(f) == file && std::get<1>(f) == d;
                    });
                    const EngineFileResult& result = r.of(s, file, d);
                    if (bad != row.flagged.end()) {
                        EXPECT_EQ(result.status, FileStatus::flagged) << file << " " << d;
                        EXPECT_EQ(result.reason, std::get<2>(*bad)) << file << " " << d;
                        EXPECT_FALSE(QFile::exists(s.output(file, d))) << file << " " << d;
                    } else {
                        EXPECT_EQ(result.status, FileStatus::verified) << file << " " << d << " " << result.reason.toStdString();
                        EXPECT_EQ(readFile(s.output(file, d)), s.contents[file]) << file << " " << d;
                    }
                }
            }
            EXPECT_TRUE(temporariesUnder(s.dir.path()).isEmpty());
        }
    }
}

// Two ways a source can be missing end differently: a file that is there but refuses to open is
// reported with the system's reason, while one that is gone is skipped. Both are settled in one
// attempt.
TEST(PassFaultTest, SourceThatCannotBeOpenedOrIsGone)
{
    Scene s(2);
    s.addFile("A.MOV", 1000, 1);
    s.addFile("B.MOV", 1000, 2);
    // Deleted after addFile, so the job still lists the file and the engine finds out only during
    // the run.
    QFile::remove(*s.files[1].sourceURL);
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::openRead, "CARD/A.MOV", Kind::error, EACCES});
    const RunLog r = run(fs, s.job());
    EXPECT_EQ(r.of(s, 0, 0).reason, "Permission denied");
    EXPECT_EQ(r.of(s, 0, 0).attempts, 1);
    EXPECT_EQ(r.of(s, 1, 1).status, FileStatus::skipped);
    EXPECT_EQ(r.of(s, 1, 1).reason, "Source file not found");
    EXPECT_EQ(r.of(s, 1, 1).attempts, 1);
    // Nothing was made on a drive for a source that never opened.
    EXPECT_FALSE(QFileInfo::exists(*s.dests[0].volumeURL + "/Card"));
}

// The file keeps its 5000 bytes while the plan says 4000, so each try meets the same mismatch and
// all three are used up.
TEST(PassFaultTest, FileChangedWhileCopying)
{
    Scene s(1);
    s.addFile("A.MOV", 5000, 1);
    s.files[0].sizeBytes = 4000; // the file grew after planning
    const RunLog r = run(std::make_shared<FaultFileSystem>(), s.job());
    EXPECT_EQ(r.of(s, 0, 0).reason, "File changed while copying — was it still saving? GO retries it");
    EXPECT_EQ(r.of(s, 0, 0).attempts, 3);
    EXPECT_TRUE(temporariesUnder(s.dir.path()).isEmpty());
}

// EINVAL says that the file system does not offer this kind of flush, unlike EIO in the rows
// above, which says that the flush failed. The copy may therefore still be verified, and the
// weaker flush is recorded on the destination, not on the file.
TEST(PassFaultTest, FullFlushRefusedFallsBackAndIsReported)
{
    Scene s(1);
    s.addFile("A.MOV", 5000, 1);
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::fullFlush, ".tolv", Kind::error, EINVAL});
    const RunLog r = run(fs, s.job());
    EXPECT_EQ(r.of(s, 0, 0).status, FileStatus::verified);
    EXPECT_TRUE(r.finished->destinations[0].fullFlushUnsupported);
}

// Drive 2's failure forces a second pass, and that pass exposes the card. Drive 1 had no fault of
// its own, but its copy came from a source that has now given two answers, so it is flagged too
// and nothing is published on either drive.
TEST(PassFaultTest, SourceReturningOtherBytesOnTheSecondPass)
{
    Scene s(2);
    s.addFile("A.MOV", 100000, 1);
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::write, "DRIVE2", Kind::error, EIO, 0, 1, 1});    // the first pass fails on drive 2
    fs->add({Op::read, "CARD/A.MOV", Kind::corrupt, 0, 0, 2, -1}); // and the card reads differently after
    const RunLog r = run(fs, s.job());
    for (size_t d : {size_t(0), size_t(1)}) {
        EXPECT_EQ(r.of(s, 0, d).reason, "Source card returned different bytes on re-read — the card may be failing");
        EXPECT_EQ(r.of(s, 0, d).attempts, 2);
        EXPECT_FALSE(QFile::exists(s.output(0, d)));
    }
    EXPECT_TRUE(r.finished->sourceUnstable);
    EXPECT_EQ(r.finished->verdict(false, true, false), RunVerdict::cardFailingIncomplete);
    EXPECT_TRUE(temporariesUnder(s.dir.path()).isEmpty());
}

// A file with a rewrap entry is judged against the recorded hash, not against the card. A missing
// output and one with other bytes both fail that check and must give the same words.
TEST(PassFaultTest, RewrappedOutputThatNoLongerMatchesItsRecord)
{
    for (bool present : {false, true}) {
        Scene s(1);
        s.addFile("A.MOV", 5000, 1);
        if (present)
            writeFile(s.output(0, 0), randomBytes(5000, 99));
        CopyJob job = s.job();
        RewrapLineage lineage;
        lineage.outputHash = "0000000000000001";
        // Keyed by the source file's id, which is how the engine links the record to A.MOV.
        job.rewraps[s.files[0].id] = lineage;
        const RunLog r = run(std::make_shared<FaultFileSystem>(), job);
        EXPECT_EQ(r.of(s, 0, 0).reason,
                  "The rewrapped file no longer matches its publish record — re-run UNWRAP for this take")
            << present;
        EXPECT_EQ(r.of(s, 0, 0).status, FileStatus::flagged);
        EXPECT_TRUE(temporariesUnder(s.dir.path()).isEmpty());
    }
}

// ---------------------------------------------------------------------------
// Verify and publish

TEST(VerifyFaultTest, MismatchOnReadBackIsCopiedAgain)
{
    Scene s(1);
    s.addFile("A.MOV", 100000, 1);
    auto fs = std::make_shared<FaultFileSystem>();
    // Only the first read-back is corrupted, so attempt one mismatches and attempt two verifies.
    // The second half of the test uses -1 for no upper limit, and there all three attempts
    // mismatch.
    fs->add({Op::read, "A.MOV.tolv", Kind::corrupt, 0, 0, 1, 1});
    RunLog r = run(fs, s.job());
    EXPECT_EQ(r.of(s, 0, 0).status, FileStatus::verified);
    EXPECT_EQ(r.of(s, 0, 0).attempts, 2);
    EXPECT_EQ(readFile(s.output(0, 0)), s.contents[0]);

    Scene t(1);
    t.addFile("A.MOV", 100000, 1);
    fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::read, "A.MOV.tolv", Kind::corrupt, 0, 0, 1, -1});
    r = run(fs, t.job());
    EXPECT_EQ(r.of(t, 0, 0).reason, "Verify failed — copy didn't match the source");
    EXPECT_EQ(r.of(t, 0, 0).attempts, 3);
    EXPECT_FALSE(QFile::exists(t.output(0, 0)));
    EXPECT_TRUE(temporariesUnder(t.dir.path()).isEmpty());
}

// The first copy is written but reads back wrong; the fault on writing starts with the second one.
// The result must name the latest cause, the full drive, not the earlier mismatch, and the drive
// must be marked full although its first write succeeded.
TEST(VerifyFaultTest, SecondCopyRunningOutOfSpace)
{
    Scene s(1);
    s.addFile("A.MOV", 100000, 1);
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::read, "A.MOV.tolv", Kind::corrupt, 0, 0, 1, 1});
    fs->add({Op::write, "A.MOV.tolv", Kind::error, ENOSPC, 0, 2, -1});
    const RunLog r = run(fs, s.job());
    EXPECT_EQ(r.of(s, 0, 0).reason, "Disk full");
    EXPECT_EQ(r.of(s, 0, 0).attempts, 2);
    EXPECT_EQ(r.fullEvents(), 1);
    EXPECT_TRUE(r.finished->destinations[0].isFull);
}

// Holds no attempt count, because one try is expected for every row.
struct ReadBackFault {
    const char* name;
    FaultFileSystem::Fault fault;
    QString reason;
};
// Test listings show the row name, not the raw bytes.
void PrintTo(const ReadBackFault& c, std::ostream* os) { *os << c.name; }

class ReadBackFaultTest : public ::testing::TestWithParam<ReadBackFault> {};

// A copy that reads back differently is made again, but one that cannot be read back at all is
// given up after a single attempt. Neither the final name nor a temporary may remain, since
// nothing proved the bytes.
TEST_P(ReadBackFaultTest, CopyThatCannotBeReadBackIsNeverCalledVerified)
{
    const ReadBackFault c = GetParam();
    Scene s(1);
    s.addFile("A.MOV", 100000, 1);
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add(c.fault);
    const RunLog r = run(fs, s.job());
    EXPECT_EQ(r.of(s, 0, 0).status, FileStatus::flagged);
    EXPECT_EQ(r.of(s, 0, 0).reason, c.reason);
    EXPECT_EQ(r.of(s, 0, 0).attempts, 1);
    EXPECT_FALSE(QFile::exists(s.output(0, 0)));
    EXPECT_TRUE(temporariesUnder(s.dir.path()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReadBackFaultTest,
    ::testing::Values(
        ReadBackFault{"cannotOpen", {Op::openRead, "A.MOV.tolv", Kind::error, EIO}, "Couldn't read back to verify"},
        // A file system that refuses O_DIRECT and also cannot drop the cache.
        ReadBackFault{"readError", {Op::read, "A.MOV.tolv", Kind::error, EIO},
                      "The copy couldn't be read back to verify (" + ioWords + ")"}),
    [](const auto& info) { return std::string(info.param.name); });

// EINVAL from the exclusive rename means that it is not supported here, so publishing goes on by
// another route: a placeholder claims the final name and a plain rename replaces it.
TEST(VerifyFaultTest, PublishingWithoutTheExclusiveRename)
{
    Scene s(1);
    s.addFile("A.MOV", 5000, 1);
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::renameNoReplace, "A.MOV", Kind::error, EINVAL});
    RunLog r = run(fs, s.job());
    EXPECT_EQ(r.of(s, 0, 0).status, FileStatus::verified);
    EXPECT_EQ(readFile(s.output(0, 0)), s.contents[0]);

    // The rename onto the placeholder fails: the placeholder goes, the
    // verified copy stays under its temporary name.
    Scene t(1);
    t.addFile("A.MOV", 5000, 1);
    fs = std::make_shared<FaultFileSystem>();
    // Both faults are needed: without this one the exclusive rename would succeed and the plain
    // rename below would not be reached.
    fs->add({Op::renameNoReplace, "A.MOV", Kind::error, EINVAL});
    fs->add({Op::rename, "A.MOV", Kind::error, EIO});
    r = run(fs, t.job());
    EXPECT_EQ(r.of(t, 0, 0).reason,
              "Couldn't finalize file (" + ioWords + ") — the verified copy was kept as A.MOV.tolv");
    EXPECT_FALSE(QFile::exists(t.output(0, 0)));
    // No check for leftover temporaries here, because this one is kept on purpose: its bytes were
    // already verified and only the name is missing.
    EXPECT_EQ(readFile(t.output(0, 0) + ".tolv"), t.contents[0]);
}

// EIO is a real failure of the rename, not a sign of missing support as EINVAL is, so the copy
// stays under its temporary name after one attempt.
TEST(VerifyFaultTest, RenameErrorKeepsTheVerifiedCopy)
{
    Scene s(1);
    s.addFile("A.MOV", 5000, 1);
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::renameNoReplace, "A.MOV", Kind::error, EIO});
    const RunLog r = run(fs, s.job());
    EXPECT_EQ(r.of(s, 0, 0).reason,
              "Couldn't finalize file (" + ioWords + ") — the verified copy was kept as A.MOV.tolv");
    EXPECT_EQ(r.of(s, 0, 0).attempts, 1);
    EXPECT_EQ(readFile(s.output(0, 0) + ".tolv"), s.contents[0]);
}

// Whatever already sits at the final name must survive untouched, with one exception: an empty
// file is moved aside and the copy takes its place. The case of equal size with other bytes shows
// that a matching length is not enough to count as the same file.
TEST(VerifyFaultTest, WhatAlreadyHasTheFinalName)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> prepare;
        QString reason; // empty: verified
    };
    const std::vector<Case> cases{
        {"different file", [](const QString& p) { writeFile(p, "other bytes"); },
         "A different file with that name is already there"},
        {"same size, other bytes", [](const QString& p) { writeFile(p, randomBytes(5000, 77)); },
         "A different file with that name is already there"},
        {"folder", [](const QString& p) { QDir().mkpath(p); },
         "Something that isn't a plain file (a link or a folder) already has that name — nothing was vouched for"},
        {"link", [](const QString& p) {
             // The parent folder must exist before the link can be made. The link points nowhere,
             // so a test that follows links would report the name as free.
             QDir().mkpath(QFileInfo(p).absolutePath());
             QFile::link("/nonexistent", p);
         },
         "Something that isn't a plain file (a link or a folder) already has that name — nothing was vouched for"},
        {"empty file", [](const QString& p) { writeFile(p, QByteArray()); }, QString()},
    };
    for (const Case& c : cases) {
        for (bool pipelined : {false, true}) {
            Scene s(1);
            s.addFile("A.MOV", 5000, 1);
            s.addFile("B.MOV", 5000, 2); // lets the first copy reach its queue
            c.prepare(s.output(0, 0));
            // Taken after `prepare` and before the run, so the later comparison shows whether the
            // engine wrote over what was there.
            const QByteArray before = readFile(s.output(0, 0));
            const RunLog r = run(std::make_shared<FaultFileSystem>(), s.job(), pipelined);
            const EngineFileResult& res = r.of(s, 0, 0);
            if (c.reason.isEmpty()) {
                EXPECT_EQ(res.status, FileStatus::verified) << c.name;
                EXPECT_EQ(readFile(s.output(0, 0)), s.contents[0]);
                // The empty file is kept under an added suffix, not deleted.
                EXPECT_TRUE(QFileInfo(s.output(0, 0) + ".found-empty").isFile()) << c.name;
            } else {
                EXPECT_EQ(res.reason, c.reason) << c.name << pipelined;
                EXPECT_EQ(res.attempts, 1) << c.name;
                EXPECT_EQ(readFile(s.output(0, 0)), before) << c.name;
            }
            // Unlike a failed rename, a refusal because the name is taken does not keep the
            // temporary copy.
            EXPECT_TRUE(temporariesUnder(s.dir.path()).isEmpty()) << c.name;
        }
    }
}

// The folder listing gives the name back as A001.MOV although a001.mov was asked for. The bytes
// are right, so the copy stays verified, but the result carries the name that was really found and
// the job counts it among the renamed files.
TEST(VerifyFaultTest, StoredNameInAnotherForm)
{
    Scene s(1);
    s.addFile("a001.mov", 5000, 1);
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::listFolder, "DRIVE1/Card", Kind::alteredName});
    const RunLog r = run(fs, s.job());
    EXPECT_EQ(r.of(s, 0, 0).status, FileStatus::verified);
    EXPECT_EQ(r.of(s, 0, 0).nameProof, NameProof::altered);
    EXPECT_EQ(r.of(s, 0, 0).landedName, "A001.MOV");
    EXPECT_EQ(r.finished->verifiedRenamed().size(), 1u);
}

// ---------------------------------------------------------------------------
// Double Check

TEST(DoubleCheckTest, CardReadOnceMoreForEveryFile)
{
    Scene s(3);
    s.addFile("A.MOV", 100000, 1);
    auto fs = std::make_shared<FaultFileSystem>();
    // The argument turns the Double Check on; the tests in the earlier sections leave it out.
    const RunLog r = run(fs, s.job(true));
    EXPECT_TRUE(r.finished->isClean());
    // One re-read for each drive would make four opens here instead of two.
    EXPECT_EQ(fs->opens("CARD/A.MOV"), 2); // the copy and one re-read for all three drives
}

// The copy pass sees good bytes and only the re-read differs. By then the copies are published, so
// they stay on the drives, unlike in the second-pass test above, but none is counted as verified.
TEST(DoubleCheckTest, CardReadingDifferentlyFlagsEveryDriveButKeepsTheCopies)
{
    Scene s(3);
    s.addFile("A.MOV", 100000, 1);
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::read, "CARD/A.MOV", Kind::corrupt, 0, 0, 2, -1});
    const RunLog r = run(fs, s.job(true));
    for (size_t d = 0; d < 3; ++d) {
        EXPECT_EQ(r.of(s, 0, d).reason, "Source card returned different bytes on re-read — the card may be failing");
        EXPECT_EQ(readFile(s.output(0, d)), s.contents[0]);
    }
    EXPECT_EQ(fs->opens("CARD/A.MOV"), 2);
    EXPECT_TRUE(r.finished->sourceUnstable);
    EXPECT_EQ(r.finished->destinations[0].verified, 0);
}

// The first open serves the copy and succeeds; the card is gone from the second one on. The words
// must say that it could not be read, not that it differed, because no bytes were compared.
TEST(DoubleCheckTest, CardThatCannotBeReadAgainIsNotCalledDifferent)
{
    Scene s(2);
    s.addFile("A.MOV", 100000, 1);
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::openRead, "CARD/A.MOV", Kind::error, ENOENT, 0, 2, -1});
    const RunLog r = run(fs, s.job(true));
    for (size_t d = 0; d < 2; ++d) {
        EXPECT_EQ(r.of(s, 0, d).status, FileStatus::flagged);
        EXPECT_EQ(r.of(s, 0, d).reason, RunWords::doubleCheckUnreadable);
    }
    // Just as cautious: the card is not cleared.
    EXPECT_TRUE(r.finished->sourceUnstable);
    EXPECT_NE(r.finished->verdict(false, true, false), RunVerdict::safeToFormat);
}

// Sets its options by hand to turn `flushBehind` off, so the flush belongs to the copy pass itself
// and its failure is known before the copy counts as landed.
TEST(FlushTest, FlushFailureWithFlushesMadeInsideThePass)
{
    Scene s(2);
    s.addFile("A.MOV", 5000, 1);
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::fullFlush, "DRIVE2", Kind::error, EIO});
    CopyEngineOptions o;
    o.pipelinedVerify = false;
    o.concurrentFanout = true;
    o.flushBehind = false;
    // In microseconds: none, 1 ms and 2 ms, which keeps three attempts quick.
    o.retryPauses = {std::chrono::microseconds(0), std::chrono::microseconds(1000), std::chrono::microseconds(2000)};
    o.fileSystem = fs;
    // Gives no disk identity for any path.
    o.diskKey = [](const QString&) { return std::optional<QString>(); };
    auto stream = LocalCopyEngine::create(o)->run(s.job());
    const auto events = collect(stream);
    const auto m = indexResultsByKey(fileResults(events));
    const auto& bad = m.at(EngineFileResult::key(s.files[0].id, s.dests[1].id));
    EXPECT_EQ(bad.reason, "The drive couldn't confirm the write reached it (flush failed)");
    EXPECT_EQ(bad.attempts, 3);
    // Refused in the copy phase: that drive never got a landed event.
    for (const CopyEvent& e : events) {
        // `get_if` returns null for the other kinds of event, so only landed ones are examined.
        if (auto l = std::get_if<CopyEvents::Landed>(&e)) {
            EXPECT_NE(l->destinationID, s.dests[1].id);
        }
    }
    EXPECT_EQ(m.at(EngineFileResult::key(s.files[0].id, s.dests[0].id)).status, FileStatus::verified);
    EXPECT_TRUE(temporariesUnder(s.dir.path()).isEmpty());
}

// The single failed flush costs the first copy its standing even though its bytes were written,
// and the second attempt starts again with a new copy. Hence two attempts and a verified result.
TEST(FlushTest, FlushFailingBehindTheCopyIsNeverVerifiedAndIsWrittenAgain)
{
    Scene s(1);
    s.addFile("A.MOV", 5000, 1);
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::fullFlush, "A.MOV.tolv", Kind::error, EIO, 0, 1, 1}); // the first flush only
    const RunLog r = run(fs, s.job());
    EXPECT_EQ(r.of(s, 0, 0).status, FileStatus::verified);
    EXPECT_EQ(r.of(s, 0, 0).attempts, 2);
    EXPECT_EQ(readFile(s.output(0, 0)), s.contents[0]);
}
