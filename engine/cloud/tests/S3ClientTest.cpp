/*
 * Tests S3Client from two sides. The S3ClientWire tests send real HTTP to a local StubServer,
 * whose handler picks a reply by method and target, and then examine the requests it received,
 * often by recomputing their signatures. The S3Client tests put a RecordingTransport in place of
 * the network to pin headers, URLs and refusals, or call the static helpers directly. Recorded
 * requests are looked up by index, so the order of the client calls in a test decides which
 * request an assertion looks at.
 */
#include "cloud/S3Client.h"
#include "cloud/S3Digest.h"

#include "QtPrint.h"
#include "StubServer.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <thread>

using namespace tolvane;
using namespace std::chrono_literals;

namespace {

// The last field is the session token; the header test sets one on a copy.
const S3Credentials keys{QStringLiteral("AKIDSTUB"), QStringLiteral("stub/secret+key"), std::nullopt};

// Path style puts the bucket in the path, which is why expected targets begin with /media/. The
// region and service must stay the same as those written out in signatureHolds, or no signature
// would match.
S3Config stubConfig(quint16 port, bool pathStyle = true)
{
    return S3Config{QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), QStringLiteral("us-east-1"),
                    QStringLiteral("media"), pathStyle, QStringLiteral("s3")};
}

// Checks a received request the way a store does: rebuilt from the bytes on
// the wire, never from what the client meant to send.
::testing::AssertionResult signatureHolds(const StubRequest& r, const S3Credentials& credentials)
{
    const QString authorization = QString::fromUtf8(r.header("Authorization"));
    const qsizetype sh = authorization.indexOf(QStringLiteral("SignedHeaders="));
    const qsizetype sig = authorization.indexOf(QStringLiteral("Signature="));
    if (sh < 0 || sig < 0)
        return ::testing::AssertionFailure() << "no signature";
    // 14 is the length of "SignedHeaders=" and the list runs up to the next comma. With the list
    // "host;x-amz-date" the loop below looks up host and x-amz-date.
    const QString names = authorization.mid(sh + 14, authorization.indexOf(u',', sh) - sh - 14);
    S3HeaderMap headers;
    for (const QString& name : names.split(u';')) {
        // A signed header that is missing and one that was sent twice both fail here, since either
        // way the signed value would not be the single value on the wire.
        if (r.count(name.toUtf8()) != 1)
            return ::testing::AssertionFailure() << "signed header not sent once: " << name.toStdString();
        headers[name] = QString::fromUtf8(r.header(name.toUtf8()));
    }
    // Built from the Host header and the raw request target, so a path that was re-encoded or
    // shortened after signing gives another canonical request and a mismatch.
    const QUrl url = QUrl::fromEncoded("http://" + r.header("Host") + r.target, QUrl::StrictMode);
    const QString payload = QString::fromUtf8(r.header("x-amz-content-sha256"));
    // The signature covers only the declared hash, so the body itself has to be compared with that
    // hash separately.
    if (payload != S3Signer::sha256Hex(r.body))
        return ::testing::AssertionFailure() << "payload hash differs from the body";
    const QString amzDate = QString::fromUtf8(r.header("x-amz-date"));
    // The first eight characters of the timestamp are the day: 20240305T070809Z gives 20240305,
    // used both in the scope and in the signing key.
    const QString scope = amzDate.left(8) + QStringLiteral("/us-east-1/s3/aws4_request");
    const QString request = S3Signer::canonicalRequest(QString::fromUtf8(r.method), url, headers, payload);
    const QByteArray key = S3Signer::signingKey(credentials.secretAccessKey, amzDate.left(8),
                                                QStringLiteral("us-east-1"), QStringLiteral("s3"));
    const QString expected = S3Digest::hex(S3Digest::hmacSha256(key, S3Signer::stringToSign(amzDate, scope, request).toUtf8()));
    // 10 is the length of "Signature="; everything after it is compared, so the signature has to
    // be the last field of the header.
    if (authorization.mid(sig + 10) != expected)
        return ::testing::AssertionFailure() << "signature differs; canonical request:\n" << request.toStdString();
    return ::testing::AssertionSuccess();
}

StubReply xml(QByteArray body, int status = 200) { return StubReply{status, {}, std::move(body), 0ms}; }

