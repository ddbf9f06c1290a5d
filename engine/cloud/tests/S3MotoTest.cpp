#include "cloud/S3Client.h"
#include "cloud/S3Digest.h"
#include "cloud/S3Uploader.h"
#include "foundation/SupportFolder.h"

#include "MotoServer.h"
#include "QtPrint.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace tolvane;

namespace {

constexpr qint64 MiB = 1 << 20;

S3Config motoConfig(const MotoServer& moto)
{
    return S3Config{QUrl(moto.endpoint()), QStringLiteral("us-east-1"), MotoServer::bucket(), true, QStringLiteral("s3")};
}

S3Credentials motoKeys(const MotoServer& moto) { return S3Credentials{moto.accessKey(), moto.secret(), std::nullopt}; }

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    quint32 x = seed | 1;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x >> 7);
    }
    return bytes;
}

// The stored object, read back with signed ranged GETs of our own (an
// answer is capped well below 20 MiB).
std::expected<QByteArray, S3ClientError> storedBytes(const MotoServer& moto, const QString& key, qint64 size)
{
    const S3Config config = motoConfig(moto);
    const S3Signer signer{motoKeys(moto), config.region, config.service};
    const QUrl url = *config.objectURL(key);
    QByteArray all;
    for (qint64 from = 0; from < std::max<qint64>(size, 1); from += 4 * MiB) {
        S3HeaderMap headers;
        if (size > 0)
            headers[QStringLiteral("Range")] = QStringLiteral("bytes=%1-%2").arg(from).arg(std::min(size, from + 4 * MiB) - 1);
        S3HttpRequest request{QStringLiteral("GET"), url, {}, {}};
        for (const auto& [name, value] : signer.sign(QStringLiteral("GET"), url, headers,
                                                     QString::fromLatin1(S3Signer::emptyPayloadHash),
                                                     QDateTime::currentDateTimeUtc()))
            request.headers.emplace_back(name.toLower() == u"host" ? QStringLiteral("Host") : name, value);
        auto response = S3CurlTransport::shared()->send(request, {});
        if (!response)
            return std::unexpected(response.error());
        if (response->status != 200 && response->status != 206)
            return std::unexpected(S3ClientError::httpError(response->status, QString::fromUtf8(response->body)));
        all += response->body;
    }
    return all;
}

class Moto : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SupportFolder::setPath(dir.filePath(QStringLiteral("support")));
    }
    void TearDown() override { SupportFolder::setPath({}); }

    QString write(const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("clip-%1.bin").arg(++files));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    QTemporaryDir dir;
    int files = 0;
};

} // namespace

TEST_F(Moto, RequestsSignedWithAnotherSecretAreRefused)
{
    REQUIRE_MOTO(moto);
    S3Credentials wrong = motoKeys(*moto);
    wrong.secretAccessKey += QStringLiteral("x");
    const auto put = S3Client(motoConfig(*moto), wrong).putObject(QStringLiteral("refused"), "x", std::nullopt);
    ASSERT_FALSE(put);
    EXPECT_EQ(put.error().kind, S3ClientError::Kind::httpError);
    EXPECT_EQ(put.error().status, 403);
    EXPECT_TRUE(put.error().body.contains(QStringLiteral("SignatureDoesNotMatch"))) << put.error().body.toStdString();
    // The same request with the right key goes through.
    EXPECT_TRUE(S3Client(motoConfig(*moto), motoKeys(*moto)).putObject(QStringLiteral("refused"), "x", std::nullopt));
}

TEST_F(Moto, EveryClientOperation)
{
    REQUIRE_MOTO(moto);
    const S3Client client(motoConfig(*moto), motoKeys(*moto));
    // moto rebuilds the signed path from an address whose escapes its web
    // layer has already undone, so it cannot check keys with reserved or
    // non-ASCII characters; the scripted server and botocore check those.
    const QString key = QStringLiteral("day 1/A001 C002~take 2.mov");

    const QByteArray small = "Welcome to the store.";
    const QString smallSum = S3UploadPlanner::partChecksum(small);
    const auto put = client.putObject(key, small, smallSum);
    ASSERT_TRUE(put) << put.error().description().toStdString();
    EXPECT_EQ(put->eTag, S3Uploader::md5Hex(small));
    const auto attributes = client.getObjectAttributes(key);
    ASSERT_TRUE(attributes) << attributes.error().description().toStdString();
    EXPECT_EQ(attributes->checksumSHA256, smallSum);
    EXPECT_EQ(attributes->objectSize, small.size());
    EXPECT_EQ(attributes->eTag, put->eTag);
    EXPECT_EQ(storedBytes(*moto, key, small.size()).value_or("<none>"), small);

    const QString big = QStringLiteral("multi//part ~key.bin");
    const auto uploadId = client.createMultipartUpload(big);
    ASSERT_TRUE(uploadId) << uploadId.error().description().toStdString();
    const QByteArray one = randomBytes(5 * MiB, 1);
    const QByteArray two = randomBytes(1000, 2);
    const auto tagOne = client.uploadPart(big, *uploadId, 1, one, S3UploadPlanner::partChecksum(one));
    const auto tagTwo = client.uploadPart(big, *uploadId, 2, two, S3UploadPlanner::partChecksum(two));
    ASSERT_TRUE(tagOne && tagTwo);
    EXPECT_EQ(*tagOne, S3Uploader::md5Hex(one));
    const auto parts = client.listParts(big, *uploadId);
    ASSERT_TRUE(parts) << parts.error().description().toStdString();
    EXPECT_EQ(*parts, (std::vector<S3ExistingPart>{{1, 5 * MiB, *tagOne}, {2, 1000, *tagTwo}}));
    const auto plan = *S3UploadPlanner::plan(5 * MiB + 1000, 8 * MiB);
    EXPECT_EQ(S3UploadPlanner::remaining(plan, *parts), plan); // 8 MiB parts differ from the 5 MiB one

    ASSERT_TRUE(client.abortMultipartUpload(big, *uploadId));
    const auto gone = client.listParts(big, *uploadId);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().status, 404);

    const auto missing = client.getObjectAttributes(QStringLiteral("no such key"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().status, 404);
}

