// Holes a copy could slip through on its way to being called verified: every
// case here once let a copy through (or would have) without the drive having
// proved it.

#include "CopyFixtures.h"
#include "FaultFileSystem.h"

#include "copy/DeviceIO.h"
#include "copy/LocalCopyEngine.h"
#include "copy/RunClaims.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStandardPaths>

#include <set>

using namespace tolvane;
using namespace tolvane::testing;
using Op = FaultFileSystem::Op;
using Kind = FaultFileSystem::Kind;

namespace {

// A drive that refuses O_DIRECT for reads of the engine's temporaries, and
// whose flush of such a read descriptor fails: the pages of the copy cannot be
// shown to be on the drive, so dropping the cache proves nothing.
class NoDirectReadBackFileSystem : public FaultFileSystem {
public:
    int openRead(const QString& path, bool direct) override
    {
        if (direct && path.endsWith(QStringLiteral(".tolv")))
            return -EINVAL;
        const int fd = FaultFileSystem::openRead(path, direct);
        if (fd >= 0 && path.endsWith(QStringLiteral(".tolv"))) {
            std::lock_guard lock(mutex_);
            readBackFds_.insert(fd);
        }
        return fd;
    }
    int close(int fd) override
    {
        {
            std::lock_guard lock(mutex_);
            readBackFds_.erase(fd);
        }
        return FaultFileSystem::close(fd);
    }
    int fullFlush(int fd) override
    {
        {
            std::lock_guard lock(mutex_);
            if (readBackFds_.contains(fd))
                return EIO;
        }
        return FaultFileSystem::fullFlush(fd);
    }

private:
    std::mutex mutex_;
    std::set<int> readBackFds_;
};

JobResult runJob(const std::shared_ptr<FileSystem>& fs, const CopyJob& job, bool pipelined)
{
    CopyEngineOptions o = options(fs, pipelined);
    o.pipelineHandoffBytes = 1;
    auto engine = LocalCopyEngine::create(o);
    auto stream = engine->run(job);
    const std::vector<CopyEvent> events = collect(stream);
    EXPECT_EQ(countFinished(events), 1);
    const JobResult* finished = finishedOf(events);
    return finished ? *finished : JobResult{};
}

} // namespace

// ---------------------------------------------------------------------------
// Reads that must come from the drive.

struct CacheFlushFault {
    const char* name;
    std::vector<FaultFileSystem::Fault> faults; // a refused direct open or read, and failing flushes
};
void PrintTo(const CacheFlushFault& c, std::ostream* os) { *os << c.name; }

class DeviceReaderAuditTest : public ::testing::TestWithParam<CacheFlushFault> {};