// The tag is inserted as it stands, so a caller chooses between plain quotes, entities and no
// quotes to exercise the tag clean-up.
QByteArray partXml(int number, qint64 size, const QByteArray& eTag)
{
    return "<Part><PartNumber>" + QByteArray::number(number) + "</PartNumber><ETag>" + eTag + "</ETag><Size>"
        + QByteArray::number(size) + "</Size></Part>";
}

// Records what would be sent and answers from a script, without a network.
struct RecordingTransport : S3Transport {
    // The default answer carries both an ETag header and an UploadId element, so every client
    // operation used with it succeeds without a script of its own.
    std::function<S3HttpResponse(const S3HttpRequest&)> answer = [](const S3HttpRequest&) {
        return S3HttpResponse{200, {{QStringLiteral("ETag"), QStringLiteral("\"e\"")}}, "<UploadId>u</UploadId>"};
    };
    std::vector<S3HttpRequest> sent;
    std::expected<S3HttpResponse, S3ClientError> send(const S3HttpRequest& request, std::stop_token) override
    {
        // Only requests that reach the transport are recorded; an empty list therefore proves that
        // the client refused before sending.
        sent.push_back(request);
        return answer(request);
    }
    // Names match without regard to case, and a header that was not sent gives "<absent>", which
    // can't be confused with one sent empty.
    QString header(size_t i, const QString& name) const
    {
        for (const auto& [n, v] : sent.at(i).headers)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return QStringLiteral("<absent>");
    }
};

QString signedList(const QString& authorization)
{
    const qsizetype sh = authorization.indexOf(QStringLiteral("SignedHeaders="));
    return authorization.mid(sh + 14, authorization.indexOf(u',', sh) - sh - 14);
}

} // namespace

// Runs all seven operations against one stub with a key and an upload id that need escaping, then
// checks that what was signed is what arrived.
TEST(S3ClientWire, EveryOperationIsSignedAsItGoesOutIncludingHostAndOddKeys)
{
    StubServer server([](const StubRequest& r) {
        // Has to be tested before the general POST branch, which stands for completion. The id
        // holds +, / and =, which must come back unchanged here and be escaped when sent in a
        // query.
        if (r.method == "POST" && r.target.endsWith("?uploads"))
            return xml("<InitiateMultipartUploadResult><UploadId>up+id/=1</UploadId></InitiateMultipartUploadResult>");
        if (r.method == "PUT")
            return StubReply{200, {{"ETag", "\"abc\""}, {"x-amz-checksum-sha256", "c2k="}}, {}, 0ms};
        // The quotes arrive as XML entities; the receipt below must hold the bare tag full-2.
        if (r.method == "POST")
            return xml("<CompleteMultipartUploadResult><ETag>&quot;full-2&quot;</ETag><ChecksumSHA256>x-2</ChecksumSHA256>"
                       "</CompleteMultipartUploadResult>");
        if (r.method == "DELETE")
            return StubReply{204, {}, {}, 0ms};
        if (r.target.contains("attributes"))
            return xml("<GetObjectAttributesResponse><ETag>\"t\"</ETag><Checksum><ChecksumSHA256>cs=</ChecksumSHA256>"
                       "</Checksum><ObjectSize>+42</ObjectSize></GetObjectAttributesResponse>");
        return xml("<ListPartsResult><IsTruncated>false</IsTruncated>" + partXml(1, 5, "&quot;p1&quot;")
                   + "</ListPartsResult>");
    });
    const S3Client client(stubConfig(server.port()), keys);
    // The dot segments matter: in an object key ".." and "." are ordinary text, so resolving them
    // would address another object.
    const QString key = QStringLiteral("day 1/../A001+C002 é%.mov/./x");

    const auto put = client.putObject(key, QByteArrayLiteral("hello"), QStringLiteral("c2k="));
    ASSERT_TRUE(put) << put.error().description().toStdString();
    EXPECT_EQ(*put, (S3UploadReceipt{QStringLiteral("abc"), QStringLiteral("c2k=")}));
    const auto id = client.createMultipartUpload(key);
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, QStringLiteral("up+id/=1"));
    // The body is large enough to show that a longer upload arrives whole and without an Expect
    // header.
    const auto tag = client.uploadPart(key, *id, 2, QByteArray(100000, 'x'), std::nullopt);
    ASSERT_TRUE(tag);
    EXPECT_EQ(*tag, QStringLiteral("abc"));
    const auto done = client.completeMultipartUpload(key, *id, {{2, *tag, std::nullopt}});
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, (S3UploadReceipt{QStringLiteral("full-2"), QStringLiteral("x-2")}));
    const auto parts = client.listParts(key, *id);
    ASSERT_TRUE(parts);
    EXPECT_EQ(*parts, (std::vector<S3ExistingPart>{{1, 5, QStringLiteral("p1")}}));
    ASSERT_TRUE(client.abortMultipartUpload(key, *id));
    const auto attributes = client.getObjectAttributes(key);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(*attributes, (S3ObjectAttributes{QStringLiteral("cs="), QStringLiteral("t"), 42}));

    const auto requests = server.requests();
    // The order is put, create, part, complete, list, abort, attributes, so index 2 is the part
    // and index 3 the completion.
    ASSERT_EQ(requests.size(), 7u);
    // Slashes and dots stay, while a space becomes %20, + becomes %2B, é becomes its two UTF-8
    // bytes %C3%A9, and % becomes %25.
    const QByteArray path = "/media/day%201/../A001%2BC002%20%C3%A9%25.mov/./x";
    const QByteArray host = "127.0.0.1:" + QByteArray::number(server.port());
    for (const StubRequest& r : requests) {
        EXPECT_TRUE(r.target.startsWith(path)) << r.target.toStdString();
        EXPECT_EQ(r.header("Host"), host);
        EXPECT_EQ(r.count("Host"), 1);
        // libcurl can add "Expect: 100-continue" to larger uploads by itself; none may go out.
        EXPECT_EQ(r.count("Expect"), 0);
        EXPECT_TRUE(signatureHolds(r, keys)) << r.method.toStdString() << ' ' << r.target.toStdString();
    }
    // A bare + in a query is read as a space by many servers, so the id travels as up%2Bid%2F%3D1.
    EXPECT_EQ(requests[2].target, path + "?partNumber=2&uploadId=up%2Bid%2F%3D1");
    EXPECT_EQ(requests[2].body.size(), 100000);
    // The tag goes back without quotes, as uploadPart returned it, and a part given without a
    // checksum has no ChecksumSHA256 element.
    EXPECT_EQ(requests[3].body, QByteArray("<CompleteMultipartUpload><Part><PartNumber>2</PartNumber><ETag>abc</ETag>"
                                           "</Part></CompleteMultipartUpload>"));
}

