#include "CopyFixtures.h"
#include "FaultFileSystem.h"

#include "copy/DeviceIO.h"
#include "copy/DriveWatch.h"
#include "copy/ErrnoWords.h"
#include "copy/FanoutWriter.h"
#include "copy/FlushPool.h"
#include "copy/LocalCopyEngine.h"
#include "copy/VerifyReadAhead.h"
#include "foundation/XXH64.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <thread>

using namespace tolvane;
using namespace tolvane::testing;
using Op = FaultFileSystem::Op;
using Kind = FaultFileSystem::Kind;
using namespace std::chrono_literals;

// A drive that stops answering: its writes or flushes never come back. The
// cases release the stuck calls only after the run has ended (or, for a drive
// that stalls, once the other drive is done), so a run that waits for the
// drive shows up as a run that never gets there.

namespace {

EngineFileResult resultOf(const std::vector<CopyEvent>& events, const Scene& s, size_t file, size_t dest)
{
    return indexResultsByKey(fileResults(events)).at(EngineFileResult::key(s.files[file].id, s.dests[dest].id));
}

bool descriptorOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) >= 0;
}

void waitForHung(FaultFileSystem& fs)
{
    for (int i = 0; i < 2000 && fs.hungWriters() == 0; ++i)
        std::this_thread::sleep_for(5ms);
}

// Waits (within bounds) for something the threads of the test do on their own.
template <typename Pred>
void waitFor(Pred done)
{
    for (int i = 0; i < 2000 && !done(); ++i)
        std::this_thread::sleep_for(10ms);
}

} // namespace

TEST(DriveWatchTest, OnlySilenceWithAnOperationInFlightCounts)
{
    DriveWatch watch(1s);
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    EXPECT_FALSE(watch.givenUp(a)); // never seen
    watch.begin(a);
    watch.begin(b);
    std::this_thread::sleep_for(700ms);
    watch.progress(b); // b is answering, slowly
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(watch.givenUp(a));
    EXPECT_TRUE(watch.dropped(a));
    EXPECT_FALSE(watch.givenUp(b));
    watch.end(b);
    EXPECT_FALSE(watch.givenUp(b)); // idle time is not silence
    watch.end(a);
    EXPECT_TRUE(watch.givenUp(a)); // a drop holds for the run
    EXPECT_EQ(watch.droppedDrives(), std::set<QUuid>{a});
    EXPECT_EQ(DriveWords::notResponding, errnoWords(ETIMEDOUT));
}

TEST(DriveWatchTest, AStopLeavesASilentDriveAfterTheGraceOnly)
{
    std::atomic<bool> stopping{false};
    DriveWatch watch(1h, [&] { return stopping.load(); });
    EXPECT_EQ(watch.grace(), DriveWatch::stopGrace);
    const QUuid a = QUuid::createUuid();
    watch.begin(a);
    EXPECT_FALSE(watch.givenUp(a));
    stopping = true;
    EXPECT_FALSE(watch.givenUp(a)); // the grace starts now
    EXPECT_FALSE(watch.leftBehind(a));
    EXPECT_EQ(DriveWatch(50ms).grace(), 50ms);
}

