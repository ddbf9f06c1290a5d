/*
 * Checks CardReadBench::measure first on the fake's clock, where bytes, seconds and speed can be
 * worked out beforehand, then on real files. card() puts files of given sizes into the fake,
 * bench() measures them through it, and print() hashes the same byte pattern to get the
 * fingerprint of a file read to its end. The live tests do without the fake: one checks the print
 * of a real file, the other counts the sectors a loop device served.
 */
#include "devices/CardReadBench.h"
#include "devices/MeasureIO.h"
#include "foundation/XXH64.h"

#include "DevicesTestSupport.h"
#include "FakeMeasureIO.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace tolvane;
using tolvane::testing::FakeMeasureIO;
using tolvane::testing::say;
using tolvane::testing::ScratchVolume;

namespace {

constexpr qint64 MiB = 1LL << 20;

// The fake's content depends on nothing but the offset, so two files of one size have the same
// print.
QString print(qint64 size)
{
    return XXH64::hex(XXH64::of(FakeMeasureIO::cardBytes(0, size).constData(), size_t(size)));
}

// Numbering starts at C0001.MP4 on every call, so a second call on the same fake would replace the
// sizes set by the first.
QStringList card(FakeMeasureIO& io, std::initializer_list<qint64> sizes)
{
    QStringList files;
    int n = 1;
    for (qint64 size : sizes) {
        const QString path = QStringLiteral("/media/u/CARD/C%1.MP4").arg(n++, 4, 10, QLatin1Char('0'));
        io.cardFiles[path] = size;
        files << path;
    }
    return files;
}

std::optional<CardReadBench::Reading> bench(FakeMeasureIO& io, const QStringList& files, qint64 limit, double budget, bool prints,
                                            std::function<bool()> keepGoing = {}, std::function<void(qint64)> progress = {})
{
    return CardReadBench::measure(files, limit, budget, prints, keepGoing, progress, io);
}

TEST(CardReadBench, NothingToRead)
{
    FakeMeasureIO io;
    EXPECT_FALSE(bench(io, {}, 256 * MiB, 6, true));
    const QStringList small = card(io, {4 * MiB, 6 * MiB});
    EXPECT_FALSE(bench(io, small, 256 * MiB, 0, true)) << "10 MiB is under the 16 MiB floor";
    EXPECT_FALSE(bench(io, {QStringLiteral("/media/u/CARD/GONE.MP4")}, 256 * MiB, 6, true));
}

TEST(CardReadBench, OnePassUpToTheLimit)
{
    FakeMeasureIO io;
    // The third file is not reached: 20 + 8 + 8 makes 36 MiB, still under 40, and the next block
    // makes 44, which takes 0.461 s at 100e6 bytes a second.
    const QStringList files = card(io, {20 * MiB, 30 * MiB, 50 * MiB});
    const auto r = bench(io, files, 40 * MiB, 0, true);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->sustained);
    // Whole blocks are read: the limit is passed by the end of the block
    // that reached it (20 MiB, then 24 of the second file).
    EXPECT_EQ(r->bytes, 44 * MiB);
    EXPECT_NEAR(r->mbs, 100.0, 1e-6);
    EXPECT_NEAR(r->seconds, 44.0 * MiB / 100e6, 1e-6);
    // Only the file read to its end has a print; the one cut short has none.
    EXPECT_EQ(r->fingerprints, (std::map<QString, QString>{{files[0], print(20 * MiB)}}));
}

