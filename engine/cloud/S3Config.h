#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace tolvane {

// One query item of a request: a name with an optional value ("uploads" has
// none).
struct S3QueryItem {
    QString name;
    std::optional<QString> value;

    bool operator==(const S3QueryItem&) const = default;
};

// Keys for one store. They live in memory only: nothing here reads, writes or
// prints them, and no description of this record exists on purpose.
struct S3Credentials {
    QString accessKeyID;
    QString secretAccessKey;
    std::optional<QString> sessionToken; // signed and sent as x-amz-security-token

    bool operator==(const S3Credentials&) const = default;
};

// Where requests go. Only the endpoint's scheme, host and port are used.
struct S3Config {
    QUrl endpoint;
    QString region;
    QString bucket;
    bool pathStyle = false; // true: bucket is the first path segment; false: first host label
    QString service;        // signing service, "s3" for an S3 store

    bool operator==(const S3Config&) const = default;

    // The request address of one object (or of the bucket when no key is
    // given), with the key's pieces percent-encoded and the query written
    // with the same encoding the signer uses, so that what is signed is what
    // goes out. None when no address can be formed.
    std::optional<QUrl> objectURL(const std::optional<QString>& key,
                                  const std::vector<S3QueryItem>& query = {}) const;
};

// The query text exactly as it goes on the wire: each name and value
// percent-encoded as the signer encodes them, a bare name for an item without
// value, joined by "&" in the given order.
QString s3QueryText(const std::vector<S3QueryItem>& query);

// True for hosts that never leave this machine: 127.0.0.0/8, ::1,
// "localhost" and names under ".localhost".
bool s3IsLoopbackHost(const QString& host);

} // namespace tolvane