TEST(HungWriterTest, TheWriterLeavesAStuckLaneBehindAndNeverWaitsForIt)
{
    QTemporaryDir dir;
    auto fs = std::make_shared<FaultFileSystem>();
    const QString good = dir.path() + "/good";
    const QString hung = dir.path() + "/hung";
    fs->add({Op::write, "/hung", Kind::hang});
    const FanoutWriter::Destination a{QUuid::createUuid(), fs->openWrite(good, false), false};
    const FanoutWriter::Destination b{QUuid::createUuid(), fs->openWrite(hung, false), false};
    auto watch = std::make_shared<DriveWatch>(1s);
    QByteArray all;
    {
        FanoutWriter w(*fs, 4096, 2);
        w.watchWith(watch, {}, fs);
        w.begin({a, b});
        // Two blocks in the pool: without letting go of the stuck lane the
        // third acquire would wait for ever.
        for (int i = 0; i < 6; ++i) {
            char* p = w.acquire();
            ASSERT_NE(p, nullptr);
            std::memset(p, 'a' + i, 4096);
            all.append(p, 4096);
            w.submit(p, 4096);
        }
        const auto failures = w.finish();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures.at(b.id), DriveWords::notResponding);
        EXPECT_TRUE(w.abandoned(b.id));
        EXPECT_FALSE(w.abandoned(a.id));
        EXPECT_EQ(w.written(a.id), all.size());
        EXPECT_TRUE(watch->dropped(b.id));
    } // the writer goes without waiting for the stuck thread
    EXPECT_EQ(fs->hungWriters(), 1);
    EXPECT_EQ(readFile(good), all);
    fs->close(a.fd);
    // The stuck descriptor is the stuck thread's: it closes it once it comes back.
    EXPECT_TRUE(descriptorOpen(b.fd));
    fs->release();
    for (int i = 0; i < 500 && descriptorOpen(b.fd); ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(descriptorOpen(b.fd));
}

TEST(HungWriterTest, AStopEndsTheWaitForAStuckLaneWithinTheGrace)
{
    QTemporaryDir dir;
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::write, "/hung", Kind::hang});
    const FanoutWriter::Destination a{QUuid::createUuid(), fs->openWrite(dir.path() + "/hung", false), false};
    std::atomic<bool> stopping{false};
    auto watch = std::make_shared<DriveWatch>(1h, [&] { return stopping.load(); });
    {
        FanoutWriter w(*fs, 4096, 2);
        w.watchWith(watch, [&] { return stopping.load(); }, fs);
        w.begin({a});
        for (int i = 0; i < 2; ++i)
            w.submit(w.acquire(), 4096);
        waitForHung(*fs);
        stopping = true;
        EXPECT_EQ(w.acquire(), nullptr); // the pool is held by the stuck lane: the stop ends the wait
        w.failAll("Stopped");
        const auto failures = w.finish();
        EXPECT_EQ(failures.at(a.id), "Stopped");
        EXPECT_TRUE(w.abandoned(a.id));
        EXPECT_FALSE(watch->dropped(a.id));
    }
    fs->release();
    for (int i = 0; i < 500 && descriptorOpen(a.fd); ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(descriptorOpen(a.fd));
}

TEST(HungFlushTest, ThePoolStopsCountingAFlushThatNeverComesBack)
{
    QTemporaryDir dir;
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::fullFlush, "/hung", Kind::hang});
    // Long enough that a loaded machine's slow flush on the good drive is never
    // mistaken for a hang; the stuck one is let go all the same.
    auto watch = std::make_shared<DriveWatch>(3s);
    const QUuid hungDrive = QUuid::createUuid();
    const QUuid goodDrive = QUuid::createUuid();
    std::vector<std::shared_future<FileFlush::Outcome>> good;
    {
        // One thread: the good drive's flushes queue behind the stuck one
        // until the pool lets go of it.
        FlushPool pool(*fs, 1, 4);
        pool.watchWith(watch, fs);
        const auto stuck = pool.flushAndClose(fs->openWrite(dir.path() + "/hung-1", false), hungDrive);
        waitForHung(*fs);
        for (int i = 0; i < 3; ++i)
            good.push_back(pool.flushAndClose(fs->openWrite(dir.path() + "/good-" + QString::number(i), false),
                                              goodDrive));
        // Given up on, the drive gets no more calls: its later copies fail at once.
        const auto later = pool.flushAndClose(fs->openWrite(dir.path() + "/hung-2", false), hungDrive);
        pool.drain();
        EXPECT_TRUE(watch->dropped(hungDrive));
        EXPECT_FALSE(watch->givenUp(goodDrive));
        for (const auto& f : good) {
            ASSERT_EQ(f.wait_for(0s), std::future_status::ready);
            EXPECT_TRUE(f.get().ok);
        }
        ASSERT_EQ(later.wait_for(2s), std::future_status::ready);
        EXPECT_FALSE(later.get().ok);
        EXPECT_NE(stuck.wait_for(0s), std::future_status::ready);
    } // the pool goes without waiting for the stuck flush
    EXPECT_EQ(fs->hungWriters(), 1);
    fs->release();
}

