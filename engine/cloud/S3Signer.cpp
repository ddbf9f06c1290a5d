/*
 * Signs S3 requests with AWS Signature Version 4. sign() sets the headers the signature must
 * cover, builds the canonical request from method, address, headers and payload hash, hashes it
 * into the string to sign, and signs that with a key derived from the secret. The canonical forms
 * are read from the finished QUrl and header map, so a later change to the address or a signed
 * header no longer matches the signature.
 */
#include "cloud/S3Signer.h"

#include "cloud/S3Digest.h"

#include <QTimeZone>

#include <algorithm>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Blanks and tabs off both ends, every inner run of blanks down to one.
QString trimmedValue(const QString& value)
{
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && (value[begin] == u' ' || value[begin] == u'\t'))
        ++begin;
    while (end > begin && (value[end - 1] == u' ' || value[end - 1] == u'\t'))
        --end;
    QString out;
    out.reserve(end - begin);
    bool inBlank = false;
    for (qsizetype i = begin; i < end; ++i) {
        const QChar c = value[i];
        // Only spaces are folded; a tab between words counts as text and is kept. An "a", three
        // spaces and a "b" come out with one space between them.
        if (c == u' ') {
            if (!inBlank)
                out.append(c);
            inBlank = true;
        } else {
            out.append(c);
            inBlank = false;
        }
    }
    return out;
}

// Lower-cased names with their values; two names equal but for case are one
// header, their values joined by "," in map order as HTTP combines them.
std::map<QString, QString> lowered(const S3HeaderMap& headers)
{
    // std::map also sorts by the lower-cased name, the order signing requires for the header lines
    // and the name list alike.
    std::map<QString, QString> out;
    for (const auto& [name, value] : headers) {
        const QString key = name.toLower();
        auto it = out.find(key);
        if (it == out.end())
            out.emplace(key, trimmedValue(value));
        else
            it->second += u',' + trimmedValue(value);
    }
    return out;
}

void removeEntry(S3HeaderMap& headers, const QString& lowerName)
{
    // The loop goes on after a match, since spellings such as "Host" and "HOST" may both be
    // present; lowerName must itself be lower case or nothing matches.
    for (auto it = headers.begin(); it != headers.end();) {
        if (it->first.toLower() == lowerName)
            it = headers.erase(it);
        else
            ++it;
    }
}

void replaceEntry(S3HeaderMap& headers, const QString& lowerName, const QString& value)
{
    // Without this an old "Host" could stay beside the new "host", and lowered() would join both
    // values into one signed line.
    removeEntry(headers, lowerName);
    headers[lowerName] = value;
}

QString encodedPieces(const QString& decodedPath)
{
    const QStringList pieces = decodedPath.split(u'/', Qt::KeepEmptyParts);
    QStringList encoded;
    encoded.reserve(pieces.size());
    for (const QString& piece : pieces)
        encoded.append(S3Signer::uriEncode(piece, true));
    return encoded.join(u'/');
}

} // namespace

// The day is taken in UTC, so 01:30 at +02:00 belongs to the day before.
QString S3Signer::dateStamp(const QDateTime& at)
{
    const QDate d = at.toTimeZone(QTimeZone::utc()).date();
    return QStringLiteral("%1%2%3").arg(d.year(), 4, 10, QLatin1Char('0')).arg(twoDigits(d.month()), twoDigits(d.day()));
}

// Starts with the dateStamp of the same moment, so the day in x-amz-date agrees with the day in
// the scope; 09:05:07 UTC adds "T090507Z".
QString S3Signer::amzDate(const QDateTime& at)
{
    const QTime t = at.toTimeZone(QTimeZone::utc()).time();
    return dateStamp(at) + u'T' + twoDigits(t.hour()) + twoDigits(t.minute()) + twoDigits(t.second()) + u'Z';
}

QString S3Signer::hostValue(const QUrl& url)
{
    QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty())
        return {};
    if (host.contains(u':'))
        host = u'[' + host + u']'; // an IPv6 literal as it stands in the Host header
    // QUrl gives -1 when the address names no port. A port that is written is kept, so "::1" with
    // port 9000 gives "[::1]:9000".
    if (url.port() >= 0)
        host += u':' + QString::number(url.port());
    return host;
}

QString S3Signer::canonicalURI(const QUrl& url)
{
    // Decoding first keeps the path from being encoded twice: "%20" comes back as "%20", not
    // "%2520".
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty())
        return QStringLiteral("/");
    return encodedPieces(path);
}

