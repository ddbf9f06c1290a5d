/*
 * Checks that SpotCheck's block-by-block XXH64 of a file equals the one-shot hash of the same
 * bytes. Each test writes a temporary file, hashes it with a chosen block size and a KeepGoing
 * callback, and compares the result. Stopping, a missing file and a zero block size must all give
 * no digest.
 */
#include "rewrap/SpotCheck.h"

#include "foundation/XXH64.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace tolvane;

namespace {

QByteArray noise(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Seeded with the size, so a given size yields the same bytes on every run.
    std::mt19937_64 random(size);
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

const SpotCheck::KeepGoing always = [] { return true; };

} // namespace

TEST(SpotCheck, WholeFileDigestEqualsOneShotHashAtBlockEdges)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const qint64 block = SpotCheck::textBlockSize;
    // Covers an empty file, a partial block, an exact block, one byte over, and two blocks with a
    // remainder.
    for (const qint64 size : {qint64(0), qint64(1), qint64(4095), block, block + 1, 2 * block + 4097}) {
        const QByteArray bytes = noise(size);
        const QString path = writeFile(dir, QStringLiteral("f%1.bin").arg(size), bytes);
        const std::uint64_t expected = XXH64::of(bytes.constData(), std::size_t(bytes.size()));
        EXPECT_EQ(SpotCheck::xxh64(path, block, always), expected) << size;
        // A block size that is no whole number of sectors hashes the same bytes.
        EXPECT_EQ(SpotCheck::xxh64(path, 1000, always), expected) << size;
        const auto text = SpotCheck::hashText(path, always);
        ASSERT_TRUE(text) << size;
        // Sixteen hex digits, padded with leading zeros.
        EXPECT_EQ(*text, QStringLiteral("%1").arg(expected, 16, 16, QLatin1Char('0'))) << size;
    }
}

TEST(SpotCheck, EmptyFileGivesThePublishedEmptyDigest)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("empty"), {});
    EXPECT_EQ(SpotCheck::hashText(path, always), QStringLiteral("ef46db3751d8e999"));
}

TEST(SpotCheck, StopAndMissingFileGiveNone)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("clip.mov"), noise(3 * 4096 + 7));
    int asked = 0;
    EXPECT_FALSE(SpotCheck::xxh64(path, 4096, [&] { return ++asked, false; }));
    EXPECT_EQ(asked, 1);

    // A stop after two blocks: asked once per block, never a partial digest.
    asked = 0;
    // The file needs four blocks of 4096 bytes, so refusing at the third question stops it midway.
    EXPECT_FALSE(SpotCheck::xxh64(path, 4096, [&] { return ++asked <= 2; }));
    EXPECT_EQ(asked, 3);

    EXPECT_FALSE(SpotCheck::hashText(dir.filePath(QStringLiteral("gone.mov")), always));
    EXPECT_FALSE(SpotCheck::xxh64(path, 0, always));
}
