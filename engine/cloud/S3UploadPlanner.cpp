/*
 * Works out how a file is cut into numbered parts, which of them are still to send, and which
 * checksums describe them. plan takes its part size from effectivePartSize and lays contiguous
 * slices over the file. Each function works from its arguments alone, so equal input gives an
 * equal plan.
 */
#include "cloud/S3UploadPlanner.h"

#include "cloud/S3Digest.h"

#include <map>

namespace tolvane::S3UploadPlanner {

Result<qint64> effectivePartSize(qint64 totalSize, qint64 partSize)
{
    if (totalSize > maximumObjectSize)
        return fail(QStringLiteral("This file is too large for the cloud store: %1 bytes, while one object holds at "
                                   "most %2 bytes (10,000 parts of 5 GiB).")
                        .arg(QString::number(totalSize), QString::number(maximumObjectSize)));
    qint64 size = std::clamp(partSize, minimumPartSize, maximumPartSize);
    // Rounded up, since a size one byte short could need one part too many. For 1 TiB and 64 MiB
    // parts, needed is 109,951,163 bytes, the size becomes 105 MiB and the file takes 9,987 parts.
    const qint64 needed = totalSize > 0 ? (totalSize + maximumPartCount - 1) / maximumPartCount : 0;
    if (size < needed) {
        const qint64 rounded = (needed + mebibyte - 1) / mebibyte * mebibyte;
        size = std::min(rounded, maximumPartSize);
    }
    return size;
}

Result<std::vector<S3PlannedPart>> plan(qint64 totalSize, qint64 partSize)
{
    std::vector<S3PlannedPart> parts;
    if (totalSize <= 0)
        return parts;
    const auto size = effectivePartSize(totalSize, partSize);
    if (!size)
        return std::unexpected(size.error());
    parts.reserve(size_t((totalSize + *size - 1) / *size));
    qint64 offset = 0;
    int number = 1;
    while (offset < totalSize) {
        // The last part takes what is left and may be smaller than minimumPartSize: 20 MiB in 8
        // MiB parts gives 8, 8 and 4.
        const qint64 length = std::min(*size, totalSize - offset);
        parts.push_back(S3PlannedPart{number, offset, length});
        offset += length;
        ++number;
    }
    return parts;
}

std::vector<S3PlannedPart> remaining(const std::vector<S3PlannedPart>& plan, const std::vector<S3ExistingPart>& existing)
{
    std::map<qint64, qint64> sizeByNumber;
    for (const S3ExistingPart& part : existing)
        sizeByNumber[part.number] = part.size; // the last entry of a number stands
    std::vector<S3PlannedPart> out;
    for (const S3PlannedPart& part : plan) {
        // Only number and length are compared, so the plan has to be cut with the same part size
        // as the earlier upload.
        const auto it = sizeByNumber.find(part.number);
        if (it == sizeByNumber.end() || it->second != part.length)
            out.push_back(part);
    }
    return out;
}

QString partChecksum(const QByteArray& bytes) { return S3Digest::base64(S3Digest::sha256(bytes)); }

DigestAndChecksum digestAndChecksum(const QByteArray& bytes)
{
    QByteArray digest = S3Digest::sha256(bytes);
    QString checksum = S3Digest::base64(digest);
    return {std::move(digest), std::move(checksum)};
}

QString compositeChecksum(const std::vector<QByteArray>& partDigests)
{
    // Order matters: the digests have to come in part order. Three of them make 96 hashed bytes
    // and the suffix "-3".
    QByteArray all;
    for (const QByteArray& digest : partDigests)
        all += digest;
    return S3Digest::base64(S3Digest::sha256(all)) + u'-' + QString::number(qint64(partDigests.size()));
}

} // namespace tolvane::S3UploadPlanner
