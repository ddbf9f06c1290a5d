/*
 * Exercises FanoutWriter, which hands blocks from a small pool to several destinations, and the
 * flush rules of FileFlush beside it. Files opens one output per destination through a
 * FaultFileSystem, feed pushes numbered blocks through the writer, and the tests compare the bytes
 * on disk, the failures and the flush outcomes. A pass runs from the constructor or begin() to
 * finish(), and results are read after that. Several tests use a pool of two blocks, so a block
 * that failed to come back would soon stall them.
 */
#include "FaultFileSystem.h"

#include "copy/DeviceIO.h"
#include "copy/FanoutWriter.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>

using namespace tolvane;
using tolvane::testing::FaultFileSystem;

namespace {

// Owns the folder, the file system and the open descriptors. Declare it before the writer: locals
// are destroyed in reverse order, so the writer is gone before its descriptors are closed.
struct Files {
    QTemporaryDir dir;
    FaultFileSystem fs;
    std::vector<FanoutWriter::Destination> dests;
    std::vector<QString> paths;

    explicit Files(int n)
    {
        for (int i = 0; i < n; ++i) {
            const QString p = dir.path() + QStringLiteral("/d") + QString::number(i);
            paths.push_back(p);
            dests.push_back({QUuid::createUuid(), fs.openWrite(p, false), false});
        }
    }
    ~Files()
    {
        for (auto& d : dests)
            fs.close(d.fd);
    }
    // Reads through the path and not the writer's descriptor, so the write position stays where it
    // was. Call it after finish(), when the blocks have been written.
    QByteArray contents(int i)
    {
        QFile f(paths[size_t(i)]);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
};

// Feeds `blocks` blocks of `size` bytes, each filled with its own number.
QByteArray feed(FanoutWriter& w, int blocks, qint64 size)
{
    QByteArray all;
    for (int b = 0; b < blocks; ++b) {
        char* p = w.acquire();
        std::memset(p, 'a' + b, size_t(size));
        // Copied before submit(), because from then on the block belongs to the writer and may be
        // reused for other data.
        all.append(p, size);
        w.submit(p, size);
    }
    return all;
}

} // namespace

TEST(FanoutWriterTest, PoolSizeAndThreadName)
{
    Files f(1);
    // Requests below two are raised to two, so one block can be filled while another is being
    // written.
    EXPECT_EQ(FanoutWriter(f.fs, f.dests, 4096, 0).blockCount(), 2);
    EXPECT_EQ(FanoutWriter(f.fs, f.dests, 4096, 1).blockCount(), 2);
    EXPECT_EQ(FanoutWriter(f.fs, f.dests, 4096, 3).blockCount(), 3);
    const QUuid id("{1f2e3d4c-0000-4000-8000-000000000000}");
    EXPECT_EQ(FanoutWriter::threadName(id), "fanout.1F2E3D4C");
    // Linux allows 15 characters in a thread name: "fanout." takes 7 and the first eight digits of
    // the id take the rest.
    EXPECT_LE(FanoutWriter::threadName(id).size(), 15);
}

TEST(FanoutWriterTest, FinishWithNothingSubmitted)
{
    Files f(2);
    FanoutWriter w(f.fs, f.dests, 4096, 4);
    EXPECT_TRUE(w.finish().empty());
    // No destination is alive in an empty set, so the answer is true.
    EXPECT_TRUE(w.allDead({}));
}

TEST(FanoutWriterTest, EveryLiveDestinationGetsEveryBlockInOrder)
{
    Files f(3);
    f.fs.add({FaultFileSystem::Op::write, "/d1", FaultFileSystem::Kind::error, ENOSPC});
    // Seven blocks go through a pool of two, so they must come back even though one destination
    // has failed.
    FanoutWriter w(f.fs, f.dests, 8192, 2);
    const QByteArray all = feed(w, 7, 8192);
    const auto failures = w.finish();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures.at(f.dests[1].id), "Disk full");
    EXPECT_EQ(f.contents(0), all);
    EXPECT_EQ(f.contents(2), all);
    EXPECT_EQ(w.written(f.dests[0].id), all.size());
    // A destination that failed on its first write has no bytes counted, and the others still
    // receive the full data.
    EXPECT_EQ(w.written(f.dests[1].id), 0);
}