// Without a successful flush, dirty pages of the file survive the cache drop
// and the "device" read would be served from memory.
TEST_P(DeviceReaderAuditTest, CacheThatCannotBeFlushedIsNeverReadAsTheDrive)
{
    const CacheFlushFault c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/x.bin");
    writeFile(path, randomBytes(3 * 4096 + 11, 7));
    FaultFileSystem fs;
    for (const auto& f : c.faults)
        fs.add(f);
    DeviceReader reader(fs);
    AlignedBuffer buffer(8 * 4096);
    // Where this folder's file system refuses O_DIRECT itself, the refusal
    // comes at the open; otherwise at the read. Either way no byte is given.
    if (reader.open(path) != 0) {
        EXPECT_FALSE(reader.isOpen());
        return;
    }
    EXPECT_LT(reader.read(buffer.data(), buffer.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DeviceReaderAuditTest,
    ::testing::Values(
        CacheFlushFault{"directRefusedAtOpen",
                        {{Op::openRead, "x.bin", Kind::error, EINVAL, 0, 1, 1},
                         {Op::fullFlush, "x.bin", Kind::error, EIO}}},
        CacheFlushFault{"lesserFlushFailsToo",
                        {{Op::openRead, "x.bin", Kind::error, EINVAL, 0, 1, 1},
                         {Op::fullFlush, "x.bin", Kind::error, ENOTSUP},
                         {Op::plainFlush, "x.bin", Kind::error, EIO}}},
        CacheFlushFault{"directRefusedMidFile",
                        {{Op::read, "x.bin", Kind::error, EINVAL, 0, 1, 1},
                         {Op::fullFlush, "x.bin", Kind::error, EIO}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceReaderAuditTest, FlushRefusedButLesserFlushWorksStillReads)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/x.bin");
    const QByteArray data = randomBytes(3 * 4096 + 11, 8);
    writeFile(path, data);
    FaultFileSystem fs;
    fs.add({Op::openRead, "x.bin", Kind::error, EINVAL, 0, 1, 1});
    fs.add({Op::fullFlush, "x.bin", Kind::error, ENOTSUP});
    DeviceReader reader(fs);
    AlignedBuffer buffer(8 * 4096);
    ASSERT_EQ(reader.open(path), 0);
    const qint64 n = reader.read(buffer.data(), buffer.size());
    ASSERT_EQ(n, data.size());
    EXPECT_EQ(QByteArray(buffer.data(), int(n)), data);
}

TEST(ReadBackAuditTest, CopyWhoseCacheCannotBeFlushedBeforeReadBackIsNotVerified)
{
    for (bool pipelined : {false, true}) {
        Scene s(2);
        s.addFile("A.MOV", 9 * 1024 * 1024 + 17, 1);
        s.addFile("B.JPG", 5000, 2);
        auto fs = std::make_shared<NoDirectReadBackFileSystem>();
        const JobResult result = runJob(fs, s.job(), pipelined);
        ASSERT_FALSE(result.files.empty());
        for (const EngineFileResult& r : result.files)
            EXPECT_NE(r.status, FileStatus::verified) << pipelined << " " << r.reason.toStdString();
        EXPECT_FALSE(result.isClean());
        for (size_t f = 0; f < s.files.size(); ++f) {
            for (size_t d = 0; d < s.dests.size(); ++d)
                EXPECT_FALSE(QFileInfo::exists(s.output(f, d))) << pipelined;
        }
        // The source itself is read the ordinary way and stays untouched.
        EXPECT_EQ(readFile(*s.files[0].sourceURL), s.contents[0]);
    }
}

// ---------------------------------------------------------------------------
// What a drive held before the run is never truncated or removed.

namespace {

QStringList filesHolding(const QString& root, const QByteArray& bytes)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (readFile(p) == bytes)
            out << p;
    }
    return out;
}

} // namespace

// A file already under a copy's temporary name while another run is alive
// in that folder (a verified copy it kept because it could not give it its
// final name, or one it is about to verify) is not this run's to clear; it
// must not be truncated when this run opens its own copy, least of all when
// this run fails.
TEST(ExistingFileAuditTest, TemporaryOfALiveRunSurvivesTheNextRun)
{
    // A clip's copy is opened by the copy pass; a still's copy is made new
    // by a lane, which finds the name taken only when it tries to make it.
    for (const qint64 size : {qint64(9 * 1024 * 1024 + 17), qint64(150000)})
    for (bool cardFails : {true, false}) {
        SCOPED_TRACE(std::to_string(size) + (cardFails ? " card fails" : ""));
        Scene s(1);
        s.addFile("A.MOV", size, 1);
        const QByteArray kept = randomBytes(6000, 99);
        writeFile(s.output(0, 0) + QStringLiteral(".tolv"), kept);
        const QString registry = s.dir.path() + QStringLiteral("/runs");
        const auto alive = RunClaims::claim(registry, {QFileInfo(s.output(0, 0)).absolutePath()});
        ASSERT_TRUE(alive);
        auto fs = std::make_shared<FaultFileSystem>();
        if (cardFails)
            fs->add({Op::read, "CARD/A.MOV", Kind::error, EIO, std::min<qint64>(8388608, size / 2)});
        CopyEngineOptions o = options(fs);
        o.runRegistry = registry;
        auto stream = LocalCopyEngine::create(o)->run(s.job());
        const std::vector<CopyEvent> events = collect(stream);
        ASSERT_TRUE(finishedOf(events));
        const JobResult result = *finishedOf(events);
        const QStringList holders = filesHolding(*s.dests[0].volumeURL, kept);
        EXPECT_EQ(holders.size(), 1) << cardFails;
        for (const QString& h : holders)
            EXPECT_TRUE(h.endsWith(QStringLiteral(".tolv"))) << h.toStdString();
        const auto byKey = result.resultsByKey();
        const EngineFileResult& r = byKey.at(EngineFileResult::key(s.files[0].id, s.dests[0].id));
        if (cardFails) {
            EXPECT_EQ(r.status, FileStatus::flagged);
        } else {
            EXPECT_EQ(r.status, FileStatus::verified);
            EXPECT_EQ(readFile(s.output(0, 0)), s.contents[0]);
        }
    }
}