QString S3Signer::canonicalQuery(const QUrl& url)
{
    // Read back from the text that goes out, so the server, decoding the same
    // text, arrives at the same items.
    const QString query = url.query(QUrl::FullyEncoded);
    if (query.isEmpty())
        return {};
    std::vector<std::pair<QString, QString>> pairs;
    for (const QString& item : query.split(u'&', Qt::SkipEmptyParts)) {
        // Only the first "=" divides, so "a=b=c" is "a" with the value "b=c". A bare "uploads"
        // gets an empty value and is signed as "uploads=".
        const qsizetype eq = item.indexOf(u'=');
        const QString name = eq < 0 ? item : item.left(eq);
        const QString value = eq < 0 ? QString() : item.mid(eq + 1);
        const QString decodedName = QString::fromUtf8(QByteArray::fromPercentEncoding(name.toUtf8()));
        const QString decodedValue = QString::fromUtf8(QByteArray::fromPercentEncoding(value.toUtf8()));
        pairs.emplace_back(uriEncode(decodedName, true), uriEncode(decodedValue, true));
    }
    // Sorted after encoding, by name and then by value, because signing defines the order on the
    // encoded text: "b=2&a=1&a" becomes "a=&a=1&b=2".
    std::stable_sort(pairs.begin(), pairs.end());
    QStringList parts;
    parts.reserve(qsizetype(pairs.size()));
    for (const auto& [name, value] : pairs)
        parts.append(name + u'=' + value);
    return parts.join(u'&');
}

QString S3Signer::canonicalHeaders(const S3HeaderMap& headers)
{
    QString out;
    for (const auto& [name, value] : lowered(headers))
        out += name + u':' + value + u'\n';
    return out;
}

QString S3Signer::signedHeaderList(const S3HeaderMap& headers)
{
    QStringList names;
    for (const auto& entry : lowered(headers))
        names.append(entry.first);
    return names.join(u';');
}

QString S3Signer::canonicalRequest(const QString& method, const QUrl& url, const S3HeaderMap& headers,
                                   const QString& payloadHash)
{
    // canonicalHeaders already ends its last line with a newline, so the one added after it makes
    // the empty line the format has before the signed names.
    return method + u'\n' + canonicalURI(url) + u'\n' + canonicalQuery(url) + u'\n' + canonicalHeaders(headers)
        + u'\n' + signedHeaderList(headers) + u'\n' + payloadHash;
}

QString S3Signer::stringToSign(const QString& amzDate, const QString& scope, const QString& canonicalRequest)
{
    return QStringLiteral("AWS4-HMAC-SHA256\n") + amzDate + u'\n' + scope + u'\n'
        + sha256Hex(canonicalRequest.toUtf8());
}

QByteArray S3Signer::signingKey(const QString& secretAccessKey, const QString& dateStamp, const QString& region,
                                const QString& service)
{
    // The raw 32 bytes of each step are the key of the next, so the order matters and the result
    // fits just one day, region and service.
    QByteArray key = S3Digest::hmacSha256(QByteArray("AWS4") + secretAccessKey.toUtf8(), dateStamp.toUtf8());
    key = S3Digest::hmacSha256(key, region.toUtf8());
    key = S3Digest::hmacSha256(key, service.toUtf8());
    return S3Digest::hmacSha256(key, QByteArrayLiteral("aws4_request"));
}

S3HeaderMap S3Signer::sign(const QString& method, const QUrl& url, const S3HeaderMap& headers,
                           const QString& payloadHash, const QDateTime& at) const
{
    const QString date = dateStamp(at);
    const QString stamp = amzDate(at);
    S3HeaderMap out = headers;
    removeEntry(out, QStringLiteral("authorization")); // a stale one is never signed
    replaceEntry(out, QStringLiteral("host"), hostValue(url));
    replaceEntry(out, QStringLiteral("x-amz-date"), stamp);
    replaceEntry(out, QStringLiteral("x-amz-content-sha256"), payloadHash);
    // Added before canonicalRequest runs, so the token is part of what is signed.
    if (credentials.sessionToken)
        replaceEntry(out, QStringLiteral("x-amz-security-token"), *credentials.sessionToken);

    const QString scope = date + u'/' + region + u'/' + service + QStringLiteral("/aws4_request");
    const QString request = canonicalRequest(method, url, out, payloadHash);
    const QByteArray key = signingKey(credentials.secretAccessKey, date, region, service);
    const QString signature = S3Digest::hex(S3Digest::hmacSha256(key, stringToSign(stamp, scope, request).toUtf8()));

    // The right side of an assignment is evaluated first, so signedHeaderList(out) runs before the
    // Authorization entry exists and names the same headers as the request hashed above.
    out[QStringLiteral("Authorization")] = QStringLiteral("AWS4-HMAC-SHA256 Credential=") + credentials.accessKeyID
        + u'/' + scope + QStringLiteral(", SignedHeaders=") + signedHeaderList(out) + QStringLiteral(", Signature=")
        + signature;
    return out;
}

QString S3Signer::sha256Hex(const QByteArray& data) { return S3Digest::hex(S3Digest::sha256(data)); }

QString S3Signer::uriEncode(const QString& text, bool encodeSlash)
{
    static const char digits[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // char may be signed; without the cast a byte such as 0xC3 could be negative and b >> 4
        // would index before the table. "é" is C3 A9 in UTF-8 and gives "%C3%A9".
        const auto b = static_cast<unsigned char>(ch);
        const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')
            || b == '-' || b == '.' || b == '_' || b == '~';
        if (unreserved || (b == '/' && !encodeSlash)) {
            out.append(QChar(b));
        } else {
            out.append(u'%');
            out.append(QChar(digits[b >> 4]));
            out.append(QChar(digits[b & 0xF]));
        }
    }
    return out;
}

} // namespace tolvane