// The counter-check for signatureHolds: a verifier that accepted everything would make the other
// signature assertions meaningless.
TEST(S3ClientWire, WrongSecretDoesNotVerify)
{
    StubServer server([](const StubRequest&) { return StubReply{200, {{"ETag", "e"}}, {}, 0ms}; });
    const S3Client client(stubConfig(server.port()), keys);
    ASSERT_TRUE(client.putObject(QStringLiteral("k"), QByteArrayLiteral("x"), std::nullopt));
    S3Credentials other = keys;
    other.secretAccessKey = QStringLiteral("not the secret");
    EXPECT_FALSE(signatureHolds(server.requests().at(0), other));
}

TEST(S3ClientWire, ListingFollowsThreePagesInOrder)
{
    StubServer server([](const StubRequest& r) {
        // A request without a marker is the first page; the next branches tell the second page
        // from the third by the marker value.
        if (!r.target.contains("part-number-marker"))
            return xml("<ListPartsResult><IsTruncated>true</IsTruncated><NextPartNumberMarker>2</NextPartNumberMarker>"
                       + partXml(1, 8, "\"a\"") + partXml(2, 8, "&#34;b&#34;") + "</ListPartsResult>");
        // The marker moves on to 4 although part 4 has the size 12.5, which is not a whole number
        // and drops the part from the result. Paging must not depend on which parts were kept.
        if (r.target.endsWith("part-number-marker=2"))
            return xml("<ListPartsResult><IsTruncated>true</IsTruncated><NextPartNumberMarker>4</NextPartNumberMarker>"
                       + partXml(3, 8, "c") + "<Part><PartNumber>4</PartNumber><ETag>d</ETag><Size>12.5</Size></Part>"
                       + "</ListPartsResult>");
        // An empty size drops part 6 in the same way, so the listing ends up with parts 1, 2, 3
        // and 5.
        return xml("<ListPartsResult><IsTruncated>false</IsTruncated>" + partXml(5, 3, "&quot;e&quot;")
                   + "<Part><PartNumber>6</PartNumber><ETag>f</ETag><Size></Size></Part></ListPartsResult>");
    });
    const S3Client client(stubConfig(server.port()), keys);
    const auto parts = client.listParts(QStringLiteral("k"), QStringLiteral("U"));
    ASSERT_TRUE(parts) << parts.error().description().toStdString();
    EXPECT_EQ(*parts, (std::vector<S3ExistingPart>{{1, 8, QStringLiteral("a")},
                                                   {2, 8, QStringLiteral("b")},
                                                   {3, 8, QStringLiteral("c")},
                                                   {5, 3, QStringLiteral("e")}}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, QByteArray("/media/k?uploadId=U"));
    // Each follow-up request carries the NextPartNumberMarker of the page before it, and is signed
    // afresh with that longer query.
    EXPECT_EQ(requests[1].target, QByteArray("/media/k?uploadId=U&part-number-marker=2"));
    EXPECT_EQ(requests[2].target, QByteArray("/media/k?uploadId=U&part-number-marker=4"));
    for (const auto& r : requests)
        EXPECT_TRUE(signatureHolds(r, keys));
}

// Guards against an endless loop: the stub claims forever that more pages follow after marker 1.
TEST(S3ClientWire, ListingStopsWhenTheServerRepeatsItsMarker)
{
    StubServer server([](const StubRequest&) {
        return xml("<ListPartsResult><IsTruncated>true</IsTruncated><NextPartNumberMarker>1</NextPartNumberMarker>"
                   + partXml(1, 8, "a") + "</ListPartsResult>");
    });
    const S3Client client(stubConfig(server.port()), keys);
    const auto parts = client.listParts(QStringLiteral("k"), QStringLiteral("U"));
    ASSERT_TRUE(parts);
    EXPECT_EQ(server.requests().size(), 2u); // the first page, then the page after marker 1 once
    // Both pages hold part 1, and the listing keeps both copies rather than merging them.
    EXPECT_EQ(parts->size(), 2u);
}

TEST(S3ClientWire, ListingEndsOnAnythingButExactlyTrue)
{
    // Three ways to end after one page: "True" with a capital letter, false despite a marker, and
    // true with no marker to continue from.
    for (const QByteArray& truncated : {QByteArray("<IsTruncated>True</IsTruncated><NextPartNumberMarker>1</NextPartNumberMarker>"),
                                        QByteArray("<IsTruncated>false</IsTruncated><NextPartNumberMarker>1</NextPartNumberMarker>"),
                                        QByteArray("<IsTruncated>true</IsTruncated>")}) {
        // A new server for each case starts the request count at zero. The handler refers to the
        // loop variable, which outlives the server.
        StubServer server([&](const StubRequest&) { return xml("<R>" + truncated + partXml(1, 8, "a") + "</R>"); });
        const auto parts = S3Client(stubConfig(server.port()), keys).listParts(QStringLiteral("k"), QStringLiteral("U"));
        ASSERT_TRUE(parts);
        EXPECT_EQ(server.requests().size(), 1u) << truncated.toStdString();
    }
}

TEST(S3ClientWire, ErrorAnswers)
{
    StubServer server([](const StubRequest& r) {
        // S3 can answer a completion with status 200 and still put an error in the body, so the
        // status alone must not count as success. The expected error keeps the 200 together with
        // the body text.
        if (r.method == "POST" && r.target.contains("uploadId"))
            return xml("<Error><Code>InternalError</Code><Message>We encountered an internal error.</Message></Error>");
        // An answer without an UploadId has to be an error, because later part requests would have
        // no upload to name.
        if (r.method == "POST")
            return xml("<InitiateMultipartUploadResult></InitiateMultipartUploadResult>");
        if (r.method == "DELETE")
            return xml("<Error><Code>NoSuchUpload</Code></Error>", 404);
        // Succeeds by status but has no ETag header; completion needs that tag, so the client
        // reports the field as missing.
        if (r.method == "PUT" && r.target.contains("partNumber"))
            return xml({});
        // These bytes are not valid UTF-8, and the resulting error has empty text instead of
        // replacement characters.
        return StubReply{500, {}, QByteArray("\xff\xfe not utf-8"), 0ms};
    });
    const S3Client client(stubConfig(server.port()), keys);
    const auto complete = client.completeMultipartUpload(QStringLiteral("k"), QStringLiteral("U"), {});
    ASSERT_FALSE(complete);
    EXPECT_EQ(complete.error(), S3ClientError::httpError(200, QStringLiteral("<Error><Code>InternalError</Code><Message>"
                                                                             "We encountered an internal error.</Message></Error>")));
    EXPECT_EQ(client.createMultipartUpload(QStringLiteral("k")).error(), S3ClientError::missingField(QStringLiteral("UploadId")));
    EXPECT_EQ(client.uploadPart(QStringLiteral("k"), QStringLiteral("U"), 1, "x", std::nullopt).error(),
              S3ClientError::missingField(QStringLiteral("ETag")));
    EXPECT_EQ(client.abortMultipartUpload(QStringLiteral("k"), QStringLiteral("U")).error(),
              S3ClientError::httpError(404, QStringLiteral("<Error><Code>NoSuchUpload</Code></Error>")));
    EXPECT_EQ(client.putObject(QStringLiteral("k"), "x", std::nullopt).error(), S3ClientError::httpError(500, QString()));
}

// Covers the two ways to leave a silent server, which must stay distinguishable: a transport error
// when the transport gives up, and cancelled when the caller asks for a stop.
TEST(S3ClientWire, SilenceEndsTheRequestAndAStopEndsItAtOnce)
{
    // The reply would succeed if it were awaited, so an error in either half means the request
    // ended before the 4000 ms were over.
    StubServer server([](const StubRequest&) { return StubReply{200, {{"ETag", "e"}}, {}, 4000ms}; });
    auto impatient = std::make_shared<S3CurlTransport>(S3CurlTransport::Options{5, 1});
    const auto slow = S3Client(stubConfig(server.port()), keys, impatient).putObject(QStringLiteral("k"), "x", std::nullopt);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().kind, S3ClientError::Kind::transport);

    std::stop_source stop;
    // The stop has to come from another thread because putObject blocks this one. It fires after
    // 200 ms, well ahead of the reply.
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    const auto stopped = S3Client(stubConfig(server.port()), keys).putObject(QStringLiteral("k"), "x", std::nullopt,
                                                                             stop.get_token());
    // Joined before the assertions: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable would terminate the program.
    stopper.join();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, S3ClientError::Kind::cancelled);
}

