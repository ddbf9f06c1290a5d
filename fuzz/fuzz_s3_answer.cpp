// Answers of an S3 store: the XML of multipart uploads, part listings and
// object attributes, read by plain text search.

#include "FuzzSupport.h"

#include "cloud/S3Client.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::textOf(data, size);
    for (const char* name : {"UploadId", "ETag", "Message", "ChecksumSHA256", "NextPartNumberMarker", "IsTruncated",
                             "ObjectSize", "Code"}) {
        if (const auto value = S3Client::xmlValue(text, QString::fromLatin1(name))) {
            S3Client::decimal(*value);
            S3Client::cleanETag(*value);
        }
    }
    for (const QString& part : S3Client::xmlValues(text, QStringLiteral("Part"))) {
        S3Client::xmlValue(part, QStringLiteral("PartNumber")).and_then(S3Client::decimal);
        S3Client::xmlValue(part, QStringLiteral("Size")).and_then(S3Client::decimal);
    }
    return 0;
}
