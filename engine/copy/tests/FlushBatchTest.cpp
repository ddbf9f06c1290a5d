// Copies flushed together by one flush of their drive: a copy is settled only
// by a drive flush that covered it, and a failed one fails every copy it was
// to cover.

#include "CopyFixtures.h"
#include "FaultFileSystem.h"

#include "copy/CopyPass.h"
#include "copy/FlushPool.h"
#include "copy/LocalCopyEngine.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>


using namespace tolvane;
using namespace tolvane::testing;
using Op = FaultFileSystem::Op;
using Kind = FaultFileSystem::Kind;

namespace {

// Drive flushes wait at a gate the test opens.
class GatedDriveFlush : public FaultFileSystem {
public:
    int flushDrive(int fd) override
    {
        {
            std::unique_lock lock(gate_);
            ++waiting_;
            arrived_.notify_all();
            opened_.wait(lock, [&] { return open_; });
            --waiting_;
        }
        return FaultFileSystem::flushDrive(fd);
    }
    void waitForFlushes(int n)
    {
        std::unique_lock lock(gate_);
        arrived_.wait(lock, [&] { return waiting_ >= n; });
    }
    void open()
    {
        {
            std::lock_guard lock(gate_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex gate_;
    std::condition_variable arrived_, opened_;
    int waiting_ = 0;
    bool open_ = false;
};

// A copy written through the seam, its descriptor still open.
int written(FileSystem& fs, const QString& path)
{
    const QByteArray data = randomBytes(5000, 3);
    const int fd = fs.openWrite(path, false);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(fs.write(fd, data.constData(), data.size()), data.size());
    return fd;
}

bool ready(const std::shared_future<FileFlush::Outcome>& f)
{
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

TEST(FlushBatchTest, CopiesGatherBehindADriveFlushAndSettleOnlyWhenOneCoveredThem)
{
    QTemporaryDir dir;
    GatedDriveFlush fs;
    fs.setWholeDriveFlush(true);
    std::vector<std::shared_future<FileFlush::Outcome>> first, second;
    {
        FlushPool pool(fs, 4, 64, 4, std::chrono::hours(1));
        for (int i = 0; i < 4; ++i) // a full batch goes at once
            first.push_back(pool.flushAndClose(written(fs, dir.path() + QStringLiteral("/a%1.tolv").arg(i))));
        fs.waitForFlushes(1);
        for (int i = 0; i < 3; ++i) // these gather for the next flush
            second.push_back(pool.flushAndClose(written(fs, dir.path() + QStringLiteral("/b%1.tolv").arg(i))));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (const auto& f : first)
            EXPECT_FALSE(ready(f));
        for (const auto& f : second)
            EXPECT_FALSE(ready(f));
        fs.open();
        for (const auto& f : first)
            EXPECT_EQ(f.get(), (FileFlush::Outcome{true, true}));
        for (const auto& f : second)
            EXPECT_FALSE(ready(f)); // not covered by the first flush, and not yet due
        pool.drain();
        for (const auto& f : second)
            EXPECT_EQ(f.get(), (FileFlush::Outcome{true, true}));
    }
    EXPECT_EQ(fs.driveFlushes(), 2);
}

struct BatchFault {
    const char* name;
    FaultFileSystem::Fault fault;
    std::vector<bool> ok; // per copy a0.tolv … a3.tolv
};
void PrintTo(const BatchFault& c, std::ostream* os) { *os << c.name; }

class FlushBatchFaultTest : public ::testing::TestWithParam<BatchFault> {};

// Four copies in one batch under the row's fault; with `writerStarts`, each
// copy's writer has started its write-back itself.
void expectFailuresCovered(const BatchFault& c, bool writerStarts)
{
    QTemporaryDir dir;
    FaultFileSystem fs;
    fs.setWholeDriveFlush(true);
    fs.add(c.fault);
    std::vector<std::shared_future<FileFlush::Outcome>> outcomes;
    {
        FlushPool pool(fs, 2, 64, 4, std::chrono::hours(1));
        for (int i = 0; i < 4; ++i) {
            const int fd = written(fs, dir.path() + QStringLiteral("/a%1.tolv").arg(i));
            if (writerStarts)
                fs.startWriteBack(fd);
            outcomes.push_back(pool.flushAndClose(fd, {}, {}, writerStarts));
        }
        pool.drain();
    }
    for (size_t i = 0; i < outcomes.size(); ++i)
        EXPECT_EQ(outcomes[i].get().ok, c.ok[i]) << i;
    EXPECT_EQ(fs.driveFlushes(), 1);
}

TEST_P(FlushBatchFaultTest, AFailureFailsWhatItCovers)
{
    expectFailuresCovered(GetParam(), false);
}

// Copies whose write-back their writer started itself: the batch still waits
// for all of it and takes its errors, and still flushes the drive.
TEST_P(FlushBatchFaultTest, AFailureFailsWhatItCoversWhenTheWriterStartedTheWriteBack)
{
    expectFailuresCovered(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FlushBatchFaultTest,
    ::testing::Values(BatchFault{"driveFlushFails", {Op::flushDrive, ".tolv", Kind::error, EIO}, {false, false, false, false}},
                      BatchFault{"oneWriteBackFails", {Op::awaitWriteBack, "a2.tolv", Kind::error, EIO}, {true, true, false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

// A whole run where the drives are flushed whole. The test's two drives are
// folders of one file system, so one drive flush covers copies of both.
struct DriveFlushRun {
    const char* name;
    FaultFileSystem::Fault fault;
    bool pipelined;
    bool delivers; // the copies end verified, some written twice
};
void PrintTo(const DriveFlushRun& c, std::ostream* os) { *os << c.name; }

class DriveFlushRunTest : public ::testing::TestWithParam<DriveFlushRun> {};

TEST_P(DriveFlushRunTest, NoCopyIsVerifiedWithoutADriveFlushThatCoveredIt)
{
    const DriveFlushRun c = GetParam();
    Scene s(2);
    for (int i = 0; i < 20; ++i)
        s.addFile(QStringLiteral("DCIM/IMG_%1.JPG").arg(i), 3000 + i, unsigned(i + 1));
    s.addFile("CLIP.MOV", 9 * 1024 * 1024 + 5, 99);
    auto fs = std::make_shared<FaultFileSystem>();
    fs->setWholeDriveFlush(true);
    fs->add(c.fault);
    CopyEngineOptions o = options(fs, c.pipelined);
    o.pipelineHandoffBytes = 1;
    auto stream = LocalCopyEngine::create(o)->run(s.job());
    const auto events = collect(stream);
    const JobResult* r = finishedOf(events);
    ASSERT_TRUE(r);
    const auto results = r->resultsByKey();
    bool retried = false;
    for (size_t f = 0; f < s.files.size(); ++f) {
        for (size_t d = 0; d < 2; ++d) {
            const EngineFileResult& res = results.at(EngineFileResult::key(s.files[f].id, s.dests[d].id));
            if (c.delivers) {
                EXPECT_EQ(res.status, FileStatus::verified) << f;
                EXPECT_EQ(readFile(s.output(f, d)), s.contents[f]);
                retried = retried || res.attempts > 1;
            } else {
                // Every copy was written three times and never read back.
                EXPECT_EQ(res.status, FileStatus::flagged) << f;
                EXPECT_EQ(res.reason, CopyWords::flushFailed) << f;
                EXPECT_EQ(res.attempts, 3) << f;
                EXPECT_FALSE(QFile::exists(s.output(f, d)));
            }
        }
    }
    // A drive flush that failed once: what it was to cover was written again.
    if (c.delivers) {
        EXPECT_TRUE(retried);
    }
    EXPECT_GT(fs->driveFlushes(), 0);
    EXPECT_TRUE(temporariesUnder(s.dir.path()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DriveFlushRunTest,
    ::testing::Values(DriveFlushRun{"alwaysFails", {Op::flushDrive, ".tolv", Kind::error, EIO}, false, false},
                      DriveFlushRun{"alwaysFailsPipelined", {Op::flushDrive, ".tolv", Kind::error, EIO}, true, false},
                      DriveFlushRun{"failsOnce", {Op::flushDrive, ".tolv", Kind::error, EIO, 0, 1, 1}, false, true},
                      DriveFlushRun{"oneWriteBackFails", {Op::awaitWriteBack, "IMG_7.JPG.tolv", Kind::error, EIO, 0, 1, 1},
                                    true, true}),
    [](const auto& info) { return std::string(info.param.name); });
