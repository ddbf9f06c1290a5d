#pragma once

#include "cloud/S3Config.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <map>

namespace tolvane {

// Request headers, one entry per name. Names keep the caller's spelling;
// the signer treats names that differ only in case as the same header.
using S3HeaderMap = std::map<QString, QString>;

// AWS Signature Version 4 in its header form. Holds no state beyond its
// three fields; the signing key is derived afresh for every request.
struct S3Signer {
    S3Credentials credentials;
    QString region;
    QString service;

    bool operator==(const S3Signer&) const = default;

    // The hex SHA-256 of zero bytes: the payload hash of a request without body.
    static constexpr const char* emptyPayloadHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    static constexpr const char* unsignedPayload = "UNSIGNED-PAYLOAD";

    // The headers to send: the caller's, plus "host", "x-amz-date",
    // "x-amz-content-sha256", "x-amz-security-token" (with a session token)
    // and "Authorization". Every header in the map is signed. The "host"
    // entry is exactly the Host header that has to go out.
    S3HeaderMap sign(const QString& method, const QUrl& url, const S3HeaderMap& headers,
                     const QString& payloadHash, const QDateTime& at) const;

    // The pieces, for tests and diagnostics.
    static QString dateStamp(const QDateTime& at);  // "20130524"
    static QString amzDate(const QDateTime& at);    // "20130524T000000Z"
    static QString hostValue(const QUrl& url);      // host, plus ":port" whenever the URL names one
    static QString canonicalURI(const QUrl& url);
    static QString canonicalQuery(const QUrl& url);
    static QString canonicalHeaders(const S3HeaderMap& headers);
    static QString signedHeaderList(const S3HeaderMap& headers);
    static QString canonicalRequest(const QString& method, const QUrl& url, const S3HeaderMap& headers,
                                    const QString& payloadHash);
    static QString stringToSign(const QString& amzDate, const QString& scope, const QString& canonicalRequest);
    static QByteArray signingKey(const QString& secretAccessKey, const QString& dateStamp,
                                 const QString& region, const QString& service);

    static QString sha256Hex(const QByteArray& data);

    // Percent-encoding of the UTF-8 bytes: A-Z a-z 0-9 - . _ ~ stay, "/" stays
    // unless encodeSlash, every other byte becomes %XX in upper-case hex.
    static QString uriEncode(const QString& text, bool encodeSlash);
};

} // namespace tolvane
