/*
 * Runs LocalCopyEngine on jobs laid out by a Scene and judges each run by its event stream, its
 * final JobResult and the files left on disk. runJob starts a job and drains its stream, then
 * byKey and resultOf pick out the result for one file on one drive. Tests that need a failure or
 * an exact moment hand the engine a FaultFileSystem with rules for chosen paths. The tests of
 * stops and stuck runs share an order: wait until a call hangs, act on the engine or its stream,
 * then release the hang and collect what is left.
 */
#include "CopyFixtures.h"
#include "FaultFileSystem.h"

#include "copy/JobRun.h"
#include "copy/LocalCopyEngine.h"
#include "foundation/PathText.h"
#include "foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>

#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <sys/stat.h>
#include <thread>

using namespace tolvane;
using namespace tolvane::testing;
using Op = FaultFileSystem::Op;
using Kind = FaultFileSystem::Kind;

namespace {

// Returns once the stream has been drained, so a caller may look at the disk straight away. Tests
// that must act in the middle of a run call engine->run themselves and collect later.
std::vector<CopyEvent> runJob(const std::shared_ptr<LocalCopyEngine>& engine, CopyJob job)
{
    auto stream = engine->run(std::move(job));
    return collect(stream);
}

// Every (file, destination) result of a run, by key.
std::map<QString, EngineFileResult> byKey(const std::vector<CopyEvent>& events)
{
    return indexResultsByKey(fileResults(events));
}

// The lookup uses at(), so a file and drive pair without a result throws and fails the test
// instead of passing as a default-made result.
const EngineFileResult& resultOf(const std::map<QString, EngineFileResult>& m, const Scene& s, size_t file, size_t dest)
{
    return m.at(EngineFileResult::key(s.files[file].id, s.dests[dest].id));
}

// Pages of the file that sit in the page cache (what fincore counts); none
// when the file system keeps everything in memory anyway.
std::optional<qint64> cachedPages(const QString& path)
{
    struct statfs sf {};
    // On tmpfs the page cache is the storage itself, so a count of resident pages would say
    // nothing about how the copy was written.
    if (::statfs(QFile::encodeName(path).constData(), &sf) != 0 || sf.f_type == TMPFS_MAGIC)
        return std::nullopt;
    QFile f(path);
    // An empty file has no pages to count, and mmap refuses a length of zero.
    if (!f.open(QIODevice::ReadOnly) || f.size() == 0)
        return std::nullopt;
    // Mapping a file does not read it, so the question asked of mincore below does not itself pull
    // pages into the cache.
    void* map = ::mmap(nullptr, size_t(f.size()), PROT_READ, MAP_SHARED, f.handle(), 0);
    if (map == MAP_FAILED)
        return std::nullopt;
    // Rounds up so that a partly filled last page gets its own byte in the vector: 4096 bytes give
    // 1 page, 20 MiB + 7 bytes give 5121.
    const qint64 pages = (f.size() + 4095) / 4096;
    std::vector<unsigned char> vec(static_cast<size_t>(pages));
    // mincore writes one byte per page and defines just the lowest bit, set when the page is
    // resident, which is why the sum masks each byte with 1.
    qint64 resident = 0;
    if (::mincore(map, size_t(f.size()), vec.data()) == 0)
        for (unsigned char v : vec)
            resident += v & 1;
    ::munmap(map, size_t(f.size()));
    return resident;
}

} // namespace

// ---------------------------------------------------------------------------
// Whole runs on real folders

class FanoutRunTest : public ::testing::TestWithParam<std::tuple<int, bool, bool>> {};