TEST(S3Client, PlainHttpOnlyToThisMachineAndNothingElseLeaves)
{
    auto transport = std::make_shared<RecordingTransport>();
    // Plain HTTP to an address other than this machine is refused with its own error kind, apart
    // from the malformed-URL one. The same config is altered for the cases below, and a new client
    // is built for each.
    S3Config config{QUrl(QStringLiteral("http://10.1.2.3:9000")), QStringLiteral("r"), QStringLiteral("media"), true,
                    QStringLiteral("s3")};
    EXPECT_EQ(S3Client(config, keys, transport).putObject(QStringLiteral("k"), "x", std::nullopt).error().kind,
              S3ClientError::Kind::insecureEndpoint);
    // The loopback address does not help here, since the scheme is neither http nor https.
    config.endpoint = QUrl(QStringLiteral("ftp://127.0.0.1"));
    EXPECT_EQ(S3Client(config, keys, transport).getObjectAttributes(QStringLiteral("k")).error(), S3ClientError::badURL());
    // Checked before the https request, so it covers both refusals: no signed header left the
    // client.
    EXPECT_TRUE(transport->sent.empty());
    config.endpoint = QUrl(QStringLiteral("https://10.1.2.3:443"));
    EXPECT_TRUE(S3Client(config, keys, transport).putObject(QStringLiteral("k"), "x", std::nullopt));
    ASSERT_EQ(transport->sent.size(), 1u);
    // An explicit default port is sent as it was signed.
    EXPECT_EQ(transport->header(0, QStringLiteral("Host")), QStringLiteral("10.1.2.3:443"));
}

