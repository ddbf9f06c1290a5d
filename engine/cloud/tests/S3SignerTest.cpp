#include "cloud/DropletRemote.h"
#include "cloud/S3Config.h"
#include "cloud/S3Digest.h"
#include "cloud/S3Signer.h"

#include "QtPrint.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace tolvane;

namespace {

const S3Credentials exampleKeys{QStringLiteral("AKIAIOSFODNN7EXAMPLE"),
                                QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"), std::nullopt};

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

QString signatureOf(const QString& authorization)
{
    return authorization.mid(authorization.indexOf(QStringLiteral("Signature=")) + 10);
}

S3Config exampleBucket()
{
    return S3Config{QUrl(QStringLiteral("https://s3.amazonaws.com")), QStringLiteral("us-east-1"),
                    QStringLiteral("examplebucket"), false, QStringLiteral("s3")};
}

} // namespace

// The single-chunk examples of the service's own API reference, signed with
// its example keys at 2013-05-24 00:00:00 UTC on a virtual-host address.
struct PublishedExample {
    const char* name;
    const char* method;
    std::optional<QString> key;
    std::vector<S3QueryItem> query;
    S3HeaderMap headers;
    QByteArray body;
    const char* signedHeaders;
    const char* signature;
};
// Test names in listings show the case name, not the raw bytes.
void PrintTo(const PublishedExample& c, std::ostream* os) { *os << c.name; }

class PublishedSignature : public ::testing::TestWithParam<PublishedExample> {};

TEST_P(PublishedSignature, ReproducesThePublishedAuthorization)
{
    const PublishedExample& example = GetParam();
    const auto url = exampleBucket().objectURL(example.key, example.query);
    ASSERT_TRUE(url);
    const S3Signer signer{exampleKeys, QStringLiteral("us-east-1"), QStringLiteral("s3")};
    const QString payload = S3Signer::sha256Hex(example.body);
    const S3HeaderMap out = signer.sign(QString::fromLatin1(example.method), *url, example.headers, payload,
                                        utc(2013, 5, 24));
    const QString expected = QStringLiteral("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/"
                                            "aws4_request, SignedHeaders=")
        + QString::fromLatin1(example.signedHeaders) + QStringLiteral(", Signature=")
        + QString::fromLatin1(example.signature);
    EXPECT_EQ(out.at(QStringLiteral("Authorization")), expected);
    EXPECT_EQ(out.at(QStringLiteral("host")), QStringLiteral("examplebucket.s3.amazonaws.com"));
}

INSTANTIATE_TEST_SUITE_P(
    AwsExamples, PublishedSignature,
    ::testing::Values(
        PublishedExample{"GetObject", "GET", QStringLiteral("test.txt"), {},
                         {{QStringLiteral("Range"), QStringLiteral("bytes=0-9")}}, {},
                         "host;range;x-amz-content-sha256;x-amz-date",
                         "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
        PublishedExample{"PutObject", "PUT", QStringLiteral("test$file.text"), {},
                         {{QStringLiteral("Date"), QStringLiteral("Fri, 24 May 2013 00:00:00 GMT")},
                          {QStringLiteral("x-amz-storage-class"), QStringLiteral("REDUCED_REDUNDANCY")}},
                         QByteArrayLiteral("Welcome to Amazon S3."),
                         "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class",
                         "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
        PublishedExample{"GetBucketLifecycle", "GET", std::nullopt, {{QStringLiteral("lifecycle"), std::nullopt}}, {},
                         {}, "host;x-amz-content-sha256;x-amz-date",
                         "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
        PublishedExample{"ListObjects", "GET", std::nullopt,
                         {{QStringLiteral("max-keys"), QStringLiteral("2")}, {QStringLiteral("prefix"), QStringLiteral("J")}},
                         {}, {}, "host;x-amz-content-sha256;x-amz-date",
                         "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(S3Signer, GetObjectCanonicalRequestHasThePublishedHash)
{
    const auto url = exampleBucket().objectURL(QStringLiteral("test.txt"));
    S3HeaderMap headers{{QStringLiteral("host"), QStringLiteral("examplebucket.s3.amazonaws.com")},
                        {QStringLiteral("range"), QStringLiteral("bytes=0-9")},
                        {QStringLiteral("x-amz-content-sha256"), QString::fromLatin1(S3Signer::emptyPayloadHash)},
                        {QStringLiteral("x-amz-date"), QStringLiteral("20130524T000000Z")}};
    const QString request = S3Signer::canonicalRequest(QStringLiteral("GET"), *url, headers,
                                                       QString::fromLatin1(S3Signer::emptyPayloadHash));
    EXPECT_EQ(S3Signer::sha256Hex(request.toUtf8()),
              QStringLiteral("7344ae5b7ee6c3e7e6b0fe0640412a37625d1fbfff95c48bbb2dc43964946972"));
}

// Cases from the generic signing suite whose paths already hold percent
// signs: the signer encodes once over the decoded path, so a literal "%20"
// becomes "%2520". They run through the exposed pieces because that suite
// signs no content hash header.
struct SuiteCase {
    const char* name;
    QString decodedPath;
    const char* canonical;
    const char* signature;
};
// Test names in listings show the case name, not the raw bytes.
void PrintTo(const SuiteCase& c, std::ostream* os) { *os << c.name; }

class SigningSuite : public ::testing::TestWithParam<SuiteCase> {};

TEST_P(SigningSuite, PiecesGiveTheSuiteSignature)
{
    const SuiteCase& c = GetParam();
    QUrl url(QStringLiteral("http://host.foo.com"));
    url.setPath(c.decodedPath, QUrl::DecodedMode);
    const S3HeaderMap headers{{QStringLiteral("Date"), QStringLiteral("Mon, 09 Sep 2011 23:36:00 GMT")},
                              {QStringLiteral("Host"), QStringLiteral("host.foo.com")}};
    const QString request = S3Signer::canonicalRequest(QStringLiteral("GET"), url, headers,
                                                       QString::fromLatin1(S3Signer::emptyPayloadHash));
    EXPECT_EQ(request, QString::fromLatin1(c.canonical));
    const QString toSign = S3Signer::stringToSign(QStringLiteral("20110909T233600Z"),
                                                  QStringLiteral("20110909/us-east-1/host/aws4_request"), request);
    const QByteArray key = S3Signer::signingKey(QStringLiteral("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"),
                                                QStringLiteral("20110909"), QStringLiteral("us-east-1"),
                                                QStringLiteral("host"));
    EXPECT_EQ(S3Digest::hex(S3Digest::hmacSha256(key, toSign.toUtf8())), QString::fromLatin1(c.signature));
}

INSTANTIATE_TEST_SUITE_P(
    Suite, SigningSuite,
    ::testing::Values(
        SuiteCase{"Space", QStringLiteral("/%20/foo"),
                  "GET\n/%2520/foo\n\ndate:Mon, 09 Sep 2011 23:36:00 GMT\nhost:host.foo.com\n\ndate;host\n"
                  "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                  "2be9e587d1ee1f0fd02128724b86b4358ba3630d39f493b6e06610a19a50779e"},
        SuiteCase{"Utf8", QStringLiteral("/%E1%88%B4"),
                  "GET\n/%25E1%2588%25B4\n\ndate:Mon, 09 Sep 2011 23:36:00 GMT\nhost:host.foo.com\n\ndate;host\n"
                  "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                  "57b1eb3df3b16a8479c0097b66c0b261cfd65b829419a3f2c3d05319722490b8"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(S3Signer, CanonicalQuerySortsByEncodedNameThenValueAndGivesBareNamesAnEmptyValue)
{
    const S3Config config{QUrl(QStringLiteral("http://127.0.0.1:9000")), QStringLiteral("r"), QStringLiteral("media"),
                          true, QStringLiteral("s3")};
    const auto url = config.objectURL(QStringLiteral("k"),
                                      {{QStringLiteral("uploadId"), QStringLiteral("a+b/c=d")},
                                       {QStringLiteral("part-number-marker"), QStringLiteral("2")},
                                       {QStringLiteral("b"), QStringLiteral("z")},
                                       {QStringLiteral("b"), QStringLiteral("a b")},
                                       {QStringLiteral("uploads"), std::nullopt},
                                       {QStringLiteral("é"), QStringLiteral("ü")}});
    ASSERT_TRUE(url);
    EXPECT_EQ(S3Signer::canonicalQuery(*url),
              QStringLiteral("%C3%A9=%C3%BC&b=a%20b&b=z&part-number-marker=2&uploadId=a%2Bb%2Fc%3Dd&uploads="));
    // The wire keeps the caller's order and the very same escapes.
    EXPECT_EQ(url->query(QUrl::FullyEncoded),
              QStringLiteral("uploadId=a%2Bb%2Fc%3Dd&part-number-marker=2&b=z&b=a%20b&uploads&%C3%A9=%C3%BC"));
}

TEST(S3Signer, HeaderValuesAreTrimmedAndInnerBlankRunsCollapsedButSentUnchanged)
{
    const S3Signer signer{exampleKeys, QStringLiteral("us-east-1"), QStringLiteral("s3")};
    const QUrl url(QStringLiteral("https://h.example/b/k"));
    const S3HeaderMap in{{QStringLiteral("X-Amz-Meta-Note"), QStringLiteral(" \tone   two  three\t ")},
                         {QStringLiteral("Content-Type"), QStringLiteral("text/plain")}};
    const S3HeaderMap out = signer.sign(QStringLiteral("PUT"), url, in, QString::fromLatin1(S3Signer::emptyPayloadHash),
                                        utc(2024, 3, 5, 7, 8, 9));
    EXPECT_EQ(out.at(QStringLiteral("X-Amz-Meta-Note")), QStringLiteral(" \tone   two  three\t "));
    const QString canonical = S3Signer::canonicalRequest(QStringLiteral("PUT"), url, out,
                                                         QString::fromLatin1(S3Signer::emptyPayloadHash));
    EXPECT_TRUE(canonical.contains(QStringLiteral("\nx-amz-meta-note:one two three\n"))) << canonical.toStdString();
    EXPECT_TRUE(out.at(QStringLiteral("Authorization"))
                    .contains(QStringLiteral("SignedHeaders=content-type;host;x-amz-content-sha256;x-amz-date;"
                                             "x-amz-meta-note,")));
}

TEST(S3Signer, WorkedListPartsExample)
{
    const S3Config config{QUrl(QStringLiteral("https://store.example")), QStringLiteral("eu-west-1"),
                          QStringLiteral("media"), true, QStringLiteral("s3")};
    const auto url = config.objectURL(QStringLiteral("a b.mov"), {{QStringLiteral("uploadId"), QStringLiteral("U+1")}});
    ASSERT_TRUE(url);
    const S3Signer signer{exampleKeys, config.region, config.service};
    const QString empty = QString::fromLatin1(S3Signer::emptyPayloadHash);
    const S3HeaderMap out = signer.sign(QStringLiteral("GET"), *url, {}, empty, utc(2024, 3, 5, 7, 8, 9));
    S3HeaderMap signedOnes = out;
    signedOnes.erase(QStringLiteral("Authorization"));
    EXPECT_EQ(S3Signer::canonicalRequest(QStringLiteral("GET"), *url, signedOnes, empty),
              QStringLiteral("GET\n/media/a%20b.mov\nuploadId=U%2B1\nhost:store.example\nx-amz-content-sha256:")
                  + empty + QStringLiteral("\nx-amz-date:20240305T070809Z\n\nhost;x-amz-content-sha256;x-amz-date\n")
                  + empty);
    EXPECT_TRUE(out.at(QStringLiteral("Authorization"))
                    .startsWith(QStringLiteral("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20240305/eu-west-1/s3/"
                                               "aws4_request, SignedHeaders=host;x-amz-content-sha256;x-amz-date, "
                                               "Signature=")));
    EXPECT_EQ(signatureOf(out.at(QStringLiteral("Authorization"))).size(), 64);
}

TEST(S3Signer, SessionTokenIsSignedLastAndOnlyWhenGiven)
{
    S3Credentials keys = exampleKeys;
    const QUrl url(QStringLiteral("https://h.example/b/k"));
    const QString empty = QString::fromLatin1(S3Signer::emptyPayloadHash);
    const auto without = S3Signer{keys, QStringLiteral("r"), QStringLiteral("s3")}.sign(QStringLiteral("GET"), url, {},
                                                                                         empty, utc(2024, 1, 1));
    EXPECT_FALSE(without.contains(QStringLiteral("x-amz-security-token")));
    keys.sessionToken = QStringLiteral("tok/en+=");
    const auto with = S3Signer{keys, QStringLiteral("r"), QStringLiteral("s3")}.sign(QStringLiteral("GET"), url, {},
                                                                                      empty, utc(2024, 1, 1));
    EXPECT_EQ(with.at(QStringLiteral("x-amz-security-token")), QStringLiteral("tok/en+="));
    EXPECT_TRUE(with.at(QStringLiteral("Authorization"))
                    .contains(QStringLiteral("SignedHeaders=host;x-amz-content-sha256;x-amz-date;x-amz-security-token,")));
}

TEST(S3Signer, DatesAreUtcAndTheSignatureFollowsTheSecond)
{
    // 00:30 two hours east of UTC is the previous day in UTC.
    const QDateTime east(QDate(2024, 3, 5), QTime(0, 30, 0), QTimeZone(2 * 3600));
    EXPECT_EQ(S3Signer::dateStamp(east), QStringLiteral("20240304"));
    EXPECT_EQ(S3Signer::amzDate(east), QStringLiteral("20240304T223000Z"));
    EXPECT_EQ(S3Signer::amzDate(utc(2024, 3, 5, 7, 8, 9).addMSecs(900)), QStringLiteral("20240305T070809Z"));

    const S3Signer signer{exampleKeys, QStringLiteral("r"), QStringLiteral("s3")};
    const QUrl url(QStringLiteral("https://h.example/b/k"));
    const QString empty = QString::fromLatin1(S3Signer::emptyPayloadHash);
    const auto a = signer.sign(QStringLiteral("GET"), url, {}, empty, utc(2024, 1, 1, 0, 0, 1));
    const auto b = signer.sign(QStringLiteral("GET"), url, {}, empty, utc(2024, 1, 1, 0, 0, 1));
    const auto c = signer.sign(QStringLiteral("GET"), url, {}, empty, utc(2024, 1, 1, 0, 0, 2));
    EXPECT_EQ(a, b);
    EXPECT_NE(a.at(QStringLiteral("Authorization")), c.at(QStringLiteral("Authorization")));
}

TEST(S3Signer, HostCarriesAnyPortTheAddressNamesEvenTheDefault)
{
    EXPECT_EQ(S3Signer::hostValue(QUrl(QStringLiteral("http://127.0.0.1:9000/x"))), QStringLiteral("127.0.0.1:9000"));
    EXPECT_EQ(S3Signer::hostValue(QUrl(QStringLiteral("https://h.example:443/x"))), QStringLiteral("h.example:443"));
    EXPECT_EQ(S3Signer::hostValue(QUrl(QStringLiteral("https://h.example/x"))), QStringLiteral("h.example"));
    EXPECT_EQ(S3Signer::hostValue(QUrl(QStringLiteral("http://[::1]:9000/x"))), QStringLiteral("[::1]:9000"));
    EXPECT_EQ(S3Signer::hostValue(QUrl(QStringLiteral("file:///x"))), QString());
}

TEST(S3Signer, CallerHeadersInAnyCaseAreReplacedNotDuplicated)
{
    const S3Signer signer{exampleKeys, QStringLiteral("r"), QStringLiteral("s3")};
    const QUrl url(QStringLiteral("https://h.example/b/k"));
    const auto out = signer.sign(QStringLiteral("GET"), url,
                                 {{QStringLiteral("Host"), QStringLiteral("evil.example")},
                                  {QStringLiteral("X-Amz-Date"), QStringLiteral("19990101T000000Z")},
                                  {QStringLiteral("authorization"), QStringLiteral("stale")}},
                                 QString::fromLatin1(S3Signer::emptyPayloadHash), utc(2024, 1, 1));
    EXPECT_FALSE(out.contains(QStringLiteral("Host")));
    EXPECT_FALSE(out.contains(QStringLiteral("X-Amz-Date")));
    EXPECT_FALSE(out.contains(QStringLiteral("authorization")));
    EXPECT_EQ(out.at(QStringLiteral("host")), QStringLiteral("h.example"));
    EXPECT_EQ(out.at(QStringLiteral("x-amz-date")), QStringLiteral("20240101T000000Z"));
}

TEST(S3Signer, UriEncode)
{
    struct Case { QString in; bool slash; QString out; };
    const Case cases[] = {
        {QStringLiteral("a/b c"), false, QStringLiteral("a/b%20c")},
        {QStringLiteral("a/b c"), true, QStringLiteral("a%2Fb%20c")},
        {QStringLiteral("A001+C002.mov"), true, QStringLiteral("A001%2BC002.mov")},
        {QStringLiteral("é"), true, QStringLiteral("%C3%A9")},
        {QStringLiteral("100%"), true, QStringLiteral("100%25")},
        {QStringLiteral("!*'()~-._"), true, QStringLiteral("%21%2A%27%28%29~-._")},
        {QString(), true, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S3Signer::uriEncode(c.in, c.slash), c.out) << c.in.toStdString();
}

// Addressing: path and virtual-host style, ports, empty pieces, dropped
// endpoint paths.
struct AddressCase {
    const char* name;
    const char* endpoint;
    bool pathStyle;
    std::optional<QString> key;
    const char* url;
};
// Test names in listings show the case name, not the raw bytes.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class ObjectURL : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ObjectURL, IsAsExpected)
{
    const AddressCase& c = GetParam();
    const S3Config config{QUrl(QString::fromUtf8(c.endpoint)), QStringLiteral("r"), QStringLiteral("media"), c.pathStyle,
                          QStringLiteral("s3")};
    const auto url = config.objectURL(c.key);
    ASSERT_TRUE(url);
    EXPECT_EQ(QString::fromUtf8(url->toEncoded()), QString::fromUtf8(c.url));
    // What is signed is what goes out.
    EXPECT_EQ(S3Signer::canonicalURI(*url), url->path(QUrl::FullyEncoded));
}

INSTANTIATE_TEST_SUITE_P(
    S3Config, ObjectURL,
    ::testing::Values(
        AddressCase{"PathStyle", "http://h.example:9000", true, QStringLiteral("day 1/A001+C002.mov"),
                    "http://h.example:9000/media/day%201/A001%2BC002.mov"},
        AddressCase{"VirtualHost", "http://h.example:9000", false, QStringLiteral("day 1/A001+C002.mov"),
                    "http://media.h.example:9000/day%201/A001%2BC002.mov"},
        AddressCase{"PathStyleNoKey", "https://h.example", true, std::nullopt, "https://h.example/media"},
        AddressCase{"VirtualHostNoKey", "https://h.example", false, std::nullopt, "https://media.h.example/"},
        AddressCase{"PathStyleEmptyKey", "https://h.example", true, QString(""), "https://h.example/media/"},
        AddressCase{"VirtualHostEmptyKey", "https://h.example", false, QString(""), "https://media.h.example/"},
        AddressCase{"EmptyPiecesKept", "https://h.example", true, QStringLiteral("/a//b"), "https://h.example/media//a//b"},
        AddressCase{"DotPiecesKept", "https://h.example", true, QStringLiteral("a/../b/./c"),
                    "https://h.example/media/a/../b/./c"},
        AddressCase{"PercentAndUnicode", "https://h.example", true, QStringLiteral("100% é!*'()~"),
                    "https://h.example/media/100%25%20%C3%A9%21%2A%27%28%29~"},
        AddressCase{"EndpointPathQueryUserDropped", "https://u:p@h.example:8443/base/path?x=1#f", true,
                    QStringLiteral("k"), "https://h.example:8443/media/k"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(S3Config, QueryItemsKeepOrderAndBareNames)
{
    const S3Config config{QUrl(QStringLiteral("https://h.example")), QStringLiteral("r"), QStringLiteral("media"), true,
                          QStringLiteral("s3")};
    EXPECT_EQ(QString::fromUtf8(config.objectURL(QStringLiteral("k"), {{QStringLiteral("uploads"), std::nullopt}})->toEncoded()),
              QStringLiteral("https://h.example/media/k?uploads"));
    EXPECT_EQ(QString::fromUtf8(config.objectURL(QStringLiteral("k"), {{QStringLiteral("partNumber"), QStringLiteral("3")},
                                                                         {QStringLiteral("uploadId"), QStringLiteral("x y")}})
                                    ->toEncoded()),
              QStringLiteral("https://h.example/media/k?partNumber=3&uploadId=x%20y"));
}

TEST(S3Config, LoopbackHosts)
{
    for (const char* host : {"127.0.0.1", "127.5.6.7", "::1", "localhost", "LocalHost", "media.localhost"})
        EXPECT_TRUE(s3IsLoopbackHost(QString::fromLatin1(host))) << host;
    for (const char* host : {"10.0.0.1", "localhost.example", "example.com", "", "128.0.0.1"})
        EXPECT_FALSE(s3IsLoopbackHost(QString::fromLatin1(host))) << host;
}

TEST(DropletRemote, BecomesAnS3ConfigOnlyWithAWebAddress)
{
    DropletRemote remote;
    remote.label = QStringLiteral("Archive");
    remote.endpoint = QStringLiteral("https://s3.eu-central-1.amazonaws.com:443");
    remote.region = QStringLiteral("eu-central-1");
    remote.bucket = QStringLiteral("media");
    remote.prefix = QStringLiteral("jobs/");
    remote.pathStyle = true;
    const auto config = remote.s3Config();
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, (S3Config{QUrl(QStringLiteral("https://s3.eu-central-1.amazonaws.com:443")),
                                 QStringLiteral("eu-central-1"), QStringLiteral("media"), true, QStringLiteral("s3")}));
    remote.endpoint = QString();
    EXPECT_FALSE(remote.s3Config());
    remote.endpoint = QStringLiteral("http://bad host/");
    EXPECT_FALSE(remote.s3Config());
    remote.endpoint = QStringLiteral("no-scheme");
    EXPECT_FALSE(remote.s3Config());
}