// Checks a clean run from all sides: disk contents, hashes, dates, page cache, counts and event
// order. The parameters are the number of drives and the switches for pipelined verification and
// concurrent fan-out, and the expectations are the same whatever their values.
TEST_P(FanoutRunTest, EveryFileVerifiedOnEveryDriveInEventOrder)
{
    const auto [drives, pipelined, fanout] = GetParam();
    Scene s(drives);
    // An empty file, a single byte, the two sizes on either side of a full 4096-byte page, and two
    // files of several MiB whose lengths end in the middle of a page.
    const std::vector<qint64> sizes{0, 1, 4095, 4096, 8388608 + 123, 20 * 1024 * 1024 + 7};
    for (size_t i = 0; i < sizes.size(); ++i)
        s.addFile(QStringLiteral("DCIM/F%1.MOV").arg(i), sizes[i], unsigned(i + 10));
    {
        // Gives the fifth source a date far in the past, so that the check of its copy's date
        // further down cannot pass just because the copy was made now.
        QFile src(*s.files[4].sourceURL);
        src.open(QIODevice::ReadWrite);
        src.setFileTime(QDateTime::fromSecsSinceEpoch(1500000000, Qt::UTC), QFileDevice::FileModificationTime);
    }

    CopyEngineOptions o = options(nullptr, pipelined, fanout);
    o.pipelineHandoffBytes = 1; // hand every copy to its queue as soon as a later file lands
    o.progressStep = 4 * 1024 * 1024;
    auto engine = LocalCopyEngine::create(o);
    const auto events = runJob(engine, s.job());

    // These two checks together say that the run ends exactly once and that nothing follows the
    // end.
    ASSERT_EQ(countFinished(events), 1);
    ASSERT_TRUE(std::holds_alternative<CopyEvents::Finished>(events.back()));
    EXPECT_EQ(phases(events),
              (std::vector<CopyPhase>{CopyPhase::analyzing, CopyPhase::copying, CopyPhase::verifying, CopyPhase::done}));
    const JobResult& r = *finishedOf(events);
    EXPECT_TRUE(r.isClean());
    EXPECT_EQ(r.verdict(false, true, false), RunVerdict::safeToFormat);
    // Written and read back past the page cache: nothing of the copies is in it.
    for (int d = 0; d < drives; ++d) {
        // This has to come before the contents are compared: readFile would bring the pages back
        // into the cache. The files looked at are the 4096-byte one and the one of 20 MiB + 7
        // bytes.
        for (size_t f : {size_t(3), size_t(5)}) {
            if (auto pages = cachedPages(s.output(f, size_t(d)))) {
                EXPECT_EQ(*pages, 0) << f << " " << d;
            }
        }
    }
    // One result per file and drive: six files on three drives make 18.
    EXPECT_EQ(r.files.size(), sizes.size() * size_t(drives));
    for (const auto& d : r.destinations) {
        EXPECT_EQ(d.total, qint64(sizes.size()));
        EXPECT_EQ(d.verified, qint64(sizes.size()));
    }
    for (size_t f = 0; f < sizes.size(); ++f) {
        for (int d = 0; d < drives; ++d) {
            EXPECT_EQ(readFile(s.output(f, size_t(d))), s.contents[f]) << f << " " << d;
            const EngineFileResult& res = resultOf(byKey(events), s, f, size_t(d));
            EXPECT_EQ(res.status, FileStatus::verified);
            // The expected hash is worked out from the bytes held in memory, not from the source
            // or the copy on disk, so a misread on either side would show up as a difference.
            EXPECT_EQ(res.hash, XXH64::hex(XXH64::of(s.contents[f].constData(), size_t(s.contents[f].size()))));
            EXPECT_EQ(res.attempts, 1);
            EXPECT_EQ(res.nameProof, NameProof::verified);
            EXPECT_EQ(res.landedName, s.files[f].savedAs);
        }
    }
    EXPECT_EQ(QFileInfo(s.output(4, 0)).lastModified().toSecsSinceEpoch(), 1500000000);
    EXPECT_TRUE(temporariesUnder(s.dir.path()).isEmpty());

    // Per file: activeFile, then landed for each drive before that drive's result.
    for (const PlannedFile& f : s.files) {
        // Notes the index in the event list at which each step was seen. Comparing indices then
        // gives the order, without depending on how events of different files are interleaved.
        std::optional<size_t> active;
        std::map<QUuid, size_t> landed, result;
        for (size_t i = 0; i < events.size(); ++i) {
            if (auto a = std::get_if<CopyEvents::ActiveFile>(&events[i]); a && a->id == f.id)
                active = i;
            if (auto l = std::get_if<CopyEvents::Landed>(&events[i]); l && l->fileID == f.id)
                landed[l->destinationID] = i;
            if (auto x = std::get_if<CopyEvents::FileResult>(&events[i]); x && x->result.fileID == f.id)
                result[x->result.destinationID] = i;
        }
        // Stops here if the file was never announced, since the comparisons below dereference the
        // optional.
        ASSERT_TRUE(active);
        for (const auto& d : s.dests) {
            ASSERT_TRUE(landed.contains(d.id) && result.contains(d.id));
            EXPECT_LT(*active, landed[d.id]);
            EXPECT_LT(landed[d.id], result[d.id]);
        }
    }
    // Progress only grows and ends at 1 when the serial verification had work.
    double last = 0;
    for (const CopyEvent& e : events) {
        if (auto p = std::get_if<CopyEvents::Progress>(&e)) {
            // The tiny allowance absorbs floating point rounding between two sums, and a real step
            // backwards still fails.
            EXPECT_GE(p->fraction, last - 1e-12);
            last = p->fraction;
        }
    }
    EXPECT_LE(last, 1.0);
}

// Each switch is seen both on and off, and the drive counts run from one to three. The single
// drive is run with pipelining on and fan-out off.
INSTANTIATE_TEST_SUITE_P(Drives, FanoutRunTest,
                         ::testing::Values(std::make_tuple(2, false, true), std::make_tuple(3, true, true),
                                           std::make_tuple(3, false, false), std::make_tuple(1, true, false)));