TEST(HungWriterTest, ALaneThatLagsIsLeftForThePassAndTakesItsCopyAlongOnceBack)
{
    QTemporaryDir dir;
    auto fs = std::make_shared<FaultFileSystem>();
    const QString good = dir.path() + "/good.tolv";
    const QString slow = dir.path() + "/slow.tolv";
    fs->add({Op::write, "/slow", Kind::hang});
    const FanoutWriter::Destination a{QUuid::createUuid(), fs->openWrite(good, false), false, good};
    const FanoutWriter::Destination b{QUuid::createUuid(), fs->openWrite(slow, false), false, slow};
    // Never dropped while the test looks: only its lag lets the reader go on.
    auto watch = std::make_shared<DriveWatch>(1h, std::function<bool()>{}, 300ms);
    QByteArray all;
    {
        FanoutWriter w(*fs, 4096, 2);
        w.watchWith(watch, {}, fs);
        w.begin({a, b});
        for (int i = 0; i < 6; ++i) {
            char* p = w.acquire();
            ASSERT_NE(p, nullptr);
            std::memset(p, 'a' + i, 4096);
            all.append(p, 4096);
            w.submit(p, 4096);
        }
        // Nothing failed: the lane was only left behind for this pass.
        EXPECT_TRUE(w.finish().empty());
        EXPECT_TRUE(w.laggedBehind(b.id));
        EXPECT_TRUE(w.abandoned(b.id));
        EXPECT_FALSE(w.laggedBehind(a.id));
        EXPECT_EQ(w.written(a.id), all.size());
        EXPECT_FALSE(watch->dropped(b.id));
        EXPECT_FALSE(watch->idle(b.id)); // its call is still out, its clean-up owed
    }
    EXPECT_EQ(readFile(good), all);
    fs->close(a.fd);
    EXPECT_TRUE(QFile::exists(slow));
    fs->release();
    waitFor([&] { return watch->idle(b.id); });
    EXPECT_TRUE(watch->idle(b.id));
    EXPECT_FALSE(QFile::exists(slow));
    EXPECT_FALSE(descriptorOpen(b.fd));
}

TEST(HungFlushTest, AHungDriveTakesNeitherTheThreadsNorTheRoomOfTheOthers)
{
    QTemporaryDir dir;
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::fullFlush, "/hung-", Kind::hang});
    auto watch = std::make_shared<DriveWatch>(1h);
    const QUuid hungDrive = QUuid::createUuid();
    const QUuid goodDrive = QUuid::createUuid();
    const auto open = [&](const QString& name) { return fs->openWrite(dir.path() + "/" + name, false); };
    {
        FlushPool pool(*fs, 4, 8);
        pool.watchWith(watch, fs);
        std::vector<std::shared_future<FileFlush::Outcome>> stuck;
        for (int i = 0; i < 4; ++i) // half the room
            stuck.push_back(pool.flushAndClose(open("hung-" + QString::number(i)), hungDrive));
        // More than its share: a caller that will not wait for it gets its copy back.
        const int fifth = open("hung-4");
        EXPECT_FALSE(pool.flushAndClose(fifth, hungDrive, [] { return true; }).valid());
        EXPECT_TRUE(descriptorOpen(fifth));
        fs->close(fifth);
        waitFor([&] { return fs->hungWriters() == 3; });
        std::vector<std::shared_future<FileFlush::Outcome>> good;
        for (int i = 0; i < 4; ++i)
            good.push_back(pool.flushAndClose(open("good-" + QString::number(i)), goodDrive));
        for (const auto& f : good) {
            ASSERT_EQ(f.wait_for(20s), std::future_status::ready) << "queued behind the hung drive";
            EXPECT_TRUE(f.get().ok);
        }
        // Three of four threads at most: the fourth flush still waits for one.
        EXPECT_EQ(fs->hungWriters(), 3);
        for (const auto& f : stuck)
            EXPECT_NE(f.wait_for(0s), std::future_status::ready);
        fs->release();
        pool.drain();
        for (const auto& f : stuck)
            EXPECT_TRUE(f.get().ok);
    }
}

