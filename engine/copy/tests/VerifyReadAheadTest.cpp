/*
 * Checks that copies are read back and hashed ahead of the verification that asks for them, and
 * that the readers beneath return exact bytes. The read-ahead tests write files to a temporary
 * directory, hand them to VerifyReadAhead as items, and collect results by index with take() and
 * takePublished(). FaultFileSystem sits between the readers and the disk, injecting read faults
 * and counting calls, which is how a test shows that a file was not touched. Flush outcomes arrive
 * as shared futures, so a test decides when, and whether, a copy may be read. The DeviceReader and
 * Publisher::readBack tests use the same file system without the read-ahead.
 */
#include "FaultFileSystem.h"

#include "copy/DeviceIO.h"
#include "copy/VerifyReadAhead.h"
#include "foundation/XXH64.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace tolvane;
using tolvane::testing::FaultFileSystem;
using Op = FaultFileSystem::Op;

namespace {

// Hands the path back so that one expression can write a file and name it. The QFile closes on
// return, which pushes its buffer out before a reader opens the path.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// The same size and seed give the same bytes on every run. Varied content matters for the
// multi-block files: with one repeated byte, swapped blocks would hash alike.
QByteArray randomBytes(qint64 size, unsigned seed)
{
    // Can start uninitialised because the two loops write every byte: 150001 bytes take 18750
    // words of eight and one byte from the tail loop, and size 0 enters neither.
    QByteArray data(size, Qt::Uninitialized);
    std::mt19937_64 gen(seed);
    qint64 i = 0;
    for (; i + 8 <= size; i += 8) {
        const quint64 v = gen();
        std::memcpy(data.data() + i, &v, 8);
    }
    for (; i < size; ++i)
        data[i] = char(gen() & 0xFF);
    return data;
}

// An outcome that is settled before any reader asks, so waiting on it returns at once. The future
// keeps the shared state alive after the promise is gone.
std::shared_future<FileFlush::Outcome> flushOutcome(bool ok)
{
    std::promise<FileFlush::Outcome> p;
    p.set_value({ok, true});
    return p.get_future().share();
}

} // namespace

