// Drives that write back late (network shares, FUSE drivers, thin disks)
// accept every write and say they are out of room only when asked to flush.

#include "CopyFixtures.h"
#include "FaultFileSystem.h"

#include "copy/CopyPass.h"
#include "copy/FileFlush.h"
#include "copy/LocalCopyEngine.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::testing;
using Op = FaultFileSystem::Op;
using Kind = FaultFileSystem::Kind;

struct LateFault {
    const char* name;
    int error;
    bool flushBehind;
    bool fallback; // the full flush is refused and the lesser one fails
    QString reason;
    qint64 attempts;
    bool full;
};
void PrintTo(const LateFault& c, std::ostream* os) { *os << c.name; }

class LateFullTest : public ::testing::TestWithParam<LateFault> {};

TEST_P(LateFullTest, NoRoomReportedAtTheFlushIsAFullDrive)
{
    const LateFault c = GetParam();
    Scene s(2);
    s.addFile("A.MOV", 9 * 1024 * 1024 + 17, 1);
    s.addFile("B.JPG", 4000, 2);
    auto fs = std::make_shared<FaultFileSystem>();
    if (c.fallback) {
        fs->add({Op::fullFlush, "DRIVE2", Kind::error, ENOTSUP});
        fs->add({Op::plainFlush, "DRIVE2", Kind::error, c.error});
    } else {
        fs->add({Op::fullFlush, "DRIVE2", Kind::error, c.error});
    }
    CopyEngineOptions o = options(fs);
    o.flushBehind = c.flushBehind;
    auto stream = LocalCopyEngine::create(o)->run(s.job());
    const auto events = collect(stream);
    const auto results = indexResultsByKey(fileResults(events));
    const JobResult& finished = *finishedOf(events);

    const EngineFileResult& first = results.at(EngineFileResult::key(s.files[0].id, s.dests[1].id));
    EXPECT_EQ(first.status, FileStatus::flagged);
    EXPECT_EQ(first.reason, c.reason);
    EXPECT_EQ(first.attempts, c.attempts);
    int fullEvents = 0;
    for (const CopyEvent& e : events)
        fullEvents += std::holds_alternative<CopyEvents::DestinationFull>(e) ? 1 : 0;
    EXPECT_EQ(fullEvents, c.full ? 1 : 0);
    EXPECT_EQ(finished.destinations[1].isFull, c.full);
    if (c.full) {
        // Known full: the next file is refused without another try, and the
        // run says the drive is full.
        const EngineFileResult& second = results.at(EngineFileResult::key(s.files[1].id, s.dests[1].id));
        EXPECT_EQ(second.reason, CopyWords::diskFull);
        // Behind the copy, its copy was written before the first flush came back.
        EXPECT_EQ(second.attempts, c.flushBehind ? 1 : 0);
        EXPECT_EQ(finished.verdict(false, true, false), RunVerdict::driveFull);
    }
    for (size_t f = 0; f < s.files.size(); ++f)
        EXPECT_EQ(readFile(s.output(f, 0)), s.contents[f]);
    EXPECT_TRUE(temporariesUnder(s.dir.path()).isEmpty());
}

const QString flushWords = QStringLiteral("The drive couldn't confirm the write reached it (flush failed)");

