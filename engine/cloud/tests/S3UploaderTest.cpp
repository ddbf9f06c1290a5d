/*
 * Runs S3Uploader::upload on real files in a temporary folder, with a FakeStore as the transport,
 * and checks the returned record or error against what the store saw. The Uploader fixture
 * replaces waiting and randomness with recorded, fixed values, so retry times can be compared
 * exactly. A test first sets switches on the store and the options, then calls write() and run(),
 * and last reads the store's counters, the progress calls and sometimes the journal. The plain
 * TEST cases below need no store: they check the arithmetic of backoff, checksums and part
 * planning.
 */
#include "cloud/S3Digest.h"
#include "cloud/S3Uploader.h"
#include "foundation/SupportFolder.h"
#include "foundation/TPLog.h"

#include "FakeStore.h"
#include "QtPrint.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace tolvane;

namespace {

constexpr qint64 MiB = 1 << 20;

// The journal test searches for both of these strings. Change them there too, or its check that no
// key is logged would pass without testing anything.
const S3Credentials keys{QStringLiteral("AKIDUPLOADER"), QStringLiteral("uploader-secret-value"), std::nullopt};
const S3Config config{QUrl(QStringLiteral("https://store.example")), QStringLiteral("r"), QStringLiteral("media"), true,
                      QStringLiteral("s3")};

// Fills the buffer from a xorshift generator with a fixed seed, so each call gives the same bytes
// and a shorter pattern is a prefix of a longer one. Parts of one file therefore differ from each
// other, which lets a swapped or repeated part show up in the comparison of whole objects.
QByteArray pattern(qint64 size)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    // The seed must not be zero: xorshift maps zero to zero, and every byte would then be the
    // same.
    quint32 x = 2463534242u;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

// Fixture that gives each test its own folder, store and options. The callbacks in options capture
// this, which is sound because options belongs to the same object.
class Uploader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs without its folder.
        ASSERT_TRUE(dir.isValid());
        // Set before any upload, so that the journal read back by some tests lies inside this
        // test's folder.
        SupportFolder::setPath(dir.filePath(QStringLiteral("support")));
        store = std::make_shared<FakeStore>();
        options.transport = store;
        options.partSize = 8 * MiB;
        // Notes the requested delay and returns at once, so retries cost no time. Tests that need
        // a failing wait replace this callback.
        options.sleep = [this](double seconds, std::stop_token) -> Result<void> {
            sleeps.push_back(seconds);
            return {};
        };
        // A fixed jitter makes the delays exact: the first is 1 + 0.25 s, the second 2 + 0.25 s.
        options.jitter = [] { return 0.25; };
        options.progress = [this](qint64 done, qint64 total) { progress.emplace_back(done, total); };
    }
    // The path is a static setting that outlives the fixture. Without this reset it would still
    // name the temporary folder after dir has removed it.
    void TearDown() override { SupportFolder::setPath({}); }

    // Uses the same file name each time and truncates, so a second call in a test replaces the
    // first source. The file is flushed and closed when f goes out of scope, before the caller can
    // start the upload.
    QString write(const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("clip.mov"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }

    // Reads options at the time of the call, so a test must make its changes first. The object key
    // contains a space and a slash, and the store files it under /media/day 1/clip.mov.
    auto run(const QString& path) { return S3Uploader::upload(path, QStringLiteral("day 1/clip.mov"), config, keys, options); }

    QTemporaryDir dir;
    std::shared_ptr<FakeStore> store;
    S3UploadOptions options;
    std::vector<double> sleeps;
    // Pairs of bytes done and bytes in total, in the order reported.
    std::vector<std::pair<qint64, qint64>> progress;
};

} // namespace

