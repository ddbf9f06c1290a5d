// A destination drive that stops answering, for real, the way a USB drive
// does: the second drive is tolvane-hangfs (tests/support), hung in the middle
// of the run. Its metadata keeps answering from memory while every write,
// flush, fsync and read of file data waits, in the kernel, until the test
// lets it go. Needs root and FUSE; skipped cleanly without them.
//
// Whatever becomes of the hung drive, no copy on it may be called verified
// unless every byte of it was read back through the drive after it was
// written: the drive itself counts what was read.

#include "CopyFixtures.h"

#include "HangableDrive.h"

#include "copy/DriveWatch.h"
#include "copy/LocalCopyEngine.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tolvane;
using namespace tolvane::testing;
using tolvane::fixtures::HangableDrive;
using namespace std::chrono_literals;

namespace {

// Takes events until `enough` holds for all taken so far, or the stream
// ends; the bound only keeps a run that never gets there from holding the
// test for ever.
void takeUntil(EventStream<CopyEvent>& stream, std::vector<CopyEvent>& events, const std::function<bool()>& enough,
               std::chrono::seconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!enough() && std::chrono::steady_clock::now() < deadline) {
        auto e = stream.nextFor(100ms);
        if (e)
            events.push_back(std::move(*e));
        else if (stream.isDone())
            break;
    }
}

size_t verifiedOn(const std::vector<CopyEvent>& events, const QUuid& dest)
{
    size_t n = 0;
    for (const EngineFileResult& r : fileResults(events))
        n += r.destinationID == dest && r.status == FileStatus::verified ? 1 : 0;
    return n;
}

bool landedOn(const std::vector<CopyEvent>& events, const QUuid& dest)
{
    for (const CopyEvent& e : events)
        if (auto l = std::get_if<CopyEvents::Landed>(&e); l && l->destinationID == dest)
            return true;
    return false;
}

// How the hung drive's part of the run ends.
enum class End {
    released, // it answers again well within its time-out
    dropped,  // its time-out passes while it is hung
    stopped,  // the run is stopped while it is hung
};

struct HangCase {
    const char* name;
    End end;
    std::chrono::seconds timeout; // the engine's drive time-out
};

void PrintTo(const HangCase& c, std::ostream* os) { *os << c.name; }

} // namespace

class HangingFuseDrive : public ::testing::TestWithParam<HangCase> {};

TEST_P(HangingFuseDrive, TheHealthyDriveIsVerifiedWhileTheOtherHangsAndNothingUnreadIsCalledVerified)
{
    if (const QString why = HangableDrive::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const HangCase c = GetParam();
    Scene s(2);
    HangableDrive drive(*s.dests[1].volumeURL);
    ASSERT_TRUE(drive.mounted()) << drive.failure().toStdString();
    s.seat(1); // the drive now mounted there
    for (int i = 0; i < 3; ++i)
        s.addFile(QStringLiteral("CLIP/A00%1.MOV").arg(i), 24 * 1024 * 1024 + 7 + i, unsigned(i + 1));
    for (int i = 0; i < 40; ++i)
        s.addFile(QStringLiteral("DCIM/IMG_%1.JPG").arg(i), 150000 + i, unsigned(i + 10));
    const QUuid healthy = s.dests[0].id;
    const QUuid held = s.dests[1].id;
    CopyEngineOptions o = options(); // the real file system
    o.driveTimeout = c.timeout;
    o.driveLag = 2s;
    auto engine = LocalCopyEngine::create(o);
    auto stream = engine->run(s.job());

    // The drive stops answering once its first copy has landed.
    std::vector<CopyEvent> events;
    takeUntil(stream, events, [&] { return landedOn(events, held); }, 60s);
    ASSERT_EQ(countFinished(events), 0) << "the run ended before the drive could be hung";
    ASSERT_TRUE(drive.hang());

    takeUntil(stream, events, [&] { return verifiedOn(events, healthy) == s.files.size(); }, 90s);
    // As things stand now, with the drive still hung.
    size_t givenUp = 0;
    for (const EngineFileResult& r : fileResults(events))
        givenUp += r.destinationID == held && r.reason == DriveWords::notResponding ? 1 : 0;
    EXPECT_EQ(verifiedOn(events, healthy), s.files.size()) << "the healthy drive waited for the hung one";
    EXPECT_GT(drive.heldCalls(), 0) << "nothing of the run was ever held on the drive";
    if (c.end != End::dropped) {
        // A minute's time-out: the drive is not given up on while the test looks.
        EXPECT_EQ(givenUp, 0u) << "the healthy drive got its copies only once the hung one was given up on";
        EXPECT_EQ(countFinished(events), 0);
    }

    if (c.end == End::released) {
        ASSERT_TRUE(drive.release());
    }
    if (c.end == End::stopped)
        engine->cancel();
    // Given up on or stopped, the run ends without the drive's answer.
    takeUntil(stream, events, [&] { return countFinished(events) > 0; }, c.end == End::released ? 120s : 60s);
    const bool ended = countFinished(events) == 1;
    ASSERT_TRUE(drive.release());
    ASSERT_TRUE(ended) << "the run never ended";
    const JobResult& result = *finishedOf(events);

    std::map<QString, const EngineFileResult*> byKey;
    for (const EngineFileResult& r : result.files)
        byKey[r.key()] = &r;
    size_t verifiedHeld = 0;
    for (size_t f = 0; f < s.files.size(); ++f) {
        SCOPED_TRACE(s.files[f].original.toStdString());
        const EngineFileResult* good = byKey[EngineFileResult::key(s.files[f].id, healthy)];
        ASSERT_TRUE(good);
        EXPECT_EQ(good->status, FileStatus::verified);
        EXPECT_EQ(readFile(s.output(f, 0)), s.contents[f]);

        const EngineFileResult* r = byKey[EngineFileResult::key(s.files[f].id, held)];
        ASSERT_TRUE(r);
        const QString relative = s.output(f, 1).mid(drive.mountPoint().size() + 1);
        if (r->status == FileStatus::verified) {
            ++verifiedHeld;
            EXPECT_EQ(drive.bytesReadBack(relative), s.files[f].sizeBytes) << "called verified without being read back";
            EXPECT_EQ(readFile(drive.backing() + u'/' + relative), s.contents[f]);
        } else {
            EXPECT_FALSE(r->reason.isEmpty()) << "a copy that is not verified says why";
            if (c.end == End::dropped) {
                EXPECT_EQ(r->reason, DriveWords::notResponding);
            }
        }
    }
    if (c.end == End::released) {
        EXPECT_EQ(verifiedHeld, s.files.size()) << "the drive answered again, and still lost copies";
    }
    EXPECT_EQ(temporariesUnder(*s.dests[0].volumeURL), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Ends, HangingFuseDrive,
                         ::testing::Values(HangCase{"released", End::released, 60s},
                                           HangCase{"dropped", End::dropped, 5s},
                                           HangCase{"stopped", End::stopped, 60s}),
                         [](const auto& info) { return std::string(info.param.name); });