INSTANTIATE_TEST_SUITE_P(
    Rows, LateFullTest,
    ::testing::Values(LateFault{"noSpaceBehind", ENOSPC, true, false, "Disk full", 1, true},
                      LateFault{"noSpaceInPass", ENOSPC, false, false, "Disk full", 1, true},
                      LateFault{"quotaBehind", EDQUOT, true, false, "Disk full", 1, true},
                      LateFault{"quotaInPass", EDQUOT, false, false, "Disk full", 1, true},
                      LateFault{"noSpaceOnTheLesserFlush", ENOSPC, true, true, "Disk full", 1, true},
                      // Anything else is a flush that failed: written again.
                      LateFault{"ioErrorBehind", EIO, true, false, flushWords, 3, false},
                      LateFault{"ioErrorInPass", EIO, false, false, flushWords, 3, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LateFullTest, FlushOutcomeKeepsTheError)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/x";
    writeFile(path, "x");
    FaultFileSystem fs;
    fs.add({Op::fullFlush, "/x", Kind::error, ENOSPC, 0, 1, 1});
    EXPECT_EQ(FileFlush::flushPath(fs, path), (FileFlush::Outcome{false, true, ENOSPC}));
    fs.add({Op::fullFlush, "/x", Kind::error, EINVAL, 0, 1, 1});
    fs.add({Op::plainFlush, "/x", Kind::error, EDQUOT, 0, 1, 1});
    EXPECT_EQ(FileFlush::flushPath(fs, path), (FileFlush::Outcome{false, false, EDQUOT}));
    EXPECT_EQ(FileFlush::flushPath(fs, path), (FileFlush::Outcome{true, true, 0}));
    EXPECT_EQ(CopyWords::flushFailureWords(ENOSPC), "Disk full");
    EXPECT_EQ(CopyWords::flushFailureWords(EDQUOT), "Disk full");
    EXPECT_EQ(CopyWords::flushFailureWords(EIO), flushWords);
}

// Copies flushed together, by one flush of their drive: a drive that writes
// back late says it is full at a copy's write-back or at the drive's flush,
// and every copy that flush was to cover is on a full drive.
struct BatchedFull {
    const char* name;
    FaultFileSystem::Fault fault;
    std::vector<bool> full; // by destination
};
void PrintTo(const BatchedFull& c, std::ostream* os) { *os << c.name; }

class BatchedFullTest : public ::testing::TestWithParam<BatchedFull> {};

TEST_P(BatchedFullTest, NoRoomReportedByABatchedFlushIsAFullDrive)
{
    const BatchedFull c = GetParam();
    Scene s(2);
    s.addFile("CLIP.MOV", 9 * 1024 * 1024 + 17, 1);
    for (int i = 0; i < 8; ++i)
        s.addFile(QStringLiteral("DCIM/IMG_%1.JPG").arg(i), 4000 + i, unsigned(i + 2));
    auto fs = std::make_shared<FaultFileSystem>();
    fs->setWholeDriveFlush(true);
    fs->add(c.fault);
    auto stream = LocalCopyEngine::create(options(fs))->run(s.job());
    const auto events = collect(stream);
    const JobResult* finished = finishedOf(events);
    ASSERT_TRUE(finished);
    const auto results = finished->resultsByKey();
    for (size_t d = 0; d < 2; ++d) {
        int fullEvents = 0;
        for (const CopyEvent& e : events) {
            if (const auto* full = std::get_if<CopyEvents::DestinationFull>(&e))
                fullEvents += full->destinationID == s.dests[d].id ? 1 : 0;
        }
        EXPECT_EQ(fullEvents, c.full[d] ? 1 : 0) << d;
        EXPECT_EQ(finished->destinations[d].isFull, c.full[d]) << d;
        for (size_t f = 0; f < s.files.size(); ++f) {
            const EngineFileResult& r = results.at(EngineFileResult::key(s.files[f].id, s.dests[d].id));
            if (c.full[d]) {
                // Never read back, never written again, never under its final name.
                EXPECT_EQ(r.status, FileStatus::flagged) << f << " on " << d;
                EXPECT_EQ(r.reason, CopyWords::diskFull) << f << " on " << d;
                EXPECT_LE(r.attempts, 1) << f << " on " << d;
                EXPECT_FALSE(QFile::exists(s.output(f, d))) << f << " on " << d;
            } else {
                EXPECT_EQ(r.status, FileStatus::verified) << f << " on " << d;
                EXPECT_EQ(readFile(s.output(f, d)), s.contents[f]);
            }
        }
    }
    EXPECT_EQ(finished->verdict(false, true, false), RunVerdict::driveFull);
    EXPECT_GT(fs->driveFlushes(), 0);
    EXPECT_TRUE(temporariesUnder(s.dir.path()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BatchedFullTest,
    ::testing::Values(BatchedFull{"atTheWriteBack", {Op::awaitWriteBack, "DRIVE2/", Kind::error, ENOSPC}, {false, true}},
                      BatchedFull{"quotaAtTheWriteBack", {Op::awaitWriteBack, "DRIVE1/", Kind::error, EDQUOT}, {true, false}},
                      // Both test drives are folders of one file system: its
                      // flush fails for both.
                      BatchedFull{"atTheDriveFlush", {Op::flushDrive, ".tolv", Kind::error, ENOSPC}, {true, true}}),
    [](const auto& info) { return std::string(info.param.name); });