// The planner returns no parts for a size of 0, yet the upload still sends one PUT, counts it as
// one part and reports progress once, as 0 of 0.
TEST_F(Uploader, EmptyFileGoesAsOneEmptyPut)
{
    const auto record = run(write({}));
    ASSERT_TRUE(record) << record.error().description().toStdString();
    EXPECT_EQ(record->partsCount, 1);
    EXPECT_EQ(record->size, 0);
    EXPECT_EQ(record->fullObjectChecksum, QStringLiteral("47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="));
    EXPECT_EQ(record->serviceConfirmedChecksum, record->fullObjectChecksum);
    EXPECT_EQ(progress, (std::vector<std::pair<qint64, qint64>>{{0, 0}}));
    EXPECT_EQ(store->count(QStringLiteral("PUT")), 1);
    EXPECT_TRUE(store->requests.at(0).body.isEmpty());
}

// Pins the boundary between the two ways of sending: a file of exactly the part size needs no
// multipart upload, one byte more does.
TEST_F(Uploader, ExactlyOnePartGoesAsOnePutAndOneByteMoreAsTwoParts)
{
    options.partSize = 0; // raised to 8 MiB
    const QByteArray exact = pattern(8 * MiB);
    auto record = run(write(exact));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->partsCount, 1);
    // In the S3 protocol a POST with the uploads query starts a multipart upload, so none may
    // appear here.
    EXPECT_EQ(store->count(QStringLiteral("POST"), QStringLiteral("uploads")), 0);

    const QByteArray more = pattern(8 * MiB + 1);
    // Only the request log and the progress list are cleared, so that the progress check below
    // sees the second run alone.
    store->requests.clear();
    progress.clear();
    record = run(write(more));
    ASSERT_TRUE(record) << record.error().description().toStdString();
    EXPECT_EQ(record->partsCount, 2);
    EXPECT_EQ(store->parts.at(2).size(), 1);
    EXPECT_EQ(store->objects.at(QStringLiteral("/media/day 1/clip.mov")), more);
    EXPECT_EQ(record->fullObjectChecksum, S3Digest::base64(S3Digest::sha256(more)));
    // The composite checksum is made from the digests of the parts, not from the file's bytes, so
    // it differs from fullObjectChecksum. The suffix gives the number of parts.
    EXPECT_EQ(record->expectedServiceChecksum,
              S3UploadPlanner::compositeChecksum({S3Digest::sha256(more.left(8 * MiB)), S3Digest::sha256(more.right(1))}));
    EXPECT_TRUE(record->expectedServiceChecksum.endsWith(QStringLiteral("-2")));
    // Progress is cumulative and moves once per finished part: 8 MiB, then the last byte.
    EXPECT_EQ(progress, (std::vector<std::pair<qint64, qint64>>{{8 * MiB, 8 * MiB + 1}, {8 * MiB + 1, 8 * MiB + 1}}));
    EXPECT_EQ(store->aborts, 0);
}

// 17 MiB makes parts of 8, 8 and 1 MiB. Part 1 succeeds, part 2 uses up its three attempts, and
// the upload is given up.
TEST_F(Uploader, APartThatAlwaysFailsIsRetriedWithBackoffThenAborted)
{
    store->failPart = 2;
    // Much longer than the 1000 bytes allowed per journal line below, so the test fails if the
    // body is logged whole.
    store->errorBody = "<Error>" + QByteArray(5000, 'Z') + "</Error>";
    options.maxAttempts = 3;
    const auto record = run(write(pattern(17 * MiB)));
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().kind, S3UploaderError::Kind::partFailed);
    EXPECT_EQ(record.error().partNumber, 2);
    EXPECT_EQ(record.error().attempts, 3);
    EXPECT_TRUE(record.error().lastError.startsWith(QStringLiteral("httpError(status: 500, body: \"<Error>ZZZ")));
    // Three attempts have two waits between them; there is none after the last failure.
    EXPECT_EQ(sleeps, (std::vector<double>{1.25, 2.25}));
    EXPECT_EQ(store->partFailures, 3);
    EXPECT_EQ(store->aborts, 1);
    // A multipart upload is completed by a POST that carries the uploadId, so zero means the
    // aborted upload was never completed as well.
    EXPECT_EQ(store->count(QStringLiteral("POST"), QStringLiteral("uploadId")), 0);

    // The journal tells what failed, with the server's body only in part and
    // never a key.
    TPLog::drain();
    QFile journal(TPLog::journalPath());
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const QByteArray text = journal.readAll();
    EXPECT_TRUE(text.contains("part 2 attempt 3 of 3 failed"));
    EXPECT_FALSE(text.contains("uploader-secret-value"));
    EXPECT_FALSE(text.contains("AKIDUPLOADER"));
    for (const QByteArray& line : text.split('\n'))
        EXPECT_LT(line.size(), 1000);
}