TEST(HungReadBackTest, AReadBackStuckOnAHungDriveHoldsUpNeitherTheOthersNorTheStop)
{
    QTemporaryDir dir;
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::read, "/hung/", Kind::hang});
    QDir().mkpath(dir.path() + "/hung");
    QDir().mkpath(dir.path() + "/good");
    const QUuid hungDrive = QUuid::createUuid();
    const QUuid goodDrive = QUuid::createUuid();
    const QByteArray bytes = randomBytes(50000, 7);
    std::vector<std::optional<VerifyReadAhead::Item>> items;
    items.push_back(VerifyReadAhead::Item{dir.path() + "/hung/a.tolv", QString(), {}, bytes.size(), hungDrive});
    writeFile(dir.path() + "/hung/a.tolv", bytes);
    for (int i = 0; i < 3; ++i) {
        const QString path = dir.path() + "/good/" + QString::number(i) + ".tolv";
        writeFile(path, bytes);
        items.push_back(VerifyReadAhead::Item{path, QString(), {}, bytes.size(), goodDrive});
    }
    auto watch = std::make_shared<DriveWatch>(1h, std::function<bool()>{}, 300ms);
    auto published = std::make_shared<std::atomic<int>>(0);
    auto publishedFirst = std::make_shared<std::atomic<bool>>(false);
    {
        VerifyReadAhead ahead(*fs, HashKind::xxh64, std::move(items), VerifyReadAhead::Limits{4, 8}, {}, watch,
                              [published, publishedFirst](size_t i) -> VerifyReadAhead::PublishStep {
                                  return [published, publishedFirst, i](const Publisher::ReadBack&, char*) {
                                      ++*published;
                                      if (i == 0)
                                          *publishedFirst = true;
                                      return std::optional<PublishOutcome>();
                                  };
                              },
                              fs);
        waitFor([&] { return fs->hungWriters() == 1; });
        EXPECT_FALSE(ahead.take(0, {}, 100ms, [&] { return watch->lagging(hungDrive); }).has_value());
        EXPECT_TRUE(ahead.forgone(0));
        for (size_t i = 1; i < 4; ++i) {
            const auto read = ahead.take(i);
            ASSERT_TRUE(read.has_value()) << i;
            EXPECT_EQ(read->xxh, XXH64::of(bytes.constData(), size_t(bytes.size()))) << i;
        }
        ahead.stop(); // never waits for the reader the hung drive keeps
    }
    EXPECT_EQ(fs->hungWriters(), 1);
    EXPECT_EQ(published->load(), 3);
    fs->release();
    waitFor([&] { return fs->hungWriters() == 0; });
    std::this_thread::sleep_for(100ms);
    // What was forgone is never published, even once its read comes back.
    EXPECT_FALSE(publishedFirst->load());
}

// ---------------------------------------------------------------------------
// Whole runs

namespace {

struct HungCase {
    const char* name;
    Op op;            // what hangs on the second drive
    bool pipelined;
    bool stillsOnly = false; // a card of small files only: their copies are written behind the copy thread
};

void PrintTo(const HungCase& c, std::ostream* os) { *os << c.name; }

} // namespace

class HungDriveRunTest : public ::testing::TestWithParam<HungCase> {};

