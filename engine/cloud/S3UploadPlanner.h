#pragma once

#include "cloud/S3Client.h"
#include "foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace tolvane {

// One numbered slice of a file.
struct S3PlannedPart {
    int number = 0;     // from 1, in offset order
    qint64 offset = 0;
    qint64 length = 0;  // greater than 0

    bool operator==(const S3PlannedPart&) const = default;
};

// How a file is cut into parts and which checksums describe them. Pure
// arithmetic: no network, no files.
namespace S3UploadPlanner {

inline constexpr qint64 mebibyte = 1LL << 20;
inline constexpr qint64 defaultPartSize = 64 * mebibyte;
inline constexpr qint64 minimumPartSize = 8 * mebibyte;
// The store's own limits: parts of at most 5 GiB, at most 10,000 of them,
// and a single PUT of at most 5 GiB.
inline constexpr qint64 maximumPartSize = 5LL << 30;
inline constexpr int maximumPartCount = 10000;
inline constexpr qint64 maximumObjectSize = maximumPartSize * maximumPartCount;

// The part size used for a file: the asked size, at least minimumPartSize and
// at most maximumPartSize, grown (in whole MiB) when the file would
// otherwise need more than maximumPartCount parts. Fails for a file that
// cannot fit in one object.
Result<qint64> effectivePartSize(qint64 totalSize, qint64 partSize);

// The parts in order; empty for an empty file. Fails for a file that cannot
// fit in one object, before anything is sent.
Result<std::vector<S3PlannedPart>> plan(qint64 totalSize, qint64 partSize);

// The planned parts still to send: those without an existing part of the
// same number and size. When a listing names a number twice, the last entry
// stands.
std::vector<S3PlannedPart> remaining(const std::vector<S3PlannedPart>& plan,
                                     const std::vector<S3ExistingPart>& existing);

// Base64 of the SHA-256 of the bytes (44 characters).
QString partChecksum(const QByteArray& bytes);

struct DigestAndChecksum {
    QByteArray digest; // 32 raw bytes
    QString checksum;  // its Base64
    bool operator==(const DigestAndChecksum&) const = default;
};
DigestAndChecksum digestAndChecksum(const QByteArray& bytes);

// Base64 of the SHA-256 over the concatenated raw part digests, then "-" and
// the part count: the checksum a store reports for a COMPOSITE upload.
QString compositeChecksum(const std::vector<QByteArray>& partDigests);

} // namespace S3UploadPlanner

} // namespace tolvane