// A job with nothing to do still walks through its four phases and finishes, so a consumer needs
// no special case for it.
TEST(EngineRunTest, EmptyJobAndJobWithoutDestinations)
{
    Scene s(2);
    auto engine = LocalCopyEngine::create(options());
    auto events = runJob(engine, s.job());
    // Four phase changes and the Finished event, with nothing in between.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(phases(events).size(), 4u);
    const JobResult& r = *finishedOf(events);
    EXPECT_EQ(r.destinations.size(), 2u);
    EXPECT_TRUE(r.files.empty());
    // A run without files has no failures either, yet it must not come out as a success: nothing
    // was verified.
    EXPECT_EQ(r.verdict(false, true, false), RunVerdict::didNotVerify);

    // The opposite case, a file but no drive to put it on: the phases are still reported and the
    // list of destinations stays empty.
    Scene t(0);
    t.addFile("A.MOV", 100);
    events = runJob(engine, t.job());
    EXPECT_EQ(phases(events).size(), 4u);
    EXPECT_TRUE(finishedOf(events)->destinations.empty());
}

TEST(EngineRunTest, AlreadyPresentCopiesAreNotWrittenAgain)
{
    Scene s(2);
    s.addFile("A.MOV", 3 * 1024 * 1024 + 5, 1);
    s.addFile("B.MOV", 1000, 2);
    auto engine = LocalCopyEngine::create(options());
    ASSERT_TRUE(finishedOf(runJob(engine, s.job()))->isClean());
    // The kernel moves the metadata change time on a write, a rename or a change of attributes,
    // and setting a file's date does not turn it back. An unchanged value therefore shows that the
    // second run left the copy alone.
    const auto before = QFileInfo(s.output(0, 0)).metadataChangeTime();

    const auto events = runJob(engine, s.job());
    const JobResult& r = *finishedOf(events);
    EXPECT_TRUE(r.isClean());
    // Two files on two drives, all four found in place.
    EXPECT_EQ(r.verifiedAlreadyPresent().size(), 4u);
    for (const EngineFileResult& x : r.files) {
        // Zero attempts tells a copy that was found from one that was written, which reports 1
        // even when it succeeds at once.
        EXPECT_EQ(x.attempts, 0);
        EXPECT_TRUE(x.alreadyPresent);
    }
    EXPECT_EQ(QFileInfo(s.output(0, 0)).metadataChangeTime(), before);
}

TEST(EngineRunTest, AlreadyPresentCopiesAreFoundWhereTheDriveListsTheirNamesInAnotherCase)
{
    // A drive that folds names lists "CLIP.MOV" for the "clip.mov" the plan
    // asks for; the folder's listing must not make the copy look absent.
    Scene s(1);
    s.addFile("DCIM/clip_a.mov", 1000, 1);
    s.addFile("DCIM/clip_b.mov", 2000, 2);
    auto fs = std::make_shared<FaultFileSystem>();
    auto engine = LocalCopyEngine::create(options(fs));
    ASSERT_TRUE(finishedOf(runJob(engine, s.job()))->isClean());
    // Added after the first run, so that the copies are made under normal listings and just the
    // second run sees the altered names.
    fs->add({Op::listFolder, "DRIVE1/Card", Kind::alteredName});
    const auto events = runJob(engine, s.job());
    const JobResult& r = *finishedOf(events);
    EXPECT_TRUE(r.isClean());
    for (const EngineFileResult& x : r.files) {
        EXPECT_EQ(x.attempts, 0);
        EXPECT_TRUE(x.alreadyPresent);
    }
}

TEST(EngineRunTest, RefusesToCopyOntoItsOwnSource)
{
    // The drive's folder reaches the card through a symbolic link. A card of
    // many files has its sources looked at side by side: the one that lands
    // on itself is still found among them.
    for (const int count : {2, 150}) {
        SCOPED_TRACE(count);
        Scene s(1);
        for (int i = 0; i < count; ++i)
            s.addFile(QStringLiteral("F%1.MOV").arg(i), 100, unsigned(i + 1));
        // Picks a file away from the start of the list: index 1 of 2, and index 100 of 150.
        PlannedFile& f = s.files[size_t(count) * 2 / 3];
        ASSERT_TRUE(QFile::link(s.card, *s.dests[0].volumeURL + "/Linked"));
        // The path lies on the drive but resolves to the source file itself. Comparing the two
        // paths as text would not reveal that.
        f.outputs[s.dests[0].id] = *s.dests[0].volumeURL + "/Linked/" + QFileInfo(*f.sourceURL).fileName();
        const auto events = runJob(LocalCopyEngine::create(options()), s.job());
        EXPECT_TRUE(phases(events).empty());
        // One result per file and the Finished event, so 3 or 151 events. One offending file
        // refuses the whole job, before any phase is announced.
        ASSERT_EQ(events.size(), size_t(count) + 1);
        for (const auto& r : fileResults(events)) {
            EXPECT_EQ(r.reason, RunWords::ownSource);
            EXPECT_EQ(r.attempts, 0);
        }
        EXPECT_EQ(finishedOf(events)->files.size(), size_t(count));
        EXPECT_TRUE(finishedOf(events)->destinations.empty());
        // The source must still hold its bytes, since opening it as an output could have truncated
        // it. The next check shows that the refusal also came before any folder was made on the
        // drive.
        EXPECT_EQ(readFile(*f.sourceURL), s.contents[size_t(count) * 2 / 3]);
        EXPECT_FALSE(QFileInfo::exists(*s.dests[0].volumeURL + "/Card"));
    }
}