TEST_P(HungDriveRunTest, TheHungDriveIsDroppedAndTheOtherGetsEverything)
{
    const HungCase c = GetParam();
    Scene s(2);
    if (!c.stillsOnly)
        s.addFile("A001.MOV", 20 * 1024 * 1024 + 5, 1);
    for (int i = 0; i < (c.stillsOnly ? 12 : 5); ++i)
        s.addFile(QStringLiteral("DCIM/IMG_%1.JPG").arg(i), 150000 + i, unsigned(i + 2));
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({c.op, "/DRIVE2/", Kind::hang});
    CopyEngineOptions o = options(fs, c.pipelined);
    o.pipelineHandoffBytes = 1;
    // Long enough that the answering drive is never taken for hung on a busy
    // machine: its stills are flushed with its whole file system, which here
    // is the machine's own disk, and waits for every other program's writes.
    o.driveTimeout = 6s;
    auto engine = LocalCopyEngine::create(o);
    auto stream = engine->run(s.job());
    const auto events = collect(stream, 30s);
    const bool stuck = countFinished(events) == 0;
    fs->release(); // only now: a run that waited for the drive never finished
    ASSERT_FALSE(stuck) << "the run waited for the hung drive";
    EXPECT_EQ(countFinished(events), 1);
    EXPECT_EQ(phases(events).back(), CopyPhase::done);
    const JobResult& r = *finishedOf(events);
    EXPECT_EQ(r.destinations[0].verified, qint64(s.files.size()));
    EXPECT_EQ(r.destinations[1].verified, 0);
    EXPECT_EQ(r.verdict(false, true, false), RunVerdict::didNotVerify);
    for (size_t f = 0; f < s.files.size(); ++f) {
        const EngineFileResult answered = resultOf(events, s, f, 0);
        EXPECT_EQ(answered.status, FileStatus::verified) << f << ": " << qPrintable(answered.reason);
        EXPECT_EQ(readFile(s.output(f, 0)), s.contents[f]) << f;
        const EngineFileResult hung = resultOf(events, s, f, 1);
        EXPECT_EQ(hung.status, FileStatus::flagged) << f;
        EXPECT_EQ(hung.reason, DriveWords::notResponding) << f;
        EXPECT_FALSE(QFile::exists(s.output(f, 1))) << f;
    }
    EXPECT_EQ(r.files.size(), 2 * s.files.size());
}