TEST(CardReadBench, RoundAndRoundOnATimeBudget)
{
    FakeMeasureIO io;
    io.readBytesPerSecond = 50e6;
    // One pass is 100 MiB, 2.1 s at this speed, so 6 s take nearly three passes, about 286 MiB.
    // That is more than the 256 MiB limit, which therefore does not end a run with a time budget.
    // A block of 8 MiB takes 0.168 s, within the 0.2 s of overrun allowed below.
    const QStringList files = card(io, {30 * MiB, 40 * MiB, 30 * MiB});
    const auto r = bench(io, files, 256 * MiB, 6.0, true);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->sustained);
    EXPECT_GE(r->seconds, 6.0);
    EXPECT_LT(r->seconds, 6.2);
    EXPECT_GT(r->bytes, 2 * 100 * MiB) << "the files were read again and again";
    EXPECT_NEAR(r->mbs, 50.0, 0.01);
    // Each file one print, from the first pass.
    EXPECT_EQ(r->fingerprints, (std::map<QString, QString>{{files[0], print(30 * MiB)}, {files[1], print(40 * MiB)}, {files[2], print(30 * MiB)}}));

    const auto noPrints = bench(io, files, 256 * MiB, 6.0, false);
    ASSERT_TRUE(noPrints);
    EXPECT_TRUE(noPrints->fingerprints.empty());
}

TEST(CardReadBench, UnreadableFilesArePassedOver)
{
    FakeMeasureIO io;
    QStringList files = card(io, {20 * MiB, 20 * MiB});
    files.insert(1, QStringLiteral("/media/u/CARD/LOCKED.MP4")); // cannot be opened
    // After the insert the second real file is files[2]. Its read from 0 passes, the one starting
    // at 8 MiB fails, and what was read before the failure still counts: 20 + 8 = 28.
    io.readErrorAt[files[2]] = 8 * MiB;                          // fails part way
    const auto r = bench(io, files, 256 * MiB, 0, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bytes, 28 * MiB);
    EXPECT_EQ(r->fingerprints, (std::map<QString, QString>{{files[0], print(20 * MiB)}}));
}

TEST(CardReadBench, StoppedBenchGivesNothing)
{
    FakeMeasureIO io;
    const QStringList files = card(io, {200 * MiB});
    int asked = 0;
    // The callback says yes 19 times and no at the 20th. A count of exactly 20 shows that it is
    // not asked again after the no.
    EXPECT_FALSE(bench(io, files, 256 * MiB, 6.0, true, [&asked] { return ++asked < 20; }));
    EXPECT_EQ(asked, 20);
    EXPECT_GT(io.clock.count(), 0) << "much was read before the stop";
}

TEST(CardReadBench, PlausibilityGates)
{
    // Both bounds are exclusive: 1 MB/s and 50000 MB/s are refused, 1.001 and 49000 kept. The file
    // is 16 MiB, so the kept rows also show that the size floor itself is enough.
    const std::pair<double, bool> speeds[] = {{1e6, false}, {1.001e6, true}, {49000e6, true}, {50000e6, false}, {90000e6, false}};
    for (const auto& [bytesPerSecond, kept] : speeds) {
        FakeMeasureIO io;
        io.readBytesPerSecond = bytesPerSecond;
        const QStringList files = card(io, {16 * MiB});
        const auto r = bench(io, files, 256 * MiB, 0, false);
        EXPECT_EQ(bool(r), kept) << bytesPerSecond / 1e6 << " MB/s";
    }
}

TEST(CardReadBench, ProgressIsTheAverageSinceTheStart)
{
    FakeMeasureIO io;
    const QStringList files = card(io, {100 * MiB});
    std::vector<qint64> reports;
    const auto r = bench(io, files, 256 * MiB, 3.0, false, {}, [&reports](qint64 v) { reports.push_back(v); });
    ASSERT_TRUE(r);
    // Reports are at least 0.25 s apart on average: a run of 3 s allows 12 and must give at least
    // 10. At a constant speed the average stays at 100 throughout.
    EXPECT_LE(double(reports.size()), r->seconds / 0.25);
    EXPECT_GE(double(reports.size()), r->seconds / 0.25 - 2);
    for (qint64 v : reports)
        EXPECT_EQ(v, 100);
}