TEST(EngineRunTest, EachCopyOfALargeCardCarriesTheDateItsOwnSourceWasFoundWith)
{
    // The sources are looked at side by side before the copy, those of
    // renamed copies later: every copy is still dated from its own.
    Scene s(2);
    for (int i = 0; i < 150; ++i) {
        PlannedFile& f = s.addFile(QStringLiteral("DCIM/S%1.JPG").arg(i), 2000, unsigned(i + 1));
        // Every third file, 50 of the 150, is saved under a name that differs from its source's,
        // which sends it down the path for renamed copies.
        if (i % 3 == 0) {
            for (auto& [drive, output] : f.outputs)
                output = PathText::deletingLastComponent(output) + QStringLiteral("/R%1.JPG").arg(i);
        }
        QFile src(*f.sourceURL);
        ASSERT_TRUE(src.open(QIODevice::ReadWrite));
        // Dates lie an hour apart, so a copy dated from a neighbour's source is off by at least
        // 3600 seconds. The last file, number 149, gets 1500536400.
        src.setFileTime(QDateTime::fromSecsSinceEpoch(1500000000 + i * 3600, Qt::UTC), QFileDevice::FileModificationTime);
    }
    ASSERT_TRUE(finishedOf(runJob(LocalCopyEngine::create(options()), s.job()))->isClean());
    // The index in s.files is the i of the loop above, so the expected date can be worked out
    // again from it.
    for (size_t i = 0; i < s.files.size(); ++i) {
        for (size_t d = 0; d < s.dests.size(); ++d)
            ASSERT_EQ(QFileInfo(s.output(i, d)).lastModified().toSecsSinceEpoch(), 1500000000 + qint64(i) * 3600)
                << s.output(i, d).toStdString();
    }
}

// Two refusals that concern single files and leave the rest of the job running, unlike a copy onto
// its own source.
TEST(EngineRunTest, ScreeningRefusals)
{
    Scene s(2);
    s.addFile("A.MOV", 100, 1);
    PlannedFile& a = s.files[0];
    // Both lanes point at one folder (letter case differs).
    a.outputs[s.dests[1].id] = a.outputs[s.dests[0].id];
    // The second drive's output now differs from the first's just in the case of its letters,
    // which a drive that folds case would treat as one file.
    a.outputs[s.dests[1].id].replace("A.MOV", "a.mov");
    s.addFile("B.MOV", 10, 2);
    s.files.back().sourceURL.reset();
    // Kept as a copy for its id, which the loop over the events needs below.
    const PlannedFile noSource = s.files.back();
    const auto events = runJob(LocalCopyEngine::create(options()), s.job());
    const auto m = byKey(events);
    EXPECT_EQ(resultOf(m, s, 0, 0).status, FileStatus::verified);
    // The first lane keeps its copy and the second is skipped with a reason, so the file is
    // neither written twice nor silently dropped.
    EXPECT_EQ(resultOf(m, s, 0, 1).status, FileStatus::skipped);
    EXPECT_EQ(resultOf(m, s, 0, 1).reason, RunWords::alreadyWritten);
    EXPECT_EQ(resultOf(m, s, 1, 0).reason, RunWords::noSourcePath);
    // A missing source counts as one attempt, whereas a refused job reports 0.
    EXPECT_EQ(resultOf(m, s, 1, 0).attempts, 1);
    for (const CopyEvent& e : events) {
        if (auto act = std::get_if<CopyEvents::ActiveFile>(&e)) {
            // The file is reported as a result without ever being announced as the active one.
            EXPECT_NE(act->id, noSource.id);
        }
    }
}

// ---------------------------------------------------------------------------
// Stops

namespace {

// One way of stopping and what it should leave: hard selects cancel() over softStop(), doubleCheck
// goes into the job, and keepsWrittenCopy says whether the file finished before the stop ends up
// verified on the drives.
struct StopCase {
    const char* name;
    bool hard;
    bool doubleCheck;
    bool keepsWrittenCopy;
};

// Test listings show the case name, not the raw bytes.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

} // namespace

class StopTest : public ::testing::TestWithParam<StopCase> {};

