/*
 * Checks the hashers against the command-line tools xxhsum, md5sum and sha256sum, which must be
 * installed for these tests to pass. Seeded random bytes are written to a temporary file for the
 * tool and fed in uneven pieces to the streaming hashers, and the two digests are compared as
 * text. Further tests cover reading a digest midway through a stream, the text form of a digest,
 * the stored setting that picks an algorithm, and which recorded hashes are accepted. Fixed seeds
 * make a failure repeatable.
 */
#include "foundation/HashKind.h"
#include "foundation/UserDefaults.h"
#include "foundation/XXH64.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// Equal size and seed give equal bytes. The generator fills whole 32-bit words and the loop writes
// the remaining 0 to 3 bytes: for size 33, eight words cover 32 bytes and the loop writes the last
// one. Both parts are needed because the array starts uninitialized.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    rng.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    for (qsizetype i = size / 4 * 4; i < size; ++i)
        bytes[i] = char(rng.generate());
    return bytes;
}

// The first word a command-line hasher prints for a file.
QString oracle(const QString& program, const QStringList& args, const QString& path)
{
    // A tool that is absent, fails or runs past ten minutes yields a marker text instead of a
    // digest. It can equal no hex digest, so the caller's comparison fails and names the program.
    QProcess p;
    p.start(program, args + QStringList{path});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(program);
    // The tools print the digest, then spaces and the file name; the part before the first space
    // is the digest.
    return QString::fromLatin1(p.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0).trimmed();
}

// All three digests are kept as hex text, the form the tools print.
struct Digests {
    QString xxh, md5, sha;
};

// Feeds the bytes in random block sizes, as the copy engine's reads would.
Digests hashInRandomSplits(const QByteArray& bytes, quint32 seed)
{
    XXH64::Streaming xxh;
    auto md5 = DeliveryHasher::make(HashKind::md5);
    auto sha = DeliveryHasher::make(HashKind::sha256);
    QRandomGenerator rng(seed);
    qsizetype at = 0;
    while (at < bytes.size()) {
        // About one step in four may reach 3 MiB and the rest stay within 97 bytes. Small steps
        // start and stop inside the 32-byte stripes of XXH64 and the 64-byte blocks of MD5 and
        // SHA-256, while large ones span many blocks in one call.
        const qsizetype maxStep = rng.bounded(4) == 0 ? 3 * 1024 * 1024 : 97;
        // bounded(n) gives 0 to n - 1, so adding 1 keeps the step at 1 or more and the loop always
        // ends; min stops the last step at the end of the data.
        const qsizetype step = std::min<qsizetype>(bytes.size() - at, rng.bounded(qint64(maxStep)) + 1);
        xxh.update(bytes.constData() + at, step);
        md5->update(bytes.constData() + at, step);
        sha->update(bytes.constData() + at, step);
        at += step;
    }
    return {XXH64::hex(xxh.digest()), md5->finalize(), sha->finalize()};
}

} // namespace

TEST(Hashes, DigestsEqualTheCommandLineToolsForEveryBoundarySize)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The sizes sit one below, at and one above 32, 64 and 8 MiB, where an off-by-one in block
    // handling would show.
    const qsizetype sizes[] = {0, 1, 31, 32, 33, 63, 64, 65, 8 * 1024 * 1024 - 1, 8 * 1024 * 1024, 8 * 1024 * 1024 + 1};
    quint32 seed = 1;
    for (const qsizetype size : sizes) {
        SCOPED_TRACE(size);
        // The seed moves on with each size, and the split seed comes from the moved value: the
        // first size uses data seed 1 and split seed 2 * 7 = 14.
        const QByteArray bytes = randomBytes(size, seed++);
        const QString path = dir.filePath(QStringLiteral("f%1").arg(size));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closing flushes the buffered bytes; the tools run as other processes and would otherwise
        // read a short file.
        f.close();

        const Digests ours = hashInRandomSplits(bytes, seed * 7);
        EXPECT_EQ(ours.xxh, oracle("xxhsum", {"-H64"}, path));
        EXPECT_EQ(ours.md5, oracle("md5sum", {}, path));
        EXPECT_EQ(ours.sha, oracle("sha256sum", {}, path));
        EXPECT_EQ(ours.xxh.size(), 16);
        // The one-shot function must agree with the streaming one, whatever the splits were.
        EXPECT_EQ(XXH64::hex(XXH64::of(bytes.constData(), size_t(size))), ours.xxh);
    }
}