// One attempt is made even with no budget, as the single failure counted by the store shows. The
// error's attempts field still holds 0.
TEST_F(Uploader, ABudgetOfZeroMakesOneAttemptWithoutSleeping)
{
    store->failPart = 1;
    options.maxAttempts = 0;
    const auto record = run(write(pattern(9 * MiB)));
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().kind, S3UploaderError::Kind::partFailed);
    EXPECT_EQ(record.error().attempts, 0);
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(store->partFailures, 1);
}

TEST_F(Uploader, PartTagsAreCheckedAgainstTheirMD5WhenAsked)
{
    options.verifyPartETags = true;
    store->quoteUpperTags = true; // accepted: only case and quotes differ
    // The first answer for part 1 carries a wrong tag and the next a right one, so a single retry
    // with a single wait is enough for success.
    store->wrongTagPart = 1;
    store->wrongTagTimes = 1;
    const auto record = run(write(pattern(9 * MiB)));
    ASSERT_TRUE(record) << record.error().description().toStdString();
    EXPECT_EQ(store->tagFailures, 1);
    EXPECT_EQ(sleeps.size(), 1u);
    const auto failed = S3Uploader::etagMatches(QStringLiteral("\"0000\""), QStringLiteral("abcd"), true);
    EXPECT_FALSE(failed);
    // With the last argument false the tags are not compared, so even unrelated text matches.
    EXPECT_TRUE(S3Uploader::etagMatches(QStringLiteral("anything"), QStringLiteral("abcd"), false));
}

// The attributes request belongs to the same attempt as the PUT: when it fails, the object is sent
// again, and progress is reported for each of the two sends.
TEST_F(Uploader, AnAttributesFailureAfterASinglePutSendsTheObjectAgain)
{
    store->failAttributesTimes = 1;
    const auto record = run(write(pattern(1000)));
    ASSERT_TRUE(record);
    EXPECT_EQ(store->count(QStringLiteral("PUT")), 2);
    EXPECT_EQ(progress.size(), 2u);
}

TEST_F(Uploader, StoppingDuringARetryAbortsAndReportsCancellationEvenWhenTheAbortFails)
{
    std::stop_source stop;
    options.stop = stop.get_token();
    // Requests the stop from inside the wait and then fails, as an interrupted wait would.
    options.sleep = [&](double, std::stop_token) -> Result<void> {
        stop.request_stop();
        return fail(QStringLiteral("cancelled"));
    };
    store->failPart = 2;
    store->failAbort = true;
    const auto record = run(write(pattern(17 * MiB)));
    ASSERT_FALSE(record);
    // The failed abort must not hide the reason: the error stays cancelled, and the abort was
    // still tried once.
    EXPECT_EQ(record.error().kind, S3UploaderError::Kind::cancelled);
    EXPECT_EQ(store->aborts, 1);
}

// A wait that fails without a stop request has its own error kind and keeps the original error in
// sleepError. The multipart upload is still aborted.
TEST_F(Uploader, AFailingSleepEndsTheUploadWithItsError)
{
    options.sleep = [](double, std::stop_token) -> Result<void> { return fail(QStringLiteral("clock broke")); };
    store->failPart = 1;
    const auto record = run(write(pattern(9 * MiB)));
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().kind, S3UploaderError::Kind::sleepFailed);
    EXPECT_EQ(record.error().sleepError, (Error{QStringLiteral("clock broke"), 0}));
    EXPECT_EQ(store->aborts, 1);
}