INSTANTIATE_TEST_SUITE_P(Ops, HungDriveRunTest,
                         ::testing::Values(HungCase{"writes", Op::write, false},
                                           HungCase{"writesPipelined", Op::write, true},
                                           HungCase{"flushes", Op::fullFlush, false},
                                           HungCase{"flushesPipelined", Op::fullFlush, true},
                                           HungCase{"stillWrites", Op::write, false, true},
                                           HungCase{"stillWritesPipelined", Op::write, true, true},
                                           HungCase{"stillFlushes", Op::fullFlush, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HungDriveRunTest, ACancelEndsTheRunWithinSecondsWhileAWriterIsStuck)
{
    Scene s(2);
    s.addFile("A.MOV", 1000, 1);
    s.addFile("B.MOV", 40 * 1024 * 1024, 2);
    s.addFile("C.MOV", 1000, 3);
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({Op::write, "/DRIVE2/Card/B.MOV.tolv", Kind::hang});
    auto engine = LocalCopyEngine::create(options(fs)); // the drive time-out stays at a minute
    auto stream = engine->run(s.job());
    waitForHung(*fs);
    ASSERT_EQ(fs->hungWriters(), 1);
    const auto cancelledAt = std::chrono::steady_clock::now();
    engine->cancel();
    const auto events = collect(stream, 20s);
    const auto took = std::chrono::steady_clock::now() - cancelledAt;
    const bool stuck = countFinished(events) == 0;
    fs->release();
    ASSERT_FALSE(stuck) << "the cancel waited for the stuck writer";
    EXPECT_LT(took, 10s);
    EXPECT_EQ(phases(events).back(), CopyPhase::done);
    for (size_t d : {size_t(0), size_t(1)}) {
        EXPECT_EQ(resultOf(events, s, 1, d).reason, "Stopped") << d;
        EXPECT_EQ(resultOf(events, s, 2, d).reason, "Stopped") << d;
        EXPECT_FALSE(QFile::exists(s.output(1, d)));
    }
    // The answering drive keeps no temporary; the one left behind is never
    // touched again (a later run clears it).
    EXPECT_FALSE(QFile::exists(s.output(1, 0) + ".tolv"));
}

// ---------------------------------------------------------------------------
// The other drives go on while one hangs

namespace {

// Takes events until `enough` holds for those taken so far, or the stream
// ends. The bound only keeps a run that never gets there from holding the
// test for ever; nothing is concluded from how long it took.
std::vector<CopyEvent> collectUntil(EventStream<CopyEvent>& stream,
                                    const std::function<bool(const std::vector<CopyEvent>&)>& enough,
                                    std::chrono::seconds bound)
{
    std::vector<CopyEvent> events;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!enough(events) && std::chrono::steady_clock::now() < deadline) {
        auto e = stream.nextFor(std::chrono::milliseconds(100));
        if (e)
            events.push_back(std::move(*e));
        else if (stream.isDone())
            break;
    }
    return events;
}

size_t verifiedOn(const std::vector<CopyEvent>& events, const Scene& s, size_t dest)
{
    size_t n = 0;
    for (const EngineFileResult& r : fileResults(events))
        n += r.destinationID == s.dests[dest].id && r.status == FileStatus::verified ? 1 : 0;
    return n;
}

size_t saying(const std::vector<CopyEvent>& events, const Scene& s, size_t dest, const QString& reason)
{
    size_t n = 0;
    for (const EngineFileResult& r : fileResults(events))
        n += r.destinationID == s.dests[dest].id && r.reason == reason ? 1 : 0;
    return n;
}

// A card with clips (copied through the fan-out writer) or stills only
// (copied by the lanes behind the copy thread).
void fillCard(Scene& s, bool stillsOnly)
{
    if (!stillsOnly) {
        for (int i = 0; i < 3; ++i)
            s.addFile(QStringLiteral("CLIP/A00%1.MOV").arg(i), 20 * 1024 * 1024 + 5 + i, unsigned(i + 1));
    }
    for (int i = 0; i < (stillsOnly ? 40 : 4); ++i)
        s.addFile(QStringLiteral("DCIM/IMG_%1.JPG").arg(i), 150000 + i, unsigned(i + 10));
}

struct GoOnCase {
    const char* name;
    Op op; // what hangs on the second drive
    bool stillsOnly;
    bool pipelined;
};

void PrintTo(const GoOnCase& c, std::ostream* os) { *os << c.name; }

} // namespace

class HealthyDriveGoesOnTest : public ::testing::TestWithParam<GoOnCase> {};

// The hung drive is never dropped while the test looks: its time-out is a
// minute. Every file must be verified on the healthy drive while the other
// is still stuck; only then is the run stopped and the hung drive let go.
TEST_P(HealthyDriveGoesOnTest, EveryFileIsVerifiedOnTheHealthyDriveWhileTheOtherStillHangs)
{
    const GoOnCase c = GetParam();
    Scene s(2);
    fillCard(s, c.stillsOnly);
    auto fs = std::make_shared<FaultFileSystem>();
    fs->add({c.op, "/DRIVE2/", Kind::hang});
    CopyEngineOptions o = options(fs, c.pipelined);
    o.pipelineHandoffBytes = 1;
    o.driveTimeout = 60s;
    o.driveLag = 1s;
    auto engine = LocalCopyEngine::create(o);
    auto stream = engine->run(s.job());
    auto events = collectUntil(
        stream, [&](const auto& taken) { return verifiedOn(taken, s, 0) == s.files.size(); }, 45s);
    // As things stand now, with the other drive still stuck.
    const size_t healthy = verifiedOn(events, s, 0);
    const int stuck = fs->hungWriters();
    const size_t dropped = saying(events, s, 1, DriveWords::notResponding);
    const bool finishedEarly = countFinished(events) > 0;

    engine->cancel();
    const auto rest = collect(stream, 30s);
    events.insert(events.end(), rest.begin(), rest.end());
    const bool ended = countFinished(events) == 1;
    fs->release();
    ASSERT_TRUE(ended) << "the stopped run never ended";
    EXPECT_EQ(healthy, s.files.size()) << "the healthy drive waited for the hung one";
    EXPECT_GT(stuck, 0);
    EXPECT_EQ(dropped, 0u);
    EXPECT_FALSE(finishedEarly);
    for (size_t f = 0; f < s.files.size(); ++f) {
        EXPECT_EQ(readFile(s.output(f, 0)), s.contents[f]) << f;
        EXPECT_FALSE(QFile::exists(s.output(f, 1))) << f;
        EXPECT_NE(resultOf(events, s, f, 1).status, FileStatus::verified) << f;
    }
    EXPECT_TRUE(temporariesUnder(*s.dests[0].volumeURL).isEmpty());
    // Writes that come back after the stop take their unfinished copies with them.
    if (c.op == Op::write) {
        waitFor([&] { return temporariesUnder(*s.dests[1].volumeURL).isEmpty(); });
        EXPECT_EQ(temporariesUnder(*s.dests[1].volumeURL), QStringList());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HealthyDriveGoesOnTest,
                         ::testing::Values(GoOnCase{"clipWrites", Op::write, false, false},
                                           GoOnCase{"clipWritesPipelined", Op::write, false, true},
                                           GoOnCase{"stillWrites", Op::write, true, false},
                                           GoOnCase{"clipFlushes", Op::fullFlush, false, false},
                                           GoOnCase{"stillFlushes", Op::fullFlush, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct SlowCase {
    const char* name;
    bool stillsOnly;
    // Every write of the second drive is this much slower; zero: its writes
    // stall instead until the test lets them go.
    std::chrono::milliseconds delay;
};

void PrintTo(const SlowCase& c, std::ostream* os) { *os << c.name; }

} // namespace

class SlowDriveTest : public ::testing::TestWithParam<SlowCase> {};

// A drive that is only slow, or that stalls for a while and then answers
// again, still gets every file, verified, and keeps no temporary.
TEST_P(SlowDriveTest, ASlowDriveStillGetsEveryFileVerified)
{
    const SlowCase c = GetParam();
    Scene s(2);
    fillCard(s, c.stillsOnly);
    auto fs = std::make_shared<FaultFileSystem>();
    const bool stalls = c.delay.count() == 0;
    if (stalls)
        fs->add({Op::write, "/DRIVE2/", Kind::hang});
    else
        fs->add({Op::write, "/DRIVE2/", Kind::slow, 0, 0, 1, -1, {}, c.delay});
    CopyEngineOptions o = options(fs);
    o.driveTimeout = 60s;
    o.driveLag = 1s;
    auto engine = LocalCopyEngine::create(o);
    auto stream = engine->run(s.job());
    std::vector<CopyEvent> events;
    if (stalls) {
        // The other drive is done while this one stalls; then it answers again.
        events = collectUntil(
            stream, [&](const auto& taken) { return verifiedOn(taken, s, 0) == s.files.size(); }, 45s);
        const size_t healthy = verifiedOn(events, s, 0);
        const int stuck = fs->hungWriters();
        fs->release();
        ASSERT_EQ(healthy, s.files.size()) << "the healthy drive waited for the stalled one";
        EXPECT_GT(stuck, 0);
    }
    const auto rest = collect(stream, 60s);
    events.insert(events.end(), rest.begin(), rest.end());
    ASSERT_EQ(countFinished(events), 1);
    const JobResult& r = *finishedOf(events);
    EXPECT_TRUE(r.isClean());
    EXPECT_EQ(r.verdict(false, true, false), RunVerdict::safeToFormat);
    for (size_t f = 0; f < s.files.size(); ++f) {
        for (size_t d : {size_t(0), size_t(1)}) {
            EXPECT_EQ(resultOf(events, s, f, d).status, FileStatus::verified) << f << " " << d;
            EXPECT_EQ(readFile(s.output(f, d)), s.contents[f]) << f << " " << d;
        }
    }
    EXPECT_EQ(r.files.size(), 2 * s.files.size());
    EXPECT_EQ(temporariesUnder(s.dir.path()), QStringList());
    // A drive that is only slow is never taken for one that lags: each copy
    // is written once.
    if (!stalls)
        EXPECT_EQ(fs->calls(Op::openWrite), int(2 * s.files.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, SlowDriveTest,
                         ::testing::Values(SlowCase{"clipsStall", false, 0ms},
                                           SlowCase{"stillsStall", true, 0ms},
                                           SlowCase{"clipsSlow", false, 60ms},
                                           SlowCase{"stillsSlow", true, 60ms}),
                         [](const auto& info) { return std::string(info.param.name); });