TEST_F(Moto, CompletionTakesThePartsAndTheCompositeChecksum)
{
    REQUIRE_MOTO(moto);
    const S3Client client(motoConfig(*moto), motoKeys(*moto));
    const QString key = QStringLiteral("complete/me.bin");
    const auto uploadId = client.createMultipartUpload(key);
    ASSERT_TRUE(uploadId);
    const QByteArray one = randomBytes(5 * MiB, 3);
    const QByteArray two = randomBytes(10, 4);
    const auto a = S3UploadPlanner::digestAndChecksum(one);
    const auto b = S3UploadPlanner::digestAndChecksum(two);
    const auto tagOne = client.uploadPart(key, *uploadId, 1, one, a.checksum);
    const auto tagTwo = client.uploadPart(key, *uploadId, 2, two, b.checksum);
    ASSERT_TRUE(tagOne && tagTwo);
    // Given out of order on purpose: the body is sorted.
    const auto done = client.completeMultipartUpload(key, *uploadId, {{2, *tagTwo, b.checksum}, {1, *tagOne, a.checksum}});
    ASSERT_TRUE(done) << done.error().description().toStdString();
    EXPECT_TRUE(done->eTag.endsWith(QStringLiteral("-2")));
    const auto attributes = client.getObjectAttributes(key);
    ASSERT_TRUE(attributes);
    EXPECT_TRUE(S3Uploader::checksumConfirms(attributes->checksumSHA256, S3UploadPlanner::compositeChecksum({a.digest, b.digest})))
        << attributes->checksumSHA256.value_or(QStringLiteral("<none>")).toStdString();
    EXPECT_EQ(storedBytes(*moto, key, one.size() + two.size()).value_or("<none>"), one + two);
}

TEST_F(Moto, TwentyMebibytesInEightMebibyteParts)
{
    REQUIRE_MOTO(moto);
    const QByteArray bytes = randomBytes(20 * MiB, 20);
    S3UploadOptions options;
    options.partSize = 8 * MiB;
    options.verifyPartETags = true;
    std::vector<std::pair<qint64, qint64>> progress;
    options.progress = [&](qint64 done, qint64 total) { progress.emplace_back(done, total); };
    const QString key = QStringLiteral("cards/A001/clip 20.mov");
    const auto record = S3Uploader::upload(write(bytes), key, motoConfig(*moto), motoKeys(*moto), options);
    ASSERT_TRUE(record) << record.error().description().toStdString();
    EXPECT_EQ(record->partsCount, 3);
    EXPECT_EQ(record->size, 20 * MiB);
    EXPECT_EQ(record->fullObjectChecksum, S3Digest::base64(S3Digest::sha256(bytes)));
    EXPECT_EQ(record->expectedServiceChecksum,
              S3UploadPlanner::compositeChecksum({S3Digest::sha256(bytes.left(8 * MiB)),
                                                  S3Digest::sha256(bytes.mid(8 * MiB, 8 * MiB)),
                                                  S3Digest::sha256(bytes.right(4 * MiB))}));
    EXPECT_TRUE(S3Uploader::checksumConfirms(record->serviceConfirmedChecksum, record->expectedServiceChecksum));
    EXPECT_EQ(record->confirmation, S3StoreConfirmation::confirmed);
    EXPECT_EQ(progress, (std::vector<std::pair<qint64, qint64>>{{8 * MiB, 20 * MiB}, {16 * MiB, 20 * MiB}, {20 * MiB, 20 * MiB}}));
    const auto stored = storedBytes(*moto, key, bytes.size());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(*stored == bytes);
}

TEST_F(Moto, SizesAtThePartBoundary)
{
    REQUIRE_MOTO(moto);
    for (const qint64 size : {qint64(0), 8 * MiB, 8 * MiB + 1}) {
        const QByteArray bytes = randomBytes(size, quint32(size));
        S3UploadOptions options;
        options.partSize = 8 * MiB;
        const QString key = QStringLiteral("boundary/%1.bin").arg(size);
        const auto record = S3Uploader::upload(write(bytes), key, motoConfig(*moto), motoKeys(*moto), options);
        ASSERT_TRUE(record) << size << ": " << record.error().description().toStdString();
        EXPECT_EQ(record->partsCount, size > 8 * MiB ? 2 : 1) << size;
        EXPECT_EQ(record->size, size);
        EXPECT_EQ(record->fullObjectChecksum, S3Digest::base64(S3Digest::sha256(bytes)));
        const auto stored = storedBytes(*moto, key, bytes.size());
        ASSERT_TRUE(stored) << size;
        EXPECT_TRUE(*stored == bytes) << size;
    }
}