// The plan of 8, 8 and 4 MiB is made from the original size. Cutting the file to 9 MiB leaves part
// 1 whole, but only 1 MiB from offset 8388608 for part 2.
TEST_F(Uploader, AFileThatShrinksMidwayEndsWithAShortReadAfterTheAbort)
{
    const QString path = write(pattern(20 * MiB));
    store->onPart = [&] {
        // Shrinks the file only while the store holds no part, that is during part 1.
        if (store->parts.size() == 0)
            QFile::resize(path, 9 * MiB);
    };
    const auto record = run(path);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().kind, S3UploaderError::Kind::sourceReadFailed);
    EXPECT_EQ(record.error().text, QStringLiteral("short read at part 2 offset 8388608"));
    EXPECT_EQ(store->aborts, 1);
}

// A store that reports another checksum holds other bytes: the delivery
// fails. One that reports none stored the object without vouching for it: a
// delivery of its own kind, worded as such, never a mismatch.
TEST_F(Uploader, WhatTheStoreReportsDecidesTheOutcome)
{
    struct Case {
        const char* name;
        FakeStore::Report report;
        qint64 size;
        std::optional<S3StoreConfirmation> confirmation; // none: the delivery fails as a mismatch
        // For a stored object these words end the last journal line. For a mismatch they begin the
        // error's description and follow the word failed in that line.
        const char* journalEnding;
    } cases[] = {
        {"confirmed put", FakeStore::Report::correct, 100, S3StoreConfirmation::confirmed,
         "stored, checksum confirmed by the store"},
        {"confirmed multipart", FakeStore::Report::correct, 9 * MiB, S3StoreConfirmation::confirmed,
         "stored, checksum confirmed by the store"},
        {"silent put", FakeStore::Report::none, 100, S3StoreConfirmation::notConfirmed,
         "stored, not confirmed by the store"},
        {"silent multipart", FakeStore::Report::none, 9 * MiB, S3StoreConfirmation::notConfirmed,
         "stored, not confirmed by the store"},
        {"empty put", FakeStore::Report::empty, 100, S3StoreConfirmation::notConfirmed,
         "stored, not confirmed by the store"},
        {"wrong put", FakeStore::Report::wrong, 100, std::nullopt, "the store reports checksum AAAA, not "},
        {"wrong multipart", FakeStore::Report::wrong, 9 * MiB, std::nullopt, "the store reports checksum AAAA, not "},
    };
    for (const Case& c : cases) {
        // Each case gets its own journal, so the last line read below cannot come from an earlier
        // case.
        SupportFolder::setPath(dir.filePath(QStringLiteral("support-") + QString::fromUtf8(c.name)));
        store->report = c.report;
        const auto record = run(write(pattern(c.size)));
        TPLog::drain();
        QFile journal(TPLog::journalPath());
        ASSERT_TRUE(journal.open(QIODevice::ReadOnly)) << c.name;
        // Trimming first removes the final newline; otherwise the last section would be empty.
        const QString lastLine = QString::fromUtf8(journal.readAll()).trimmed().section(u'\n', -1);
        if (c.confirmation) {
            ASSERT_TRUE(record) << c.name << ": " << record.error().description().toStdString();
            EXPECT_EQ(record->confirmation, *c.confirmation) << c.name;
            EXPECT_EQ(record->outcomeWords(), QString::fromUtf8(c.journalEnding)) << c.name;
            if (c.report == FakeStore::Report::none) {
                EXPECT_FALSE(record->serviceConfirmedChecksum) << c.name;
            }
            EXPECT_TRUE(lastLine.endsWith(QString::fromUtf8(c.journalEnding))) << lastLine.toStdString();
        } else {
            ASSERT_FALSE(record) << c.name;
            EXPECT_EQ(record.error().kind, S3UploaderError::Kind::checksumMismatch) << c.name;
            EXPECT_EQ(record.error().reportedChecksum, QStringLiteral("AAAA")) << c.name;
            // 9 MiB goes as two parts and expects a composite checksum ending in -2, while 100
            // bytes go as one PUT and expect a plain one.
            EXPECT_EQ(record.error().expectedChecksum.endsWith(QStringLiteral("-2")), c.size > 8 * MiB) << c.name;
            EXPECT_TRUE(record.error().description().startsWith(QString::fromUtf8(c.journalEnding))) << c.name;
            EXPECT_TRUE(lastLine.contains(QStringLiteral("failed · ") + QString::fromUtf8(c.journalEnding)))
                << lastLine.toStdString();
        }
    }
}