// Tells two kinds of failure apart. An entry whose flush failed gives no value from take(), while
// one that was tried and could not be read gives a value whose end says why.
TEST(VerifyReadAheadTest, ReadsEachCoveredCopyAfterItsFlushAndNeverOneWhoseFlushFailed)
{
    QTemporaryDir dir;
    FaultFileSystem fs;
    const QByteArray good(300000, 'g');
    const QString a = writeFile(dir.path() + "/a.tolv", good);
    const QString b = writeFile(dir.path() + "/b.tolv", "b");
    const QString c = writeFile(dir.path() + "/c-unflushed.tolv", "c");
    const QString d = writeFile(dir.path() + "/d-failing.tolv", QByteArray(5000, 'd'));
    // The fault is tied to part of the path, so the reads of the other copies go through
    // untouched.
    fs.add({FaultFileSystem::Op::read, "d-failing", FaultFileSystem::Kind::error, EIO});

    std::vector<std::optional<VerifyReadAhead::Item>> items(6);
    // Without a flush future there is nothing to wait for, and the copy may be read straight away.
    items[0] = VerifyReadAhead::Item{a, QString(), {}, {}};
    // items[1] left to the verification itself (b).
    items[2] = VerifyReadAhead::Item{c, QString(), flushOutcome(false), {}};
    // Its flush succeeded, so the injected EIO is the only thing that can go wrong with this
    // entry.
    items[3] = VerifyReadAhead::Item{d, QString(), flushOutcome(true), {}};
    items[4] = VerifyReadAhead::Item{dir.path() + "/gone.tolv", QString(), {}, {}};
    items[5] = VerifyReadAhead::Item{a, QString(), flushOutcome(true), {}};

    // Only a complete read-back is handed to the publish step.
    std::mutex publishedLock;
    // Declared ahead of the VerifyReadAhead because the publish steps refer to it: locals are
    // destroyed in reverse order, so the read-ahead goes first.
    std::set<size_t> published;
    const auto publish = [&](size_t i) -> VerifyReadAhead::PublishStep {
        // The index is copied since it is a parameter of the outer lambda and gone by the time the
        // step runs; the captured locals of the test outlive it.
        return [&, i](const Publisher::ReadBack& read, char*) -> std::optional<PublishOutcome> {
            EXPECT_EQ(read.end, Publisher::ReadBack::End::complete);
            std::lock_guard guard(publishedLock);
            published.insert(i);
            PublishOutcome out;
            out.ok = true;
            return out;
        };
    };
    VerifyReadAhead ahead(fs, HashKind::xxh64, std::move(items), VerifyReadAhead::Limits{3, 2}, {}, nullptr, publish);
    // Entry 1 holds no item and 6 is one past the last index; both must be reported as not
    // covered.
    EXPECT_FALSE(ahead.covers(1));
    EXPECT_FALSE(ahead.covers(6));

    const auto first = ahead.take(0);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->end, Publisher::ReadBack::End::complete);
    EXPECT_EQ(first->xxh, XXH64::of(good.constData(), size_t(good.size())));

    EXPECT_FALSE(ahead.take(2).has_value());
    EXPECT_EQ(fs.opens("c-unflushed"), 0);

    const auto failing = ahead.take(3);
    ASSERT_TRUE(failing.has_value());
    EXPECT_EQ(failing->end, Publisher::ReadBack::End::readError);
    EXPECT_EQ(failing->code, EIO);

    const auto gone = ahead.take(4);
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->end, Publisher::ReadBack::End::cantOpen);

    const auto again = ahead.take(5);
    ASSERT_TRUE(again.has_value());
    // Entries 0 and 5 name the same file but are separate work: each has its own result, and the
    // hashes must agree.
    EXPECT_EQ(again->xxh, first->xxh);
    EXPECT_TRUE(ahead.takePublished(5).has_value());
    EXPECT_FALSE(ahead.takePublished(3).has_value());
    {
        std::lock_guard guard(publishedLock);
        EXPECT_EQ(published, (std::set<size_t>{0, 5}));
    }
    // Reading ahead removes nothing: that stays the verification's call.
    EXPECT_TRUE(QFile::exists(d));
}

TEST(VerifyReadAheadTest, AStopBeforeTheReadLeavesTheDecisionToTheVerification)
{
    QTemporaryDir dir;
    FaultFileSystem fs;
    const QString a = writeFile(dir.path() + "/a.tolv", "abc");
    std::vector<std::optional<VerifyReadAhead::Item>> items(3, VerifyReadAhead::Item{a, QString(), {}, 0, {}});
    std::atomic<int> published = 0;
    // The stop condition holds from the very start, so no entry may be opened, and take() must
    // still return, without a value, instead of waiting for a read that will not come.
    VerifyReadAhead ahead(fs, HashKind::xxh64, std::move(items), VerifyReadAhead::Limits{2, 8}, [] { return true; },
                          nullptr, [&](size_t) -> VerifyReadAhead::PublishStep {
                              return [&](const Publisher::ReadBack&, char*) -> std::optional<PublishOutcome> {
                                  ++published;
                                  return std::nullopt;
                              };
                          });
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(ahead.take(i).has_value());
    EXPECT_EQ(published.load(), 0);
    EXPECT_EQ(fs.opens("a.tolv"), 0);
}