TEST(CardFit, Fits)
{
    // The second number must be strictly below the first less the third: 100 - 10 = 90 refuses 90
    // and takes 89.9. A zero in first or second place is refused even where the subtraction would
    // pass, as in 0 + 10 against -1, or 100 against 0.
    EXPECT_FALSE(CardFit::fits(100, 90, 10));
    EXPECT_TRUE(CardFit::fits(100, 89.9, 10));
    EXPECT_FALSE(CardFit::fits(0, 1, 0));
    EXPECT_FALSE(CardFit::fits(0, -1, -10));
    EXPECT_FALSE(CardFit::fits(100, 0, 0));
}

TEST(CardReadBenchLive, ReadsAFileWithItsPrint)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("A001C001.MOV"));
    // The extra 123 bytes leave a last read that is no multiple of a sector; they must still be
    // counted and hashed.
    QByteArray bytes(24 * MiB + 123, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7) % 253);
    ASSERT_TRUE(tolvane::fixtures::writeFile(path, bytes));
    const auto r = CardReadBench::measure({path}, 256 * MiB, 0, true, {}, {});
    ASSERT_TRUE(r);
    say(QStringLiteral("bench of a 24 MiB file here: %1 MB/s").arg(r->mbs, 0, 'f', 1));
    EXPECT_EQ(r->bytes, bytes.size());
    EXPECT_EQ(r->fingerprints.at(path), XXH64::hex(XXH64::of(bytes.constData(), size_t(bytes.size()))));
}

// Sectors read from a block device so far (/sys/block/<dev>/stat, field 3).
qint64 sectorsRead(const QString& device)
{
    QFile stat(QStringLiteral("/sys/block/%1/stat").arg(device));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    return fields.size() > 2 ? fields[2].toLongLong() : -1;
}

// A warm file, every page of it in memory, is still read from the card: the
// loop device under it counts the reads. With O_DIRECT, and with the
// fallback for file systems that refuse it.
TEST(CardReadBenchLive, AWarmFileIsReadFromTheDevice)
{
    QTemporaryDir dir;
    ScratchVolume cardVolume;
    const QString point = dir.filePath(QStringLiteral("CARD"));
    if (!cardVolume.create(96 * MiB) || !cardVolume.mount(point))
        GTEST_SKIP() << "needs root, mkfs.ext4 and a loop device";
    const QString device = cardVolume.deviceName();
    ASSERT_FALSE(device.isEmpty());
    const QString clip = point + QStringLiteral("/C0001.MP4");
    ASSERT_TRUE(tolvane::fixtures::writeFile(clip, QByteArray(40 * MiB, 'v')));
    // Dirty pages cannot be dropped from the page cache, so fsync comes before the reads that fill
    // it. The file is warmed again in each round, since the round before may have emptied the
    // cache.
    const auto warm = [&clip] {
        const int fd = ::open(QFile::encodeName(clip).constData(), O_RDONLY | O_CLOEXEC);
        ::fsync(fd);
        QByteArray buffer(MiB, '\0');
        while (::read(fd, buffer.data(), size_t(buffer.size())) > 0) {
        }
        ::close(fd);
    };

    for (const bool direct : {true, false}) {
        warm();
        PosixMeasureIO io(PosixMeasureIO::Options{direct});
        const qint64 before = sectorsRead(device);
        const auto r = CardReadBench::measure({clip}, 32 * MiB, 0, false, {}, {}, io);
        const qint64 after = sectorsRead(device);
        ASSERT_TRUE(r);
        say(QStringLiteral("warm file, %1: %2 MB/s, %3 MiB read from %4")
                .arg(direct ? QStringLiteral("O_DIRECT") : QStringLiteral("cache dropped"))
                .arg(r->mbs, 0, 'f', 1)
                .arg((after - before) * 512 / MiB)
                .arg(device));
        EXPECT_EQ(r->bytes, 32 * MiB);
        // The counter is in units of 512 bytes, so 32 MiB is 65,536 sectors. More is accepted, as
        // read-ahead and file system metadata count too.
        EXPECT_GE((after - before) * 512, 32 * MiB) << (direct ? "O_DIRECT" : "fallback");
    }
}

} // namespace