// A missing file fails at the stat. A folder gets past that and fails at the read. Both end before
// any request is sent.
TEST_F(Uploader, UnreadableSources)
{
    auto record = run(dir.filePath(QStringLiteral("missing.mov")));
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().text, QStringLiteral("cannot stat ") + dir.filePath(QStringLiteral("missing.mov")));
    record = run(dir.path());
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().text, QStringLiteral("cannot read ") + dir.path());
    EXPECT_TRUE(store->requests.empty());
}

TEST(S3UploaderMath, BackoffAndChecksumConfirmation)
{
    // The base doubles from 1 s and stops at 16 s, and the jitter added to it is held between 0
    // and 1: attempt 4 with jitter 2.0 gives 8 + 1, attempt 5 with jitter -1.0 gives 16 + 0.
    EXPECT_EQ(S3Uploader::backoffSeconds(1, 0.5), 1.5);
    EXPECT_EQ(S3Uploader::backoffSeconds(4, 2.0), 9.0);
    EXPECT_EQ(S3Uploader::backoffSeconds(5, -1.0), 16.0);
    EXPECT_EQ(S3Uploader::backoffSeconds(40, 0.0), 16.0);
    EXPECT_EQ(S3Uploader::md5Hex(""), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_TRUE(S3Uploader::checksumConfirms(QStringLiteral("abc="), QStringLiteral("abc=")));
    // A report without the part count confirms a composite with the same digest. If both carry a
    // count, the counts must agree, and a missing or empty report confirms nothing.
    EXPECT_TRUE(S3Uploader::checksumConfirms(QStringLiteral("abc="), QStringLiteral("abc=-3")));
    EXPECT_TRUE(S3Uploader::checksumConfirms(QStringLiteral("abc=-3"), QStringLiteral("abc=-3")));
    EXPECT_FALSE(S3Uploader::checksumConfirms(QStringLiteral("abc=-2"), QStringLiteral("abc=-3")));
    EXPECT_FALSE(S3Uploader::checksumConfirms(std::nullopt, QStringLiteral("abc=")));
    EXPECT_FALSE(S3Uploader::checksumConfirms(QString(), QStringLiteral("abc=")));
}

TEST(S3UploadPlanner, Plans)
{
    using P = std::vector<S3PlannedPart>;
    EXPECT_EQ(*S3UploadPlanner::plan(0, MiB), P{});
    EXPECT_EQ(*S3UploadPlanner::plan(-5, MiB), P{});
    // Each planned part is its number, counted from 1, then its offset and its length.
    EXPECT_EQ(*S3UploadPlanner::plan(1, 8 * MiB), (P{{1, 0, 1}}));
    EXPECT_EQ(*S3UploadPlanner::plan(20 * MiB, 8 * MiB), (P{{1, 0, 8 * MiB}, {2, 8 * MiB, 8 * MiB}, {3, 16 * MiB, 4 * MiB}}));
    EXPECT_EQ(*S3UploadPlanner::plan(16 * MiB, 8 * MiB), (P{{1, 0, 8 * MiB}, {2, 8 * MiB, 8 * MiB}}));
    // Sizes below 8 MiB are raised to it: 20 MiB gives 3 parts, where 5 MiB parts would have given
    // 4.
    for (qint64 asked : {5 * MiB, qint64(0), qint64(-1)})
        EXPECT_EQ(S3UploadPlanner::plan(20 * MiB, asked)->size(), 3u);
    // A size above the minimum is kept to the byte, not rounded to a whole MiB.
    EXPECT_EQ(S3UploadPlanner::plan(16 * MiB, 8 * MiB + 1)->at(0).length, 8 * MiB + 1);
    EXPECT_EQ(*S3UploadPlanner::plan(100 * MiB, S3UploadPlanner::defaultPartSize),
              (P{{1, 0, 64 * MiB}, {2, 64 * MiB, 36 * MiB}}));
}

TEST(S3UploadPlanner, KeepsWithinTheStoresLimits)
{
    // One byte past 10,000 parts of 8 MiB: the part size grows to 9 MiB.
    const auto grown = S3UploadPlanner::plan(10000 * 8 * MiB + 1, 8 * MiB);
    ASSERT_TRUE(grown);
    EXPECT_LE(grown->size(), 10000u);
    // The smallest size that fits is 8 MiB plus one byte; growth forced by the part limit goes up
    // to the next whole MiB.
    EXPECT_EQ(grown->front().length, 9 * MiB);
    // Parts never exceed 5 GiB, whatever is asked.
    EXPECT_EQ(*S3UploadPlanner::effectivePartSize(1, 6LL << 30), 5LL << 30);
    // The limit is exactly 10,000 parts of 5 GiB, so even the last part is full and one byte more
    // has to be refused.
    const auto largest = S3UploadPlanner::plan(S3UploadPlanner::maximumObjectSize, 8 * MiB);
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->size(), 10000u);
    EXPECT_EQ(largest->back().length, 5LL << 30);
    const auto refused = S3UploadPlanner::plan(S3UploadPlanner::maximumObjectSize + 1, 8 * MiB);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.startsWith(QStringLiteral("This file is too large for the cloud store")));
}

