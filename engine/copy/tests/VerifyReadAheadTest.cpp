#include "FaultFileSystem.h"

#include "copy/DeviceIO.h"
#include "copy/VerifyReadAhead.h"
#include "foundation/XXH64.h"

#include <random>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace tolvane;
using tolvane::testing::FaultFileSystem;
using Op = FaultFileSystem::Op;

namespace {

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

QByteArray randomBytes(qint64 size, unsigned seed)
{
    QByteArray data(size, Qt::Uninitialized);
    std::mt19937 gen(seed);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char(gen() & 0xFF);
    return data;
}

std::shared_future<FileFlush::Outcome> flushOutcome(bool ok)
{
    std::promise<FileFlush::Outcome> p;
    p.set_value({ok, true});
    return p.get_future().share();
}

} // namespace

TEST(VerifyReadAheadTest, ReadsEachCoveredCopyAfterItsFlushAndNeverOneWhoseFlushFailed)
{
    QTemporaryDir dir;
    FaultFileSystem fs;
    const QByteArray good(300000, 'g');
    const QString a = writeFile(dir.path() + "/a.tolv", good);
    const QString b = writeFile(dir.path() + "/b.tolv", "b");
    const QString c = writeFile(dir.path() + "/c-unflushed.tolv", "c");
    const QString d = writeFile(dir.path() + "/d-failing.tolv", QByteArray(5000, 'd'));
    fs.add({FaultFileSystem::Op::read, "d-failing", FaultFileSystem::Kind::error, EIO});

    std::vector<std::optional<VerifyReadAhead::Item>> items(6);
    items[0] = VerifyReadAhead::Item{a, QString(), {}};
    // items[1] left to the verification itself (b).
    items[2] = VerifyReadAhead::Item{c, QString(), flushOutcome(false)};
    items[3] = VerifyReadAhead::Item{d, QString(), flushOutcome(true)};
    items[4] = VerifyReadAhead::Item{dir.path() + "/gone.tolv", QString(), {}};
    items[5] = VerifyReadAhead::Item{a, QString(), flushOutcome(true)};

    VerifyReadAhead ahead(fs, HashKind::xxh64, std::move(items), 3, 2, {});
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
    EXPECT_EQ(again->xxh, first->xxh);
    // Reading ahead removes nothing: that stays the verification's call.
    EXPECT_TRUE(QFile::exists(d));
}

TEST(VerifyReadAheadTest, AStopBeforeTheReadLeavesTheDecisionToTheVerification)
{
    QTemporaryDir dir;
    FaultFileSystem fs;
    const QString a = writeFile(dir.path() + "/a.tolv", "abc");
    std::vector<std::optional<VerifyReadAhead::Item>> items(3, VerifyReadAhead::Item{a, QString(), {}});
    VerifyReadAhead ahead(fs, HashKind::xxh64, std::move(items), 2, 8, [] { return true; });
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(ahead.take(i).has_value());
    EXPECT_EQ(fs.opens("a.tolv"), 0);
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
    for (qint64 size : {qint64(0), qint64(1), qint64(4096), qint64(150001), qint64(3 * 4096 + 11)}) {
        const QString path = dir.path() + QStringLiteral("/c%1.tolv").arg(size);
        const QByteArray data = randomBytes(size, unsigned(size + 1));
        writeFile(path, data);
        DeviceReader reader(fs);
        ASSERT_EQ(reader.open(path), 0);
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
        EXPECT_LE(fs.largestRead(QStringLiteral("/c%1.tolv").arg(size)), std::max<qint64>(4096, (size + 4095) / 4096 * 4096))
            << size;
        EXPECT_EQ(fs.calls(Op::fullFlush), 0) << size;
    }
}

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
