/*
 * Uploads one file to the store and reports whether the store confirmed its checksum. upload stats
 * the file, lets S3UploadPlanner cut it up, opens it and goes through singlePut for at most one
 * part or multipart for more. Both send their bytes under withAttempts, which retries with growing
 * waits, and both finish in confirmed, where the checksum the store reports is compared with the
 * one computed from the bytes read. The work runs on the calling thread, one part after another.
 */
#include "cloud/S3Uploader.h"

#include "cloud/S3Digest.h"
#include "foundation/TPLog.h"

#include <condition_variable>
#include <mutex>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

QString S3UploaderError::description() const
{
    switch (kind) {
    case Kind::sourceReadFailed:
    case Kind::tooLarge:
        return text;
    case Kind::partFailed:
        return QStringLiteral("part %1 failed after %2 attempts: %3")
            .arg(QString::number(partNumber), QString::number(attempts), lastError);
    case Kind::requestFailed:
        return request ? request->description() : QString();
    case Kind::cancelled:
        return QStringLiteral("cancelled");
    case Kind::sleepFailed:
        return sleepError ? sleepError->message : QString();
    case Kind::checksumMismatch:
        return QStringLiteral("the store reports checksum %1, not %2")
            .arg(reportedChecksum.value_or(QString()), expectedChecksum);
    }
    return {};
}

QString S3DeliveryRecord::outcomeWords() const
{
    return confirmation == S3StoreConfirmation::confirmed ? QStringLiteral("stored, checksum confirmed by the store")
                                                          : QStringLiteral("stored, not confirmed by the store");
}