// Readers open to entries added later, as the copy pass hands its copies
// over: each is read once its flush succeeded, published by its own step,
// and one whose flush failed is never opened, however late it comes.
TEST(VerifyReadAheadTest, EntriesAddedLaterAreReadOnlyAfterTheirFlushSucceeded)
{
    QTemporaryDir dir;
    FaultFileSystem fs;
    // The Open tag starts the readers with no entries; add() then returns the index that take()
    // and covers() expect.
    VerifyReadAhead ahead(VerifyReadAhead::Open{}, fs, HashKind::xxh64, VerifyReadAhead::Limits{2, 1 << 20}, {});
    const QByteArray good = randomBytes(70000, 3);
    const QString a = writeFile(dir.path() + "/a.tolv", good);
    const QString b = writeFile(dir.path() + "/b-unflushed.tolv", "b");
    std::atomic<int> steps = 0;
    const auto step = [&](const Publisher::ReadBack& read, char*) -> std::optional<PublishOutcome> {
        EXPECT_EQ(read.end, Publisher::ReadBack::End::complete);
        ++steps;
        PublishOutcome out;
        out.ok = true;
        return out;
    };
    // Both promises stay unset while the entries are added, which makes the check for zero opens
    // below certain rather than a matter of timing.
    std::promise<FileFlush::Outcome> aFlushed, bFlushed;
    const size_t first = ahead.add({a, QString(), aFlushed.get_future().share(), good.size(), {}}, step);
    const size_t second = ahead.add({b, QString(), bFlushed.get_future().share(), 1, {}}, step);
    EXPECT_TRUE(ahead.covers(first));
    EXPECT_TRUE(ahead.covers(second));
    EXPECT_EQ(fs.opens("a.tolv"), 0);
    bFlushed.set_value({false, true});
    aFlushed.set_value({true, true});

    const auto read = ahead.take(first);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->xxh, XXH64::of(good.constData(), size_t(good.size())));
    EXPECT_TRUE(ahead.takePublished(first).has_value());
    EXPECT_FALSE(ahead.take(second).has_value());
    EXPECT_FALSE(ahead.takePublished(second).has_value());
    EXPECT_EQ(fs.opens("b-unflushed"), 0);

    // Handed over after the readers ran out of work: still read.
    const size_t third = ahead.add({a, QString(), flushOutcome(true), good.size(), {}}, step);
    // Closing ends the adding, not the work: the entry handed over just before must still be read
    // and published.
    ahead.close();
    const auto again = ahead.take(third);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->xxh, read->xxh);
    EXPECT_TRUE(ahead.takePublished(third).has_value());
    // One step each for the first and third entries; the second was never read, so its step never
    // ran.
    EXPECT_EQ(steps.load(), 2);
    EXPECT_TRUE(QFile::exists(b));
}

// A small copy read back from the drive: the kernel fills a direct read that
// asks past the end of the file with zeros up to the size asked, and leaving
// direct reads at an end of file inside a sector costs a flush. Neither
// should be paid per copy.
TEST(DeviceReaderTest, ReadsASmallFileWithRequestsOfItsOwnSizeAndNoFlush)
{
    QTemporaryDir dir;
    FaultFileSystem fs;
    AlignedBuffer buffer;
    // The sizes cover an empty file, a single byte, exactly one 4096-byte unit, and two files that
    // end inside a unit.
    for (qint64 size : {qint64(0), qint64(1), qint64(4096), qint64(150001), qint64(3 * 4096 + 11)}) {
        const QString path = dir.path() + QStringLiteral("/c%1.tolv").arg(size);
        const QByteArray data = randomBytes(size, unsigned(size + 1));
        writeFile(path, data);
        DeviceReader reader(fs);
        ASSERT_EQ(reader.open(path), 0);
        // Counted right after open(), before any read: a flush at this point means direct reads
        // were not available, and the bounds below would not apply.
        if (fs.calls(Op::fullFlush) > 0)
            GTEST_SKIP() << "this file system refuses direct reads";
        QByteArray read;
        for (;;) {
            const qint64 n = reader.read(buffer.data(), engineBlockSize);
            ASSERT_GE(n, 0);
            if (n == 0)
                break;
            read.append(buffer.data(), int(n));
        }
        EXPECT_EQ(read, data) << size;
        // The loop asks for engineBlockSize each time, yet the request that reaches the file
        // system may only be the file size rounded up to 4096: 150001 gives 37 units, 151552
        // bytes. The floor of 4096 serves sizes 0 and 1.
        EXPECT_LE(fs.largestRead(QStringLiteral("/c%1.tolv").arg(size)), std::max<qint64>(4096, (size + 4095) / 4096 * 4096))
            << size;
        EXPECT_EQ(fs.calls(Op::fullFlush), 0) << size;
    }
}