TEST(Hashes, LargeFileFedInRandomBlocksMatchesTheTools)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 300,000,000 is a multiple of 64, so the extra 17 bytes leave an unfinished block at the end
    // for all three algorithms.
    const qsizetype size = 300LL * 1000 * 1000 + 17;
    const QByteArray bytes = randomBytes(size, 4242);
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();

    const Digests ours = hashInRandomSplits(bytes, 99);
    EXPECT_EQ(ours.xxh, oracle("xxhsum", {"-H64"}, path));
    EXPECT_EQ(ours.md5, oracle("md5sum", {}, path));
    EXPECT_EQ(ours.sha, oracle("sha256sum", {}, path));
}

TEST(Hashes, DigestLeavesTheStreamUsable)
{
    const QByteArray all = randomBytes(1000, 5);
    XXH64::Streaming xxh;
    auto sha = DeliveryHasher::make(HashKind::sha256);
    xxh.update(all.constData(), 400);
    sha->update(all.constData(), 400);
    // 400 bytes are 12 stripes of 32 plus 16 bytes still buffered, so the digest is taken with a
    // partial stripe pending and must not use it up.
    const auto first = xxh.digest();
    EXPECT_EQ(xxh.digest(), first);
    EXPECT_EQ(sha->finalize(), sha->finalize());
    EXPECT_EQ(first, XXH64::of(all.constData(), 400));

    xxh.update(all.constData(), 0); // a zero count changes nothing
    EXPECT_EQ(xxh.digest(), first);
    EXPECT_EQ(xxh.totalLength(), 400u);

    xxh.update(all.constData() + 400, 600);
    // The hasher was finalized twice above and still has to accept data; one that closed its state
    // on finalize would not match the whole digest below.
    sha->update(all.constData() + 400, 600);
    EXPECT_EQ(xxh.digest(), XXH64::of(all.constData(), 1000));
    auto whole = DeliveryHasher::make(HashKind::sha256);
    whole->update(all.constData(), 1000);
    EXPECT_EQ(sha->finalize(), whole->finalize());
}

TEST(Hashes, KnownValuesAndTextForm)
{
    EXPECT_EQ(XXH64::hex(XXH64::of("", 0)), QStringLiteral("ef46db3751d8e999"));
    // Three hex digits are padded to 16, which keeps leading zeros and a fixed width for text
    // comparison.
    EXPECT_EQ(XXH64::hex(0x123), QStringLiteral("0000000000000123"));
    // There is no DeliveryHasher for xxh64, so a caller must handle that kind, or a null result,
    // before using the pointer.
    EXPECT_EQ(DeliveryHasher::make(HashKind::xxh64), nullptr);
    EXPECT_EQ(DeliveryHasher::make(HashKind::md5)->finalize(), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
}

TEST(HashKinds, RawWordsAndTheSetting)
{
    EXPECT_EQ(HashKinds::fromRaw("sha256"), HashKind::sha256);
    EXPECT_EQ(HashKinds::fromRaw("MD5"), std::nullopt);
    EXPECT_EQ(HashKinds::label(HashKind::sha256), QStringLiteral("SHA-256"));

    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.json"));
    EXPECT_EQ(HashKinds::chosen(defaults), HashKind::xxh64); // missing key
    const struct {
        const char* stored;
        HashKind expected;
    } rows[] = {{"md5", HashKind::md5}, {"sha256", HashKind::sha256}, {"MD5", HashKind::xxh64},
                {"", HashKind::xxh64},  {"xxh64", HashKind::xxh64},   {"blake3", HashKind::xxh64}};
    // The rows write the same key in turn. "MD5" comes right after "sha256" and must give xxh64,
    // which shows that an unknown word falls back to the default and not to the previous choice.
    // Matching is case-sensitive.
    for (const auto& row : rows) {
        defaults.set("verify.algorithm", QString::fromLatin1(row.stored));
        EXPECT_EQ(HashKinds::chosen(defaults), row.expected) << row.stored;
    }
}

// An absent algorithm and version are accepted, but a value that is present must match exactly:
// version 2 is refused, and so is "XXH64" in capitals even with no version.
TEST(SpineHash, AcceptsOnlyVersionOneOfXxh64)
{
    const struct {
        std::optional<QString> algorithm;
        std::optional<qint64> version;
        bool expected;
    } rows[] = {
        {std::nullopt, std::nullopt, true}, {QStringLiteral("xxh64"), 1, true}, {QString(), 1, true},
        {QStringLiteral("xxh64"), 2, false}, {QStringLiteral("XXH64"), std::nullopt, false},
        {QStringLiteral("md5"), 1, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SpineHash::accepts(row.algorithm, row.version), row.expected)
            << row.algorithm.value_or("<none>").toStdString();
}