// Stops a run while its second file is being written, so that one file lies before the stop, one
// in the middle of it and one after.
TEST_P(StopTest, StopLeavesNoTemporaryAndKeepsVerifiedCopies)
{
    const StopCase c = GetParam();
    Scene s(2);
    s.addFile("A.MOV", 2 * 1024 * 1024, 1);
    s.addFile("B.MOV", 40 * 1024 * 1024, 2);
    s.addFile("C.MOV", 1000, 3);
    auto fs = std::make_shared<FaultFileSystem>();
    // The second file's first write on the second drive hangs until released.
    fs->add({Op::write, "B.MOV.tolv", Kind::hang, 0, 0, 1, 1});
    // Drives that answer are waited for however loaded the machine: a flush
    // past the stop's short grace would leave its drive, and the temporaries
    // on it for the next run to clear.
    CopyEngineOptions o = options(fs);
    o.stopGrace = o.driveTimeout;
    auto engine = LocalCopyEngine::create(o);
    auto stream = engine->run(s.job(c.doubleCheck));
    // Once a write hangs, the run is known to be inside B.MOV. The stop therefore lands at the
    // same point on a slow or a fast machine.
    while (fs->hungWriters() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (c.hard)
        engine->cancel();
    else
        engine->softStop();
    // Released after the stop has been requested. The other way round, B.MOV could be written to
    // its end before the stop arrived.
    fs->release();
    const auto events = collect(stream);
    ASSERT_EQ(countFinished(events), 1);
    EXPECT_EQ(phases(events).back(), CopyPhase::done);
    const auto m = byKey(events);
    const EngineFileResult& first = resultOf(m, s, 0, 0);
    // Just the plain soft stop still verifies and publishes what was written. With a hard stop or
    // a double check, A.MOV is reported as stopped after its one attempt and its final name stays
    // unused.
    if (c.keepsWrittenCopy) {
        EXPECT_EQ(first.status, FileStatus::verified);
        EXPECT_EQ(readFile(s.output(0, 0)), s.contents[0]);
        EXPECT_EQ(readFile(s.output(0, 1)), s.contents[0]);
    } else {
        EXPECT_EQ(first.status, FileStatus::flagged);
        EXPECT_EQ(first.reason, "Stopped");
        EXPECT_EQ(first.attempts, 1);
        EXPECT_FALSE(QFile::exists(s.output(0, 0)));
    }
    for (size_t f : {size_t(1), size_t(2)}) {
        for (size_t d : {size_t(0), size_t(1)}) {
            EXPECT_EQ(resultOf(m, s, f, d).reason, "Stopped") << f << d;
            EXPECT_FALSE(QFile::exists(s.output(f, d)));
        }
    }
    // Files the run never reached are reported as well: three files on two drives.
    EXPECT_EQ(finishedOf(events)->files.size(), 6u);
    // Joined into one string so that a failure prints the names of the leftover files.
    EXPECT_EQ(temporariesUnder(s.dir.path()).join(u' ').toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, StopTest,
                         ::testing::Values(StopCase{"soft", false, false, true}, StopCase{"hard", true, false, false},
                                           StopCase{"softDoubleCheck", false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Here nobody calls cancel(): the stream goes out of scope in the middle of a run, and that alone
// has to count as a hard stop.
TEST(StopTest, ConsumerWalkingAwayHardStopsTheRun)
{
    Scene s(1);
    s.addFile("A.MOV", 1000, 1);
    s.addFile("B.MOV", 20 * 1024 * 1024, 2);
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::write, "B.MOV.tolv", Kind::hang, 0, 0, 1, 1});
    auto engine = LocalCopyEngine::create(options(fs));
    {
        auto stream = engine->run(s.job());
        while (fs->hungWriters() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } // dropped
    // The engine's first run has number 1, so a threshold of at least 1 covers it. This is read
    // while the write still hangs, which shows that the request does not wait for the run to end.
    EXPECT_GE(engine->cancelState().cancelledThrough, 1);
    fs->release();
    // The next run gets the gate only once the first has ended.
    Scene t(1);
    t.addFile("X.MOV", 10, 9);
    // With its stream gone, the first run can no longer be collected. A clean second run on the
    // same engine is the sign that the first has finished tidying up, so its folders can be
    // checked now.
    EXPECT_TRUE(finishedOf(runJob(engine, t.job()))->isClean());
    EXPECT_FALSE(QFile::exists(s.output(0, 0)));
    EXPECT_TRUE(temporariesUnder(s.dir.path()).isEmpty());
}

// Stops a run that has been started but is still waiting behind another one.
TEST(StopTest, HardStopBeforeTheFirstFile)
{
    Scene s(2);
    s.addFile("A.MOV", 1000, 1);
    auto fs = std::make_shared<FaultFileSystem>();
    s.addFile("HOLD.MOV", 100000, 2);
    fs->add({Op::write, "HOLD.MOV.tolv", Kind::hang, 0, 0, 1, 1});
    auto engine = LocalCopyEngine::create(options(fs));
    // Splits the scene into two jobs: the holder occupies the engine with HOLD.MOV, and the job
    // under test has A.MOV alone.
    CopyJob holder({s.files[1]}, s.dests, false);
    auto first = engine->run(holder);
    while (fs->hungWriters() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    CopyJob job({s.files[0]}, s.dests, false);
    // Asks for an empty folder too, so the test can tell whether a stopped run still makes
    // folders.
    job.folders[s.dests[0].id] = {*s.dests[0].volumeURL + "/Card/EMPTY"};
    auto second = engine->run(job); // waits at the gate
    // Both runs were started before this call, so it stops the one that is writing and the one
    // that waits.
    engine->cancel();
    fs->release();
    collect(first);
    const auto events = collect(second);
    EXPECT_EQ(phases(events).size(), 4u);
    const auto results = fileResults(events);
    ASSERT_EQ(results.size(), 2u);
    for (const auto& r : results) {
        EXPECT_EQ(r.reason, "Stopped");
        // Zero attempts, since the copy was never begun. A file stopped after being written
        // reports 1.
        EXPECT_EQ(r.attempts, 0);
    }
    EXPECT_FALSE(QFileInfo::exists(*s.dests[0].volumeURL + "/Card/EMPTY"));
}

// A run that cannot get its turn within the gate's time limit must end with an answer for its
// consumer instead of waiting for good.
TEST(GateTest, StuckRunRefusesTheNextOne)
{
    Scene s(2);
    s.addFile("A.MOV", 100000, 1);
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::write, "A.MOV.tolv", Kind::hang, 0, 0, 1, 1});
    CopyEngineOptions o = options(fs);
    // Short, so that the refusal comes quickly while the first run is still held by its hanging
    // write.
    o.gateTimeout = std::chrono::milliseconds(200);
    auto engine = LocalCopyEngine::create(o);
    auto first = engine->run(s.job());
    while (fs->hungWriters() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Scene t(2);
    t.addFile("X.MOV", 10, 1);
    t.addFile("Y.MOV", 10, 2);
    // Y.MOV is planned for one drive alone, yet the refusal below reports it for both: two files
    // on two drives, four results.
    t.files[1].outputs.erase(t.dests[1].id);
    const auto events = runJob(engine, t.job());
    EXPECT_TRUE(phases(events).empty());
    const auto results = fileResults(events);
    ASSERT_EQ(results.size(), 4u); // every destination, planned or not
    for (const auto& r : results) {
        EXPECT_EQ(r.reason, RunWords::stuckGate);
        EXPECT_EQ(r.status, FileStatus::flagged);
    }
    // The refusals travel as events, while the final result lists no files.
    EXPECT_TRUE(finishedOf(events)->files.empty());
    // Stops the first run before its write is let go, so that it ends as a stopped run and clears
    // its temporaries.
    engine->cancel();
    fs->release();
    EXPECT_EQ(countFinished(collect(first)), 1);
    EXPECT_TRUE(temporariesUnder(s.dir.path()).isEmpty());
}

// ---------------------------------------------------------------------------
// A real full drive

TEST(FullDriveTest, SmallTmpfsGivesOneDestinationFull)
{
    Scene s(2);
    const QString mountPoint = *s.dests[1].volumeURL;
    // Mounting needs privileges that a test machine may not grant, so the test is skipped there
    // instead of failing.
    if (::mount("tolvane-test", mountPoint.toLocal8Bit().constData(), "tmpfs", 0, "size=12m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // Unmounts on every way out, including a failed assertion. It is declared after the scene and
    // so destroyed before it, which takes the mount away before the scene cleans up its folder.
    // MNT_DETACH works even if something still holds a file open there.
    struct Unmount {
        QString at;
        ~Unmount() { ::umount2(at.toLocal8Bit().constData(), MNT_DETACH); }
    } unmount{mountPoint};
    s.seat(1); // the drive is the tmpfs now
    // 20 MiB of files for a drive of 12 MiB: two of them take 10 MiB, a third would need 15.
    for (int i = 0; i < 4; ++i)
        s.addFile(QStringLiteral("F%1.MOV").arg(i), 5 * 1024 * 1024, unsigned(i + 1));
    const auto events = runJob(LocalCopyEngine::create(options()), s.job());
    int fullEvents = 0;
    for (const CopyEvent& e : events)
        if (auto f = std::get_if<CopyEvents::DestinationFull>(&e)) {
            ++fullEvents;
            EXPECT_EQ(f->destinationID, s.dests[1].id);
        }
    // Several files fail for lack of room, but the drive is announced as full just once.
    EXPECT_EQ(fullEvents, 1);
    const JobResult& r = *finishedOf(events);
    EXPECT_TRUE(r.destinations[1].isFull);
    EXPECT_FALSE(r.destinations[0].isFull);
    EXPECT_EQ(r.destinations[0].verified, 4);
    // The full drive decides the verdict, although the other one holds four verified copies.
    EXPECT_EQ(r.verdict(false, true, false), RunVerdict::driveFull);
    const auto m = byKey(events);
    // At most two of the four fit. Small files are written several at once,
    // so how many finish before the drive fills, and which, is up to the
    // drive: a third file's first pages can take the room a second one
    // needed. Every other one is "Disk full", tried once at most: known
    // full, a file is not tried again.
    int full = 0;
    for (size_t f = 0; f < 4; ++f) {
        const EngineFileResult& res = resultOf(m, s, f, 1);
        if (res.status == FileStatus::verified) {
            EXPECT_EQ(readFile(s.output(f, 1)), s.contents[f]) << f;
            continue;
        }
        ++full;
        EXPECT_EQ(res.reason, "Disk full") << f;
        EXPECT_LE(res.attempts, 1) << f;
        EXPECT_FALSE(QFile::exists(s.output(f, 1))) << f;
    }
    EXPECT_GE(full, 2);
    // Counts from the results and from the drive's summary must agree: with three files refused,
    // one is verified.
    EXPECT_EQ(r.destinations[1].verified, 4 - full);
    EXPECT_TRUE(temporariesUnder(s.dir.path()).isEmpty());
}

// The switches are looked up at the time of the call, so a change to the defaults reaches an
// engine that already exists. With nothing stored, both are on.
TEST(EngineLifecycleTest, SettingsComeFromTheUserDefaultsWhenNotGiven)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + "/defaults.json");
    CopyEngineOptions o;
    o.defaults = &defaults;
    auto engine = LocalCopyEngine::create(o);
    CopyJob job;
    EXPECT_TRUE(engine->pipelinedVerifyEnabled(job));
    EXPECT_TRUE(engine->concurrentFanoutEnabled());
    defaults.set("engine.pipelinedVerify", false);
    defaults.set("engine.concurrentFanout", false);
    EXPECT_FALSE(engine->pipelinedVerifyEnabled(job));
    EXPECT_FALSE(engine->concurrentFanoutEnabled());
    defaults.set("engine.pipelinedVerify", QStringLiteral("yes")); // not a Bool: absent
    EXPECT_TRUE(engine->pipelinedVerifyEnabled(job));
    defaults.set("engine.pipelinedVerify", true);
    job.doubleCheck = true;
    // Double checking switches pipelined verification off even where the defaults ask for it.
    EXPECT_FALSE(engine->pipelinedVerifyEnabled(job));
}

TEST(EngineLifecycleTest, StopRequestsApplyToRunsStartedSoFar)
{
    auto engine = LocalCopyEngine::create(options());
    engine->cancel(); // before any run: stops nothing later
    Scene s(1);
    s.addFile("A.MOV", 100, 1);
    EXPECT_TRUE(finishedOf(runJob(engine, s.job()))->isClean());
    // The finished stream raises the threshold to its own run (right after
    // the consumer has seen the end).
    for (int i = 0; i < 200 && engine->cancelState().cancelledThrough < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto state = engine->cancelState();
    // The early cancel() used up no run number: the job is still the first.
    EXPECT_EQ(state.generation, 1);
    EXPECT_EQ(state.cancelledThrough, 1);
}

TEST(EngineLifecycleTest, LettingGoOfTheEngineNeverWaitsForAStuckRun)
{
    Scene s(1);
    s.addFile("A.MOV", 100000, 1);
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::write, "A.MOV.tolv", Kind::hang, 0, 0, 1, 1});
    auto engine = LocalCopyEngine::create(options(fs));
    std::weak_ptr<LocalCopyEngine> weak = engine;
    auto stream = engine->run(s.job());
    while (fs->hungWriters() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    engine.reset(); // returns at once; the run keeps what it needs
    // The hanging run itself keeps the engine alive after the caller has let go of it.
    EXPECT_FALSE(weak.expired());
    fs->release();
    EXPECT_EQ(countFinished(collect(stream)), 1);
    for (int i = 0; i < 500 && !weak.expired(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The run may drop its hold a little after the consumer has seen the end, hence the wait of up
    // to about five seconds above.
    EXPECT_TRUE(weak.expired());
}

// Syncing a file does not make its directory entry durable, so the folders above it have to be
// flushed as well, up to the drive's root.
TEST(EngineRunTest, EveryFolderMadeOrPublishedIntoIsFlushedUpToTheDrive)
{
    Scene s(1);
    s.addFile("DCIM/100/A.JPG", 100, 1);
    CopyJob job = s.job();
    // Just the innermost folder is asked for. EMPTY comes into being as its parent and must be
    // flushed too.
    job.folders[s.dests[0].id] = {*s.dests[0].volumeURL + "/Card/EMPTY/INNER"};
    auto fs = std::make_shared<FaultFileSystem>();
    ASSERT_TRUE(finishedOf(runJob(LocalCopyEngine::create(options(fs)), job))->isClean());
    const auto flushed = fs->foldersOpened();
    const QString vol = *s.dests[0].volumeURL;
    for (const QString& f : {vol, vol + "/Card", vol + "/Card/DCIM", vol + "/Card/DCIM/100", vol + "/Card/EMPTY",
                             vol + "/Card/EMPTY/INNER"})
        EXPECT_NE(std::find(flushed.begin(), flushed.end(), f), flushed.end()) << f.toStdString();
}

TEST(EngineRunTest, AStopDuringVerificationLeavesNoCopyUnderItsFinalNameThatIsNotReportedVerified)
{
    // Copies are read back, compared and published ahead of the
    // verification's turn. A hard stop meanwhile must not leave a copy under
    // its final name whose result says anything but verified, nor a verified
    // result without its file.
    Scene s(2);
    // 60 small files of slightly different lengths, with two-digit numbers so that S30 names a
    // file in the middle of the card.
    for (int i = 0; i < 60; ++i)
        s.addFile(QStringLiteral("DCIM/S%1.JPG").arg(i, 2, 10, QLatin1Char('0')), 3000 + i, unsigned(i + 1));
    auto fs = std::make_shared<FaultFileSystem>();
    // Holds the read-back of one copy on the first drive, so the stop arrives during verification
    // with copies on both sides of it.
    fs->add({Op::openRead, "DRIVE1/Card/DCIM/S30.JPG.tolv", Kind::hang, 0, 0, 1, 1});
    auto engine = LocalCopyEngine::create(options(fs));
    auto stream = engine->run(s.job());
    for (int i = 0; i < 400 && fs->hungWriters() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(fs->hungWriters(), 1) << fs->opens("S30.JPG.tolv");
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // readers go on with the later copies
    engine->cancel();
    fs->release();
    const auto events = collect(stream);
    const JobResult* r = finishedOf(events);
    ASSERT_NE(r, nullptr);
    int verified = 0;
    for (size_t f = 0; f < s.files.size(); ++f) {
        for (size_t d = 0; d < s.dests.size(); ++d) {
            const auto found = std::find_if(r->files.begin(), r->files.end(), [&](const EngineFileResult& x) {
                return x.fileID == s.files[f].id && x.destinationID == s.dests[d].id;
            });
            ASSERT_NE(found, r->files.end()) << f << "/" << d;
            const bool there = QFile::exists(s.output(f, d));
            // An equality, so it fails both ways: for a file left under its final name without a
            // verified result, and for a verified result without its file.
            EXPECT_EQ(there, found->status == FileStatus::verified) << f << "/" << d << " " << found->reason.toStdString();
            if (there)
                EXPECT_EQ(readFile(s.output(f, d)), s.contents[f]) << f << "/" << d;
            verified += found->status == FileStatus::verified ? 1 : 0;
        }
    }
    EXPECT_GT(verified, 0);
    // 60 files on two drives give 120 results. A count strictly between 0 and 120 shows that the
    // stop really fell in the middle, since the checks above would also hold if nothing or
    // everything had been verified.
    EXPECT_LT(verified, 120);
}

namespace {

// Notes whether a copy was read back before the card's last file was read.
class ReadOrderFileSystem : public FaultFileSystem {
public:
    // Numbers the opens in the order they come in, keeping the first one of a temporary and the
    // last one of a card file. The lock ends before the base class is called, so a slow or hanging
    // open does not block the other threads.
    int openRead(const QString& path, bool direct) override
    {
        {
            std::lock_guard lock(orderLock_);
            if (path.endsWith(QStringLiteral(".tolv"))) {
                if (!firstReadBack_)
                    firstReadBack_ = next_;
            } else if (path.contains(QStringLiteral("/CARD/"))) {
                lastCardRead_ = next_;
            }
            ++next_;
        }
        return FaultFileSystem::openRead(path, direct);
    }
    // True when a temporary was opened for reading before the last card file was. With 600 card
    // reads numbered 0 to 599 and the first read-back at 600, it is false, as it is when nothing
    // was read back.
    bool readBackWhileCopying()
    {
        std::lock_guard lock(orderLock_);
        return firstReadBack_ && *firstReadBack_ < lastCardRead_;
    }

private:
    std::mutex orderLock_;
    qint64 next_ = 0;
    // Below any number handed out, so without a card read the comparison cannot come out true.
    qint64 lastCardRead_ = -1;
    std::optional<qint64> firstReadBack_;
};

} // namespace

// Reads between a spinning disk's writes would cost it a seek each: its
// copies wait for the verification after the copy pass.
TEST(EngineRunTest, CopiesOnSpinningDrivesAreReadBackOnlyAfterTheCopyPass)
{
    Scene s(2);
    for (int i = 0; i < 600; ++i)
        s.addFile(QStringLiteral("DCIM/IMG_%1.JPG").arg(i), 2000 + i, unsigned(i + 1));
    auto fs = std::make_shared<ReadOrderFileSystem>();
    CopyEngineOptions o = options(fs, true);
    // Reports each path as lying on a spinning disk, whatever the test machine has. Pipelining is
    // switched on above, so the delay has to come from this answer.
    o.rotational = [](const QString&) { return std::optional<bool>(true); };
    const auto results = byKey(runJob(LocalCopyEngine::create(o), s.job()));
    for (size_t f = 0; f < s.files.size(); ++f) {
        for (const EngineDestination& d : s.dests)
            EXPECT_EQ(results.at(EngineFileResult::key(s.files[f].id, d.id)).status, FileStatus::verified) << f;
    }
    EXPECT_FALSE(fs->readBackWhileCopying());
}