TEST(FanoutWriterTest, ShortWritesAndInterruptionsStillDeliverTheWholeBlock)
{
    Files f(2);
    f.fs.add({FaultFileSystem::Op::write, "/d0", FaultFileSystem::Kind::shortWrite});
    // An interrupted write is not a failure: it has to be repeated until the whole block is down.
    f.fs.add({FaultFileSystem::Op::write, "/d1", FaultFileSystem::Kind::error, EINTR, 0, 1, 5});
    FanoutWriter w(f.fs, f.dests, 65536, 4);
    const QByteArray all = feed(w, 5, 65536);
    EXPECT_TRUE(w.finish().empty());
    EXPECT_EQ(f.contents(0), all);
    EXPECT_EQ(f.contents(1), all);
}

TEST(FanoutWriterTest, ZeroByteWriteFailsTheDestination)
{
    Files f(1);
    // A write that returns 0 sets no error code and makes no progress. Repeating it could go on
    // without end, so it counts as a failure with a general message.
    f.fs.add({FaultFileSystem::Op::write, "/d0", FaultFileSystem::Kind::zeroWrite});
    FanoutWriter w(f.fs, f.dests, 4096, 2);
    feed(w, 3, 4096);
    EXPECT_EQ(w.finish().at(f.dests[0].id), "Write failed");
}