// The size seen at open must not be taken for the end. The first 5000 bytes stop inside a
// 4096-byte unit, so the reader has to carry on from an unaligned end into the 70000 bytes added
// later.
TEST(DeviceReaderTest, AFileThatGrewAfterOpeningIsReadToItsEnd)
{
    QTemporaryDir dir;
    FaultFileSystem fs;
    AlignedBuffer buffer;
    const QString path = dir.path() + QStringLiteral("/g.tolv");
    const QByteArray first = randomBytes(5000, 1), more = randomBytes(70000, 2);
    writeFile(path, first);
    DeviceReader reader(fs);
    ASSERT_EQ(reader.open(path), 0);
    {
        // The scope closes the QFile, so the appended bytes have left its buffer before the first
        // read.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(more);
    }
    QByteArray read;
    for (;;) {
        const qint64 n = reader.read(buffer.data(), engineBlockSize);
        ASSERT_GE(n, 0);
        if (n == 0)
            break;
        read.append(buffer.data(), int(n));
    }
    EXPECT_EQ(read, first + more);
}

// A large copy is read back with several reads under way at once; every
// block still counts, in order, and a read error anywhere fails it.
struct LargeReadBack {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    std::optional<FaultFileSystem::Fault> fault;
    Publisher::ReadBack::End end;
    // Whether the hash equals that of the written data; looked at only when the read ends
    // complete.
    bool matches;
};
// GoogleTest finds this by argument lookup and prints the row's name in place of the raw bytes of
// the struct.
void PrintTo(const LargeReadBack& c, std::ostream* os) { *os << c.name; }

class LargeReadBackTest : public ::testing::TestWithParam<LargeReadBack> {};

TEST_P(LargeReadBackTest, ReadsEveryBlockInOrder)
{
    const LargeReadBack c = GetParam();
    QTemporaryDir dir;
    // Five full blocks and a tail of 12345 bytes, hence the six progress calls expected below.
    const QByteArray data = randomBytes(5 * engineBlockSize + 12345, 11);
    const QString path = writeFile(dir.path() + "/big.tolv", data);
    FaultFileSystem fs;
    if (c.fault)
        fs.add(*c.fault);
    AlignedBuffer buffer;
    qint64 blocksSeen = 0;
    const auto read = Publisher::readBack(fs, path, buffer.data(), QString(), HashKind::xxh64,
                                          [&](qint64) { ++blocksSeen; }, {});
    EXPECT_EQ(read.end, c.end);
    if (c.end == Publisher::ReadBack::End::complete) {
        EXPECT_EQ(blocksSeen, 6);
        // Corruption does not stop the read: the corrupt row must also end complete with six
        // blocks, and only its hash gives it away.
        EXPECT_EQ(read.xxh == XXH64::of(data.constData(), size_t(data.size())), c.matches);
    }
}