namespace S3Uploader {

namespace {

using Outcome = std::expected<S3DeliveryRecord, S3UploaderError>;

S3UploaderError sourceReadFailed(const QString& text)
{
    S3UploaderError e;
    e.kind = S3UploaderError::Kind::sourceReadFailed;
    e.text = text;
    return e;
}

S3UploaderError cancelledError()
{
    S3UploaderError e;
    e.kind = S3UploaderError::Kind::cancelled;
    return e;
}

// A cancelled request becomes the uploader's own cancelled kind, so callers see one kind wherever
// the stop took effect.
S3UploaderError requestFailed(const S3ClientError& error)
{
    if (error.kind == S3ClientError::Kind::cancelled)
        return cancelledError();
    S3UploaderError e;
    e.kind = S3UploaderError::Kind::requestFailed;
    e.request = error;
    return e;
}

// Closes the descriptor on every way out.
struct FileHandle {
    int fd = -1;
    ~FileHandle()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Exactly `length` bytes at `offset`, or nothing.
std::optional<QByteArray> readExactly(int fd, qint64 offset, qint64 length)
{
    QByteArray bytes;
    // An empty array that still counts as success, so an empty file is not taken for a read error.
    if (length <= 0)
        return bytes;
    bytes.resize(qsizetype(length));
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means the file ends before the wanted range, for instance because it shrank after
        // stat. Failing here keeps a shortened part from being sent.
        if (n <= 0)
            return std::nullopt;
        done += n;
    }
    return bytes;
}

Result<void> realSleep(double seconds, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Nothing notifies wake and the predicate stays false, so the wait ends only at the deadline
    // or when the stop token wakes it.
    wake.wait_until(lock, stop, until, [] { return false; });
    if (stop.stop_requested())
        return fail(QStringLiteral("cancelled"));
    return {};
}

double randomJitter()
{
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

// What a failed attempt tells withAttempts: cancelled ends the loop at once, anything else is
// retried while attempts are left.
struct AttemptFailure {
    bool cancelled = false;
    QString text;
};

AttemptFailure failureOf(const S3ClientError& error)
{
    return AttemptFailure{error.kind == S3ClientError::Kind::cancelled, error.description()};
}

// Runs one part (or the single PUT, as part 1) under the attempt budget.
std::expected<void, S3UploaderError> withAttempts(const QString& key, int partNumber, const S3UploadOptions& options,
                                                  const std::function<std::expected<void, AttemptFailure>()>& attempt)
{
    const int attempts = std::max(1, options.maxAttempts);
    const auto& sleep = options.sleep ? options.sleep : std::function(realSleep);
    const auto& jitter = options.jitter ? options.jitter : std::function(randomJitter);
    QString lastError;
    // With maxAttempts at 3 this runs attempt, wait, attempt, wait, attempt and then gives up
    // without a third wait. An attempt that succeeds counts even if a stop arrived meanwhile.
    for (int n = 1;; ++n) {
        if (options.stop.stop_requested())
            return std::unexpected(cancelledError());
        const auto result = attempt();
        if (result)
            return {};
        // A stop that arrived during a failed attempt wins over its error, so no retry and no
        // partFailed follows.
        if (result.error().cancelled || options.stop.stop_requested())
            return std::unexpected(cancelledError());
        lastError = result.error().text;
        TPLog::journal(QStringLiteral("S3 upload %1 · part %2 attempt %3 of %4 failed · %5")
                           .arg(key, QString::number(partNumber), QString::number(n), QString::number(attempts),
                                lastError));
        if (n < options.maxAttempts) {
            const auto slept = sleep(backoffSeconds(n, jitter()), options.stop);
            // Looked at before slept, because a sleep cut short by the stop also returns an error,
            // as realSleep does, and must not be reported as sleepFailed.
            if (options.stop.stop_requested())
                return std::unexpected(cancelledError());
            if (!slept) {
                S3UploaderError e;
                e.kind = S3UploaderError::Kind::sleepFailed;
                e.sleepError = slept.error();
                return std::unexpected(e);
            }
        }
        if (n >= attempts) {
            S3UploaderError e;
            e.kind = S3UploaderError::Kind::partFailed;
            e.partNumber = partNumber;
            e.attempts = options.maxAttempts;
            e.lastError = lastError;
            return std::unexpected(e);
        }
    }
}

// A store that reports another checksum holds other bytes than we sent: a
// failure. One that reports none has stored the object without vouching for
// it, which is a delivery of its own kind, never a mismatch.
Outcome confirmed(S3DeliveryRecord record)
{
    const bool reported = record.serviceConfirmedChecksum && !record.serviceConfirmedChecksum->isEmpty();
    if (!reported || checksumConfirms(record.serviceConfirmedChecksum, record.expectedServiceChecksum)) {
        record.confirmation = reported ? S3StoreConfirmation::confirmed : S3StoreConfirmation::notConfirmed;
        TPLog::journal(QStringLiteral("S3 upload %1 · %2 bytes in %3 parts · %4")
                           .arg(record.key, QString::number(record.size), QString::number(record.partsCount),
                                record.outcomeWords()));
        return record;
    }
    S3UploaderError e;
    e.kind = S3UploaderError::Kind::checksumMismatch;
    e.expectedChecksum = record.expectedServiceChecksum;
    e.reportedChecksum = record.serviceConfirmedChecksum;
    return std::unexpected(e);
}

// Sends a file that fits in one part, the empty file included, holding all of it in memory. The
// PUT and the attribute query form one attempt, so if only the query fails, the next attempt
// writes the same bytes to the same key again and reports progress again.
Outcome singlePut(const S3Client& client, int fd, const QString& path, const QString& key, qint64 size,
                  const S3UploadOptions& options)
{
    const auto data = readExactly(fd, 0, size);
    if (!data)
        return std::unexpected(sourceReadFailed(QStringLiteral("cannot read ") + path));
    const QString checksum = S3UploadPlanner::partChecksum(*data);
    S3ObjectAttributes attributes;
    const auto sent = withAttempts(key, 1, options, [&]() -> std::expected<void, AttemptFailure> {
        const auto put = client.putObject(key, *data, checksum, options.stop);
        if (!put)
            return std::unexpected(failureOf(put.error()));
        if (options.progress)
            options.progress(size, size);
        const auto read = client.getObjectAttributes(key, options.stop);
        if (!read)
            return std::unexpected(failureOf(read.error()));
        attributes = *read;
        return {};
    });
    if (!sent)
        return std::unexpected(sent.error());
    return confirmed(S3DeliveryRecord{key, size, checksum, 1, attributes.checksumSHA256, checksum});
}

// Creates the upload, sends the parts in order, completes it with the list of ETags and checksums,
// and then asks the store for its checksum. Only the part uploads run under withAttempts; the
// other calls are made once here.
Outcome multipart(const S3Client& client, int fd, const QString& key, qint64 size,
                  const std::vector<S3PlannedPart>& plan, const S3UploadOptions& options)
{
    const auto created = client.createMultipartUpload(key, options.stop);
    if (!created)
        return std::unexpected(requestFailed(created.error()));
    const QString uploadId = *created;

    // Everything from here on either completes or asks the store to drop the
    // parts; the abort's own answer never hides the first error.
    const auto abortWith = [&](S3UploaderError error) -> Outcome {
        (void)client.abortMultipartUpload(key, uploadId, std::stop_token{});
        // The abort above gets an empty stop token: after a cancellation options.stop is already
        // set, and S3CurlTransport::send refuses a request whose token is stopped.
        TPLog::journal(QStringLiteral("S3 upload %1 · aborted · %2").arg(key, error.description()));
        return std::unexpected(std::move(error));
    };

    S3Digest::Sha256 whole;
    std::vector<QByteArray> digests;
    std::vector<S3CompletedPart> finished;
    qint64 done = 0;
    for (const S3PlannedPart& part : plan) {
        if (options.stop.stop_requested())
            return abortWith(cancelledError());
        // Read once, outside the retries, so each attempt sends the same bytes and only one part
        // is in memory at a time.
        const auto bytes = readExactly(fd, part.offset, part.length);
        if (!bytes)
            return abortWith(sourceReadFailed(QStringLiteral("short read at part %1 offset %2")
                                                  .arg(QString::number(part.number), QString::number(part.offset))));
        // Fed once per part and in offset order; inside the attempt a retry would hash the part
        // twice and spoil the whole-file checksum.
        whole.update(*bytes);
        const auto digest = S3UploadPlanner::digestAndChecksum(*bytes);
        const QString md5 = options.verifyPartETags ? md5Hex(*bytes) : QString();
        QString eTag;
        const auto sent = withAttempts(key, part.number, options, [&]() -> std::expected<void, AttemptFailure> {
            const auto tag = client.uploadPart(key, uploadId, part.number, *bytes, digest.checksum, options.stop);
            if (!tag)
                return std::unexpected(failureOf(tag.error()));
            // A wrong ETag is an ordinary failed attempt, so the part is uploaded again under the
            // same number. With verifyPartETags off, md5 is empty and etagMatches accepts any tag.
            if (!etagMatches(*tag, md5, options.verifyPartETags))
                return std::unexpected(AttemptFailure{false, QStringLiteral("ETag ") + *tag + QStringLiteral(" != part MD5 ") + md5});
            eTag = *tag;
            return {};
        });
        if (!sent)
            return abortWith(sent.error());
        finished.push_back(S3CompletedPart{part.number, eTag, digest.checksum});
        digests.push_back(digest.digest);
        done += part.length;
        if (options.progress)
            options.progress(done, size);
    }

    const QString fullObjectChecksum = S3Digest::base64(whole.digest());
    const auto completed = client.completeMultipartUpload(key, uploadId, finished, options.stop);
    if (!completed)
        return abortWith(requestFailed(completed.error()));
    const auto attributes = client.getObjectAttributes(key, options.stop);
    if (!attributes)
        return abortWith(requestFailed(attributes.error()));
    // Two different checksums go into the record: the SHA-256 over the whole file, and the
    // composite over the part digests, which is the one compared with the store's answer.
    return confirmed(S3DeliveryRecord{key, size, fullObjectChecksum, int(plan.size()), attributes->checksumSHA256,
                                      S3UploadPlanner::compositeChecksum(digests)});
}

} // namespace

double backoffSeconds(int attempt, double jitter)
{
    // attempt counts from 1, giving 1, 2, 4, 8 and 16 seconds for attempts 1 to 5, each capped at
    // maxBackoffSeconds. From 6 on the cap is used directly, which also keeps the shift from
    // overflowing on a large count.
    const double base = attempt >= 6 ? maxBackoffSeconds : std::min(maxBackoffSeconds, double(1 << (attempt - 1)));
    return base + std::clamp(jitter, 0.0, maxJitterSeconds);
}

bool etagMatches(const QString& eTag, const QString& md5, bool enabled)
{
    if (!enabled)
        return true;
    // HTTP puts an entity tag in quotes, so they are stripped before comparing: "9A0B" with its
    // quotes equals 9a0b. The begin and end checks keep a tag made only of quotes within bounds.
    qsizetype begin = 0;
    qsizetype end = eTag.size();
    while (begin < end && eTag[begin] == u'"')
        ++begin;
    while (end > begin && eTag[end - 1] == u'"')
        --end;
    return eTag.mid(begin, end - begin).toLower() == md5.toLower();
}

QString md5Hex(const QByteArray& bytes) { return S3Digest::hex(S3Digest::md5(bytes)); }

bool checksumConfirms(const std::optional<QString>& reported, const QString& expected)
{
    if (!reported || reported->isEmpty())
        return false;
    if (*reported == expected)
        return true;
    // Also accepts a composite without its part count: for an expected "abc=-3", a reported "abc="
    // confirms too. Standard Base64 has no '-', so for a plain checksum dash is -1 and only
    // equality counts.
    const qsizetype dash = expected.lastIndexOf(u'-');
    return dash > 0 && *reported == expected.left(dash);
}

std::expected<S3DeliveryRecord, S3UploaderError> upload(const QString& file, const QString& key,
                                                        const S3Config& config, const S3Credentials& credentials,
                                                        const S3UploadOptions& options)
{
    const QByteArray path = file.toLocal8Bit();
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return std::unexpected(sourceReadFailed(QStringLiteral("cannot stat ") + file));
    // This size rules the whole upload: bytes appended later are not sent, and a file that shrinks
    // makes readExactly fail.
    const qint64 size = qint64(info.st_size);
    const auto plan = S3UploadPlanner::plan(size, options.partSize);
    if (!plan) {
        S3UploaderError e;
        e.kind = S3UploaderError::Kind::tooLarge;
        e.text = plan.error().message;
        return std::unexpected(e);
    }
    // An empty file has an empty plan and so also counts as single. With 64 MiB parts, a 64 MiB
    // file goes as one PUT, and one byte more makes it two parts.
    const bool single = plan->size() <= 1;
    // Only a regular file: a FIFO or device would block or never end.
    FileHandle handle;
    if (S_ISREG(info.st_mode))
        handle.fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (handle.fd < 0)
        return std::unexpected(sourceReadFailed((single ? QStringLiteral("cannot read ") : QStringLiteral("cannot open "))
                                                + file));
    ::posix_fadvise(handle.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const S3Client client(config, credentials, options.transport, options.clock);
    const Outcome outcome = single ? singlePut(client, handle.fd, file, key, size, options)
                                   : multipart(client, handle.fd, key, size, *plan, options);
    if (!outcome)
        TPLog::journal(QStringLiteral("S3 upload %1 · failed · %2").arg(key, outcome.error().description()));
    return outcome;
}

} // namespace S3Uploader

} // namespace tolvane