TEST(S3UploadPlanner, RemainingAndChecksums)
{
    using P = std::vector<S3PlannedPart>;
    const P plan{{1, 0, 8}, {2, 8, 8}, {3, 16, 4}};
    EXPECT_EQ(S3UploadPlanner::remaining(plan, {}), plan);
    EXPECT_EQ(S3UploadPlanner::remaining({}, {{1, 8, QStringLiteral("a")}}), P{});
    // A part counts as done only if number and length both match. Part 1 is listed with 7 bytes
    // instead of 8 and must be sent again; the order of the list does not matter.
    EXPECT_EQ(S3UploadPlanner::remaining(plan, {{3, 4, QStringLiteral("c")}, {1, 7, QStringLiteral("a")},
                                                {2, 8, QStringLiteral("b")}}),
              (P{{1, 0, 8}}));
    // A number listed twice: the last entry stands.
    EXPECT_EQ(S3UploadPlanner::remaining(plan, {{1, 8, QString()}, {1, 3, QString()}, {2, 8, QString()}, {3, 4, QString()}}),
              (P{{1, 0, 8}}));
    EXPECT_EQ(S3UploadPlanner::compositeChecksum({}), QStringLiteral("47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=-0"));
    const auto dc = S3UploadPlanner::digestAndChecksum("abc");
    EXPECT_EQ(dc.checksum, QStringLiteral("ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="));
    EXPECT_EQ(dc.digest.size(), 32);
    EXPECT_EQ(S3UploadPlanner::partChecksum("abc"), dc.checksum);
    const QString three = S3UploadPlanner::compositeChecksum({dc.digest, dc.digest, dc.digest});
    // 32 digest bytes become 44 base64 characters, and the suffix -3 adds two.
    EXPECT_EQ(three.size(), 46);
    EXPECT_TRUE(three.endsWith(QStringLiteral("=-3")));
}