// Offsets count from zero: 3 * engineBlockSize is the start of the fourth block, and 5 *
// engineBlockSize that of the short tail.
INSTANTIATE_TEST_SUITE_P(
    Rows, LargeReadBackTest,
    ::testing::Values(LargeReadBack{"clean", std::nullopt, Publisher::ReadBack::End::complete, true},
                      LargeReadBack{"corruptFourthBlock",
                                    FaultFileSystem::Fault{Op::read, "big.tolv", FaultFileSystem::Kind::corrupt, 0,
                                                           3 * engineBlockSize, 1, 1},
                                    Publisher::ReadBack::End::complete, false},
                      LargeReadBack{"errorInLastBlock",
                                    FaultFileSystem::Fault{Op::read, "big.tolv", FaultFileSystem::Kind::error, EIO,
                                                           5 * engineBlockSize},
                                    Publisher::ReadBack::End::readError, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Large copies are read ahead too, a few at a time, and the verification
// hears how far the one it waits for has come.
class SlowLargeReads : public FaultFileSystem {
public:
    // Tracks the open descriptors of files whose name starts with L and keeps the highest number
    // held at one time. A failed open is not counted.
    int openRead(const QString& path, bool direct) override
    {
        const int fd = FaultFileSystem::openRead(path, direct);
        if (fd >= 0 && path.contains("/L")) {
            std::lock_guard lock(mutex_);
            large_.insert(fd);
            most_ = std::max(most_, int(large_.size()));
        }
        return fd;
    }
    int close(int fd) override
    {
        {
            // Forgotten before the real close: once closed, the number can be reused by another
            // thread's open, and a late erase would drop that new entry.
            std::lock_guard lock(mutex_);
            large_.erase(fd);
        }
        return FaultFileSystem::close(fd);
    }
    qint64 read(int fd, void* buffer, qint64 count) override
    {
        slowDown(fd);
        return FaultFileSystem::read(fd, buffer, count);
    }
    qint64 readAt(int fd, void* buffer, qint64 count, qint64 offset) override
    {
        slowDown(fd);
        return FaultFileSystem::readAt(fd, buffer, count, offset);
    }
    int mostAtOnce()
    {
        std::lock_guard lock(mutex_);
        return most_;
    }

private:
    void slowDown(int fd)
    {
        bool large;
        {
            // The lock covers only the lookup. Sleeping under it would make the delayed reads take
            // turns and hold up opens and closes as well.
            std::lock_guard lock(mutex_);
            large = large_.contains(fd);
        }
        if (large)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::mutex mutex_;
    std::set<int> large_;
    int most_ = 0;
};

TEST(VerifyReadAheadTest, LargeCopiesAreReadAFewAtATimeWithProgressWhileWaiting)
{
    QTemporaryDir dir;
    SlowLargeReads fs;
    std::vector<QByteArray> contents;
    std::vector<std::optional<VerifyReadAhead::Item>> items;
    for (int i = 0; i < 6; ++i) {
        // Entries 0, 2 and 4 are large, one more than the two allowed at once, so the limit is
        // really put to the test.
        const bool large = i % 2 == 0;
        contents.push_back(randomBytes(large ? 3 * engineBlockSize + 5 : 5000, unsigned(i + 1)));
        const QString path = writeFile(dir.path() + (large ? "/L" : "/s") + QString::number(i) + ".tolv", contents.back());
        items.push_back(VerifyReadAhead::Item{path, QString(), {}, qint64(contents.back().size())});
    }
    VerifyReadAhead::Limits limits{6, 8, engineBlockSize, 2};
    VerifyReadAhead ahead(fs, HashKind::xxh64, std::move(items), limits, {});
    for (size_t i = 0; i < contents.size(); ++i) {
        std::vector<qint64> heard;
        // Progress is polled every 5 ms while each read of a large copy is held for at least 20
        // ms, so the wait for the first one must hear something. Later copies may be finished
        // before they are asked for, and silence is fine there.
        const auto read = ahead.take(i, [&](qint64 n) { heard.push_back(n); }, std::chrono::milliseconds(5));
        ASSERT_TRUE(read) << i;
        EXPECT_EQ(read->end, Publisher::ReadBack::End::complete);
        EXPECT_EQ(read->xxh, XXH64::of(contents[i].constData(), size_t(contents[i].size()))) << i;
        EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
        for (qint64 n : heard)
            EXPECT_LE(n, qint64(contents[i].size()));
        if (i == 0) {
            EXPECT_FALSE(heard.empty()); // the first large copy takes a while
        }
    }
    // Equality checks both sides: never more than two large copies open together, and not merely
    // one after another.
    EXPECT_EQ(fs.mostAtOnce(), 2);
}
