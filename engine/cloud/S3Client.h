#pragma once

#include "cloud/S3ClientError.h"
#include "cloud/S3Config.h"
#include "cloud/S3Signer.h"
#include "cloud/S3Transport.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace tolvane {

template <class T>
using S3Result = std::expected<T, S3ClientError>;

// What a finished upload reports.
struct S3UploadReceipt {
    QString eTag; // without quotes; empty when the store gave none
    std::optional<QString> checksumSHA256;

    bool operator==(const S3UploadReceipt&) const = default;
};

struct S3ObjectAttributes {
    std::optional<QString> checksumSHA256; // as the store wrote it
    std::optional<QString> eTag;           // without quotes
    std::optional<qint64> objectSize;

    bool operator==(const S3ObjectAttributes&) const = default;
};

// One part as completion takes it.
struct S3CompletedPart {
    int number = 0;
    QString eTag;
    std::optional<QString> checksumSHA256;

    bool operator==(const S3CompletedPart&) const = default;
};

// One part the store already holds for an open multipart upload.
struct S3ExistingPart {
    qint64 number = 0;
    qint64 size = 0;
    QString eTag; // cleaned of quotes

    bool operator==(const S3ExistingPart&) const = default;
};

// The seven REST calls of an S3-compatible store. Each call builds its
// address, signs it, sends one request (listParts one per page) and reads
// the few fields it needs. Nothing is retried and nothing is logged here.
//
// Multipart uploads are created with SHA-256 checksums of the COMPOSITE type:
// the store keeps each part's checksum and a checksum of those checksums;
// the whole-object type accepts only CRC algorithms.
class S3Client {
public:
    using Clock = std::function<QDateTime()>;

    S3Client(S3Config config, S3Credentials credentials,
             std::shared_ptr<S3Transport> transport = S3CurlTransport::shared(), Clock clock = {});

    const S3Config& config() const { return config_; }
    const S3Signer& signer() const { return signer_; }

    S3Result<S3UploadReceipt> putObject(const QString& key, const QByteArray& body,
                                        const std::optional<QString>& checksumSHA256, std::stop_token stop = {}) const;
    S3Result<QString> createMultipartUpload(const QString& key, std::stop_token stop = {}) const;
    S3Result<QString> uploadPart(const QString& key, const QString& uploadId, int partNumber, const QByteArray& body,
                                 const std::optional<QString>& checksumSHA256, std::stop_token stop = {}) const;
    S3Result<S3UploadReceipt> completeMultipartUpload(const QString& key, const QString& uploadId,
                                                      const std::vector<S3CompletedPart>& parts,
                                                      std::stop_token stop = {}) const;
    S3Result<void> abortMultipartUpload(const QString& key, const QString& uploadId, std::stop_token stop = {}) const;
    S3Result<std::vector<S3ExistingPart>> listParts(const QString& key, const QString& uploadId,
                                                    std::stop_token stop = {}) const;
    S3Result<S3ObjectAttributes> getObjectAttributes(const QString& key, std::stop_token stop = {}) const;

    // Helpers of the answers' reading, public for tests.
    // Removes every "&quot;" and "&#34;", then double quotes at both ends.
    static QString cleanETag(const QString& eTag);
    // Text between the first <name> and the next </name>, unescaped as is.
    static std::optional<QString> xmlValue(const QString& body, const QString& name);
    static QStringList xmlValues(const QString& body, const QString& name);
    // Optional sign, digits only, within 64 bits.
    static std::optional<qint64> decimal(const QString& text);
    // The completion document: parts sorted by number (stable), no escaping.
    static QByteArray completionBody(const std::vector<S3CompletedPart>& parts);

    // Pages of a part listing followed at most, a guard against a store that
    // never says the listing is complete (10,000 parts is the service's limit).
    static constexpr int maximumListPages = 10001;

private:
    S3Result<S3HttpResponse> perform(const QString& method, const std::optional<QString>& key,
                                     const std::vector<S3QueryItem>& query, S3HeaderMap headers,
                                     const QByteArray& body, std::stop_token stop) const;

    S3Config config_;
    S3Signer signer_;
    std::shared_ptr<S3Transport> transport_;
    Clock clock_;
};

} // namespace tolvane
