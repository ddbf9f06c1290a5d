#pragma once

#include "cloud/S3Client.h"
#include "cloud/S3UploadPlanner.h"
#include "foundation/Error.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace tolvane {

// Whether the store vouched for what it holds: it reported the checksum we
// sent, or it reported none (some stores keep no checksums), in which case
// the object is stored but only our own sending speaks for its bytes.
enum class S3StoreConfirmation { confirmed, notConfirmed };

// What a finished upload sent and what the store confirmed.
struct S3DeliveryRecord {
    QString key;
    qint64 size = 0;              // the file's size when the upload began
    QString fullObjectChecksum;   // Base64 SHA-256 of the whole file as sent
    int partsCount = 0;           // 1 for a single PUT (an empty file too)
    std::optional<QString> serviceConfirmedChecksum; // as the store reports it
    // The checksum the store had to report: the whole-object checksum for a
    // single PUT, the composite checksum ("…-N") for a multipart upload.
    QString expectedServiceChecksum;
    S3StoreConfirmation confirmation = S3StoreConfirmation::notConfirmed;

    bool operator==(const S3DeliveryRecord&) const = default;

    // "stored, checksum confirmed by the store" or "stored, not confirmed by
    // the store": the words for this outcome, never more than it proves.
    QString outcomeWords() const;
};

struct S3UploaderError {
    enum class Kind {
        sourceReadFailed, // text: "cannot stat …", "cannot read …", "cannot open …", "short read at part …"
        partFailed,       // partNumber, attempts (the budget given), lastError
        tooLarge,         // text: the file does not fit in one object
        requestFailed,    // request: creation, completion or attributes failed
        cancelled,
        sleepFailed,      // sleepError
        checksumMismatch, // expectedChecksum, reportedChecksum: the store reports another checksum
    };

    Kind kind = Kind::sourceReadFailed;
    QString text;
    int partNumber = 0;
    int attempts = 0;
    QString lastError;
    std::optional<S3ClientError> request;
    std::optional<Error> sleepError;
    QString expectedChecksum;
    std::optional<QString> reportedChecksum;

    bool operator==(const S3UploaderError&) const = default;

    // One line for the journal and the user.
    QString description() const;
    Error toError() const { return Error{description(), 0}; }
};

struct S3UploadOptions {
    qint64 partSize = S3UploadPlanner::defaultPartSize;
    int maxAttempts = 5;          // per part; below 1 means one attempt
    bool verifyPartETags = false; // each part's entity tag must be its MD5
    std::function<void(qint64 done, qint64 total)> progress;
    // Every back-off goes through this; empty: a real wait that a stop
    // request cuts short.
    std::function<Result<void>(double seconds, std::stop_token stop)> sleep;
    std::stop_token stop;
    std::shared_ptr<S3Transport> transport; // empty: the shared libcurl transport
    std::function<double()> jitter;         // empty: uniform in [0, 1)
    S3Client::Clock clock;                  // empty: the system clock
};

// Delivers one local file to one object key: one PUT for a file of at most
// one part, otherwise a multipart upload sent part after part, each part with
// its own SHA-256 checksum. Failed attempts are retried with exponential
// back-off; a multipart upload that cannot be finished is aborted. A checksum
// the store reports must equal ours, or the delivery fails; a store that
// reports none gives a delivery that is stored but not confirmed.
namespace S3Uploader {

inline constexpr int defaultMaxAttempts = 5;
inline constexpr double maxBackoffSeconds = 16;
inline constexpr double maxJitterSeconds = 1;

std::expected<S3DeliveryRecord, S3UploaderError> upload(const QString& file, const QString& key,
                                                        const S3Config& config, const S3Credentials& credentials,
                                                        const S3UploadOptions& options = {});

// min(2^(attempt-1), 16) + jitter clamped to 0…1. attempt starts at 1.
double backoffSeconds(int attempt, double jitter);
// True when not enabled; otherwise the tag without surrounding quotes equals
// the MD5, letter case aside.
bool etagMatches(const QString& eTag, const QString& md5Hex, bool enabled);
QString md5Hex(const QByteArray& bytes);
// Whether a checksum the store reports confirms the expected one. A store
// may report a composite checksum with or without its "-N" part count. None
// (or an empty text) confirms nothing.
bool checksumConfirms(const std::optional<QString>& reported, const QString& expected);

} // namespace S3Uploader

} // namespace tolvane