// Pins which headers are signed and sent by each operation. The lists are in the sorted,
// lower-case form that signing requires, so a header added to an operation shows up as a changed
// list.
TEST(S3Client, HeadersOfEachOperationArePinned)
{
    auto transport = std::make_shared<RecordingTransport>();
    S3Credentials withToken = keys;
    // With a token set, x-amz-security-token has to appear in every signed list checked below.
    withToken.sessionToken = QStringLiteral("session");
    const S3Client client(S3Config{QUrl(QStringLiteral("https://s3.example")), QStringLiteral("r"),
                                   QStringLiteral("media"), true, QStringLiteral("s3")},
                          withToken, transport,
                          [] { return QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), QTimeZone::utc()); });
    // An empty body is the edge case here: content-length must still be sent, as 0, and the
    // payload hash must be that of empty input. The calls from here on fill indices 0 to 5 in
    // order.
    ASSERT_TRUE(client.putObject(QStringLiteral("k"), QByteArray(), QStringLiteral("sum=")));
    ASSERT_TRUE(client.createMultipartUpload(QStringLiteral("k")));
    ASSERT_TRUE(client.uploadPart(QStringLiteral("k"), QStringLiteral("u"), 3, "abc", QStringLiteral("p=")));
    ASSERT_TRUE(client.completeMultipartUpload(QStringLiteral("k"), QStringLiteral("u"), {}));
    ASSERT_TRUE(client.abortMultipartUpload(QStringLiteral("k"), QStringLiteral("u")));
    ASSERT_TRUE(client.getObjectAttributes(QStringLiteral("k")));
    const auto& t = *transport;
    ASSERT_EQ(t.sent.size(), 6u);
    EXPECT_EQ(signedList(t.header(0, QStringLiteral("Authorization"))),
              QStringLiteral("content-length;host;x-amz-checksum-sha256;x-amz-content-sha256;x-amz-date;"
                             "x-amz-sdk-checksum-algorithm;x-amz-security-token"));
    EXPECT_EQ(t.header(0, QStringLiteral("content-length")), QStringLiteral("0"));
    EXPECT_EQ(t.header(0, QStringLiteral("x-amz-content-sha256")), QString::fromLatin1(S3Signer::emptyPayloadHash));

    EXPECT_EQ(t.sent[1].method, QStringLiteral("POST"));
    // The subresource is written as a bare "uploads", without an equals sign.
    EXPECT_EQ(t.sent[1].url.toString(), QStringLiteral("https://s3.example/media/k?uploads"));
    EXPECT_EQ(t.header(1, QStringLiteral("x-amz-checksum-algorithm")), QStringLiteral("SHA256"));
    // Asks for a checksum over the part checksums, and the completion at index 3 must name the
    // same type.
    EXPECT_EQ(t.header(1, QStringLiteral("x-amz-checksum-type")), QStringLiteral("COMPOSITE"));
    EXPECT_EQ(signedList(t.header(1, QStringLiteral("Authorization"))),
              QStringLiteral("host;x-amz-checksum-algorithm;x-amz-checksum-type;x-amz-content-sha256;x-amz-date;"
                             "x-amz-security-token"));

    EXPECT_EQ(t.sent[2].url.query(), QStringLiteral("partNumber=3&uploadId=u"));
    EXPECT_EQ(t.header(2, QStringLiteral("x-amz-checksum-sha256")), QStringLiteral("p="));
    EXPECT_EQ(t.header(2, QStringLiteral("x-amz-content-sha256")), S3Signer::sha256Hex("abc"));

    EXPECT_EQ(signedList(t.header(3, QStringLiteral("Authorization"))),
              QStringLiteral("content-type;host;x-amz-checksum-type;x-amz-content-sha256;x-amz-date;x-amz-security-token"));
    EXPECT_EQ(t.header(3, QStringLiteral("x-amz-checksum-type")), QStringLiteral("COMPOSITE"));
    // The completion names the checksum type but sends no checksum header of its own.
    EXPECT_EQ(t.header(3, QStringLiteral("x-amz-checksum-sha256")), QStringLiteral("<absent>"));

    EXPECT_EQ(t.sent[4].method, QStringLiteral("DELETE"));
    EXPECT_EQ(signedList(t.header(4, QStringLiteral("Authorization"))),
              QStringLiteral("host;x-amz-content-sha256;x-amz-date;x-amz-security-token"));
    EXPECT_EQ(t.sent[5].url.query(), QStringLiteral("attributes"));
    // These names select what the store returns, and they match the three values that
    // getObjectAttributes hands back.
    EXPECT_EQ(t.header(5, QStringLiteral("x-amz-object-attributes")), QStringLiteral("Checksum,ETag,ObjectSize"));
}

