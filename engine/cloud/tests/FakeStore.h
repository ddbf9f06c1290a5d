/*
 * Plays the store for uploader tests: each request is logged, matched to an operation by its
 * method and query, and answered from memory. Parts gather in one map until a completing POST
 * joins them into an object and derives its checksum, which the attributes answer then reports.
 * The fault switches are plain fields that a test sets before or between requests, and the
 * counters beside them limit how often a fault fires. There is room for one multipart upload at a
 * time, because creating one clears the parts map.
 */
#pragma once

// An in-memory S3 store behind the transport seam: enough of the service to
// drive the uploader through every path, with switches for the faults.

#include "cloud/S3Digest.h"
#include "cloud/S3Transport.h"

#include <QUrlQuery>

#include <map>

struct FakeStore : tolvane::S3Transport {
    enum class Report { correct, none, empty, wrong };

    // Switches.
    int failPart = 0;              // this part number answers 500 ...
    // Large enough to act as "every time", so setting failPart alone makes that part fail on each
    // attempt; a small number lets a later retry succeed.
    int failPartTimes = 1 << 30;   // ... this many times
    // Both this and wrongTagTimes must be set, since the default of zero times switches the fault
    // off.
    int wrongTagPart = 0;          // this part number answers a tag that is not its MD5 ...
    int wrongTagTimes = 0;         // ... this many times
    int failAttributesTimes = 0;
    bool failAbort = false;
    // Tags are quoted either way; this switch changes only the letter case of the hex digits.
    bool quoteUpperTags = false;   // tags as "ABCD…" in quotes
    Report report = Report::correct;
    QByteArray errorBody = "<Error><Code>InternalError</Code></Error>";
    std::function<void()> onPart;  // called as each part arrives

    // What happened.
    std::vector<tolvane::S3HttpRequest> requests;
    std::map<QString, QByteArray> objects;
    std::map<QString, QString> checksums;
    int aborts = 0;

    std::map<int, QByteArray> parts;
    int partFailures = 0;
    int tagFailures = 0;

    // An empty queryPart matches only requests with no query at all, so count("PUT") gives single
    // PUTs and leaves parts out, while count("PUT", "partNumber") gives part attempts, failed ones
    // included.
    int count(const QString& method, const QString& queryPart = {}) const
    {
        int n = 0;
        for (const auto& r : requests)
            n += r.method == method && (queryPart.isEmpty() ? r.url.query().isEmpty() : r.url.query().contains(queryPart));
        return n;
    }

    std::expected<tolvane::S3HttpResponse, tolvane::S3ClientError> send(const tolvane::S3HttpRequest& r,
                                                                        std::stop_token) override
    {
        using tolvane::S3Digest::base64;
        using tolvane::S3Digest::sha256;
        // Logged before any fault is chosen, so refused attempts count as well.
        requests.push_back(r);
        const QUrlQuery query(r.url);
        // Objects are filed under the decoded URL path with its leading slash, not under the bare
        // object key.
        const QString key = r.url.path(QUrl::FullyDecoded);
        const auto md5Tag = [&](const QByteArray& bytes) {
            QString tag = tolvane::S3Digest::hex(tolvane::S3Digest::md5(bytes));
            return QStringLiteral("\"%1\"").arg(quoteUpperTags ? tag.toUpper() : tag);
        };
        // Must come before the plain PUT branch, which would otherwise store a part as a whole
        // object.
        if (r.method == u"PUT" && query.hasQueryItem(QStringLiteral("partNumber"))) {
            const int number = query.queryItemValue(QStringLiteral("partNumber")).toInt();
            if (onPart)
                onPart();
            if (number == failPart && partFailures < failPartTimes) {
                ++partFailures;
                return tolvane::S3HttpResponse{500, {}, errorBody};
            }
            // The bytes are kept even when the tag answered below is wrong; a retry of the same
            // number overwrites them.
            parts[number] = r.body;
            if (number == wrongTagPart && tagFailures < wrongTagTimes) {
                ++tagFailures;
                return tolvane::S3HttpResponse{200, {{QStringLiteral("ETag"), QStringLiteral("\"0000\"")}}, {}};
            }
            return tolvane::S3HttpResponse{200, {{QStringLiteral("ETag"), md5Tag(r.body)}}, {}};
        }
        if (r.method == u"PUT") {
            objects[key] = r.body;
            checksums[key] = base64(sha256(r.body));
            return tolvane::S3HttpResponse{200, {{QStringLiteral("ETag"), md5Tag(r.body)}}, {}};
        }
        if (r.method == u"POST" && query.hasQueryItem(QStringLiteral("uploads"))) {
            parts.clear();
            return tolvane::S3HttpResponse{200, {}, "<R><UploadId>UP</UploadId></R>"};
        }
        // Any POST without "uploads" completes the upload. The request body is not read: whatever
        // parts are held are joined, and the map yields them in ascending number whatever order
        // they arrived in.
        if (r.method == u"POST") {
            QByteArray whole;
            QByteArray digests;
            for (const auto& [n, bytes] : parts) {
                whole += bytes;
                // The composite checksum hashes the parts' raw digests, not their bytes: two parts
                // give 64 bytes of digests, which are hashed once more.
                digests += sha256(bytes);
            }
            objects[key] = whole;
            // As the service reports a composite checksum in object attributes:
            // without the part count.
            checksums[key] = base64(sha256(digests));
            return tolvane::S3HttpResponse{200, {}, "<R><ETag>\"x-2\"</ETag></R>"};
        }
        if (r.method == u"DELETE") {
            // Counted even when failAbort makes the answer a 500, so a test can see that an abort
            // was tried.
            ++aborts;
            return tolvane::S3HttpResponse{failAbort ? 500 : 204, {}, {}};
        }
        if (query.hasQueryItem(QStringLiteral("attributes"))) {
            if (failAttributesTimes > 0) {
                --failAttributesTimes;
                return tolvane::S3HttpResponse{503, {}, "<Error><Code>SlowDown</Code></Error>"};
            }
            // With Report::none no branch below applies and the answer has no Checksum element,
            // unlike Report::empty, which sends the element without text.
            QByteArray body = "<R><ObjectSize>" + QByteArray::number(objects[key].size()) + "</ObjectSize>";
            if (report == Report::correct)
                body += "<Checksum><ChecksumSHA256>" + checksums[key].toLatin1() + "</ChecksumSHA256></Checksum>";
            else if (report == Report::empty)
                body += "<Checksum><ChecksumSHA256></ChecksumSHA256></Checksum>";
            else if (report == Report::wrong)
                body += "<Checksum><ChecksumSHA256>AAAA</ChecksumSHA256></Checksum>";
            return tolvane::S3HttpResponse{200, {}, body + "</R>"};
        }
        // Requests that match no branch, such as a part listing, end here.
        return tolvane::S3HttpResponse{400, {}, "<Error/>"};
    }
};