TEST(FanoutWriterTest, FailAllKeepsTheFirstReasonAndDeadPoolRecycles)
{
    Files f(2);
    f.fs.add({FaultFileSystem::Op::write, "/d0", FaultFileSystem::Kind::error, EIO});
    FanoutWriter w(f.fs, f.dests, 4096, 2);
    feed(w, 1, 4096);
    // Wait for the first destination's failure to be seen.
    for (int i = 0; i < 1000 && !w.allDead({f.dests[0].id}); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Called after the first destination's own error has been seen. Without that wait, "Stopped"
    // could get there first and the reasons checked below would depend on timing.
    w.failAll("Stopped");
    EXPECT_TRUE(w.allDead({f.dests[0].id, f.dests[1].id}));
    // Every block comes straight back once all are dead.
    feed(w, 5, 4096);
    const auto failures = w.finish();
    EXPECT_EQ(failures.at(f.dests[0].id), "I/O error — drive may be failing or cable loose");
    EXPECT_EQ(failures.at(f.dests[1].id), "Stopped");
}

TEST(FanoutWriterTest, FlushOnFinishReportsPerDestination)
{
    Files f(2);
    f.fs.add({FaultFileSystem::Op::fullFlush, "/d1", FaultFileSystem::Kind::error, EINVAL});
    FanoutWriter w(f.fs, f.dests, 4096, 2);
    feed(w, 2, 4096);
    // The argument asks for a flush at the end of the pass, whose outcome is then kept per
    // destination.
    w.finish(true);
    EXPECT_EQ(w.flushOutcome(f.dests[0].id), (FileFlush::Outcome{true, true}));
    EXPECT_EQ(w.flushOutcome(f.dests[1].id), (FileFlush::Outcome{true, false}));
}

// A full flush that is not supported, ENOTSUP or EINVAL, falls back to a plain one, and the second
// field turns false. A real error such as EIO is reported at once, without trying the plain flush,
// since a success there would hide it.
TEST(FileFlushTest, Rules)
{
    Files f(1);
    EXPECT_EQ(FileFlush::flushDescriptor(f.fs, f.dests[0].fd), (FileFlush::Outcome{true, true}));
    f.fs.add({FaultFileSystem::Op::fullFlush, "/d0", FaultFileSystem::Kind::error, ENOTSUP, 0, 1, 1});
    EXPECT_EQ(FileFlush::flushDescriptor(f.fs, f.dests[0].fd), (FileFlush::Outcome{true, false}));
    f.fs.add({FaultFileSystem::Op::fullFlush, "/d0", FaultFileSystem::Kind::error, EINVAL, 0, 1, 1});
    f.fs.add({FaultFileSystem::Op::plainFlush, "/d0", FaultFileSystem::Kind::error, EIO, 0, 1, 1});
    EXPECT_EQ(FileFlush::flushDescriptor(f.fs, f.dests[0].fd), (FileFlush::Outcome{false, false, EIO}));
    f.fs.add({FaultFileSystem::Op::fullFlush, "/d0", FaultFileSystem::Kind::error, EIO, 0, 1, 1});
    const int plainBefore = f.fs.calls(FaultFileSystem::Op::plainFlush);
    EXPECT_EQ(FileFlush::flushDescriptor(f.fs, f.dests[0].fd), (FileFlush::Outcome{false, true, EIO}));
    EXPECT_EQ(f.fs.calls(FaultFileSystem::Op::plainFlush), plainBefore);
    // A path that cannot be opened is reported like a failed full flush, with the error of the
    // open.
    EXPECT_EQ(FileFlush::flushPath(f.fs, f.dir.path() + "/missing"), (FileFlush::Outcome{false, true, ENOENT}));
}

TEST(FanoutWriterTest, OneWriterServesPassAfterPassWithFreshCountsAndFailures)
{
    Files f(3);
    f.fs.add({FaultFileSystem::Op::write, "/d0", FaultFileSystem::Kind::error, EIO, 0, 1, 1});
    // This constructor names no destinations, so begin() has to supply them before the first block
    // is taken.
    FanoutWriter w(f.fs, 4096, 2);
    w.begin({f.dests[0], f.dests[1]});
    const QByteArray first = feed(w, 3, 4096);
    const auto firstFailures = w.finish(true);
    ASSERT_EQ(firstFailures.size(), 1u);
    EXPECT_TRUE(firstFailures.contains(f.dests[0].id));
    EXPECT_TRUE(w.flushOutcome(f.dests[1].id).has_value());

    // The second pass starts from nothing: no old failure, count or flush,
    // and a destination left out of it gets nothing.
    w.begin({f.dests[1], f.dests[2]});
    EXPECT_FALSE(w.allDead({f.dests[1].id}));
    EXPECT_EQ(w.written(f.dests[1].id), 0);
    EXPECT_FALSE(w.flushOutcome(f.dests[1].id).has_value());
    const QByteArray second = feed(w, 5, 4096);
    EXPECT_TRUE(w.finish().empty());
    EXPECT_EQ(w.written(f.dests[2].id), second.size());
    // The drive that failed stays empty: blocks after the failed one must not reach it, or its
    // file would have a hole in its data.
    EXPECT_EQ(f.contents(0), QByteArray());
    // The descriptor stays open between passes, so the second pass continues where the first
    // stopped: 3 and 5 blocks make 32768 bytes, while the count restarts with each pass.
    EXPECT_EQ(f.contents(1), first + second);
    EXPECT_EQ(f.contents(2), second);

    // A block taken and never handed back does not shrink the next pass's pool.
    w.begin({f.dests[2]});
    (void)w.acquire();
    w.begin({f.dests[2]});
    feed(w, 4, 4096);
    EXPECT_TRUE(w.finish().empty());
}

TEST(FanoutWriterTest, HeldBlockReturnsToThePoolOnlyOnceWrittenAndReleased)
{
    Files f(2);
    // With two blocks and both taken, acquire() can just return one that has come back, which
    // makes its result a test of who is free.
    FanoutWriter w(f.fs, f.dests, 4096, 2);
    char* first = w.acquire();
    std::memset(first, 'a', 4096);
    w.submitHeld(first, 4096);
    char* second = w.acquire();
    std::memset(second, 'b', 4096);
    w.submitHeld(second, 4096);
    // Written by both drives, but the first is still being read by its
    // holder: the only block to come back is the one released.
    w.release(second);
    EXPECT_EQ(w.acquire(), second);
    // A block submitted with size 0 goes back to the pool and adds nothing to the files, as the
    // comparison of the contents shows.
    w.submit(second, 0);
    w.release(first);
    EXPECT_TRUE(w.finish().empty());
    EXPECT_EQ(f.contents(0), QByteArray(4096, 'a') + QByteArray(4096, 'b'));
    EXPECT_EQ(f.contents(1), f.contents(0));

    // With every destination dead, the holder's release alone frees it.
    w.begin(f.dests);
    w.failAll("Stopped");
    char* held = w.acquire();
    w.submitHeld(held, 4096);
    char* other = w.acquire();
    w.release(held);
    // Both blocks are out and no drive is left to write them, so getting this one back is owed to
    // release() alone.
    EXPECT_EQ(w.acquire(), held);
    w.submit(held, 0);
    w.submit(other, 0);
    EXPECT_EQ(w.finish().at(f.dests[0].id), "Stopped");
}