// S3 wants the parts of a completion in ascending order. They are passed as 3, 1, 2 and must be
// written as 1, 2, 3, each keeping its own tag and checksum; part 1 has none, so its element is
// left out rather than written empty.
TEST(S3Client, CompletionBodySortsPartsAndWritesChecksumsOnlyWhereGiven)
{
    EXPECT_EQ(S3Client::completionBody({{3, QStringLiteral("c"), QStringLiteral("C=")},
                                        {1, QStringLiteral("a"), std::nullopt},
                                        {2, QStringLiteral("b"), QStringLiteral("B=")}}),
              QByteArray("<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>a</ETag></Part>"
                         "<Part><PartNumber>2</PartNumber><ETag>b</ETag><ChecksumSHA256>B=</ChecksumSHA256></Part>"
                         "<Part><PartNumber>3</PartNumber><ETag>c</ETag><ChecksumSHA256>C=</ChecksumSHA256></Part>"
                         "</CompleteMultipartUpload>"));
}

// A Message element does not by itself make a 200 answer an error when an ETag is present. An
// answer with neither still succeeds and gives a receipt with empty fields, so a caller can't take
// a tag for granted.
TEST(S3Client, CompletionWithMessageAndETagSucceedsAndWithoutEitherGivesAnEmptyTag)
{
    auto transport = std::make_shared<RecordingTransport>();
    const S3Client client(S3Config{QUrl(QStringLiteral("https://s3.example")), QStringLiteral("r"),
                                   QStringLiteral("media"), true, QStringLiteral("s3")},
                          keys, transport);
    transport->answer = [](const S3HttpRequest&) {
        return S3HttpResponse{200, {}, "<R><Message>fine</Message><ETag>\"x\"</ETag></R>"};
    };
    EXPECT_EQ(client.completeMultipartUpload(QStringLiteral("k"), QStringLiteral("u"), {})->eTag, QStringLiteral("x"));
    transport->answer = [](const S3HttpRequest&) { return S3HttpResponse{200, {}, "<R></R>"}; };
    EXPECT_EQ(*client.completeMultipartUpload(QStringLiteral("k"), QStringLiteral("u"), {}), S3UploadReceipt{});
}

TEST(S3Client, ReadingHelpers)
{
    EXPECT_EQ(S3Client::cleanETag(QStringLiteral("\"abc\"")), QStringLiteral("abc"));
    EXPECT_EQ(S3Client::cleanETag(QStringLiteral("&quot;abc&quot;")), QStringLiteral("abc"));
    EXPECT_EQ(S3Client::cleanETag(QStringLiteral("&#34;abc&#34;")), QStringLiteral("abc"));
    // Quotes are stripped from both ends however many there are, so two in front and one behind
    // still leave abc.
    EXPECT_EQ(S3Client::cleanETag(QStringLiteral("\"\"abc\"")), QStringLiteral("abc"));
    // One leading sign is accepted, but spaces, fractions, empty text and a sign without digits
    // give no value instead of zero.
    EXPECT_EQ(S3Client::decimal(QStringLiteral("+42")), 42);
    EXPECT_EQ(S3Client::decimal(QStringLiteral("-1")), -1);
    EXPECT_EQ(S3Client::decimal(QStringLiteral(" 42")), std::nullopt);
    EXPECT_EQ(S3Client::decimal(QStringLiteral("12.5")), std::nullopt);
    EXPECT_EQ(S3Client::decimal(QString()), std::nullopt);
    EXPECT_EQ(S3Client::decimal(QStringLiteral("+")), std::nullopt);
    EXPECT_EQ(S3Client::decimal(QStringLiteral("9223372036854775807")), std::numeric_limits<qint64>::max());
    // The lowest value has a magnitude one above the highest, so reading the digits as a positive
    // number and negating it afterwards would lose it.
    EXPECT_EQ(S3Client::decimal(QStringLiteral("-9223372036854775808")), std::numeric_limits<qint64>::min());
    // One above the maximum gives no value rather than wrapping round to a negative size.
    EXPECT_EQ(S3Client::decimal(QStringLiteral("9223372036854775808")), std::nullopt);
    // Only a start tag without attributes matches, and an element that is not closed has no value.
    EXPECT_EQ(S3Client::xmlValue(QStringLiteral("<A x=\"1\">v</A>"), QStringLiteral("A")), std::nullopt);
    EXPECT_EQ(S3Client::xmlValue(QStringLiteral("<A>v"), QStringLiteral("A")), std::nullopt);
    // The unclosed third element is dropped without costing the two complete ones before it.
    EXPECT_EQ(S3Client::xmlValues(QStringLiteral("<A>1</A><A>2</A><A>3"), QStringLiteral("A")),
              (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
}
