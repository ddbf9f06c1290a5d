#include "cloud/S3Config.h"
#include "cloud/S3Signer.h"
#include "foundation/ProcessRunner.h"

#include "QtPrint.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <random>

using namespace tolvane;

namespace {

QString pick(std::mt19937& random, const std::vector<QString>& choices)
{
    return choices[std::uniform_int_distribution<size_t>(0, choices.size() - 1)(random)];
}

QString randomText(std::mt19937& random, int minimum, int maximum)
{
    static const std::vector<QString> pieces{
        QStringLiteral("a"), QStringLiteral("Z"), QStringLiteral("7"), QStringLiteral(" "), QStringLiteral("+"),
        QStringLiteral("%"), QStringLiteral("é"), QStringLiteral("ß"), QStringLiteral("日"), QStringLiteral("~"),
        QStringLiteral("-"), QStringLiteral("_"), QStringLiteral("."), QStringLiteral("="), QStringLiteral("&"),
        QStringLiteral("("), QStringLiteral("!"), QStringLiteral("'"), QStringLiteral("$"), QStringLiteral("@"),
        QStringLiteral(":"), QStringLiteral(","), QStringLiteral("*"), QStringLiteral("😀")};
    const int n = std::uniform_int_distribution<int>(minimum, maximum)(random);
    QString out;
    for (int i = 0; i < n; ++i)
        out += pick(random, pieces);
    return out;
}

} // namespace

// Our signer and botocore's, given the same request, must write the same
// Authorization header: keys and query values with spaces, "+", "%", letters
// beyond ASCII, empty path pieces, explicit ports and session tokens.
TEST(S3SignerCrossCheck, AgreesWithBotocore)
{
    const auto python = ProcessRunner::findOnPath(QStringLiteral("python3"));
    ProcessRequest probe;
    if (python) {
        probe.program = *python;
        probe.arguments << QStringLiteral("-c") << QStringLiteral("import botocore.auth");
        probe.timeout = std::chrono::seconds(60);
    }
    const auto probed = python ? ProcessRunner::run(probe) : Result<ProcessResult>(fail(QStringLiteral("no python3")));
    if (!probed || !probed->succeeded()) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            FAIL() << "botocore is not available";
        GTEST_SKIP() << "botocore is not available";
    }

    std::mt19937 random(20130524);
    QByteArray input;
    std::vector<QString> ours;
    std::vector<QString> described;
    for (int i = 0; i < 300; ++i) {
        const QString endpoint = pick(random, {QStringLiteral("https://s3.example.com"), QStringLiteral("https://s3.example.com:443"),
                                               QStringLiteral("http://127.0.0.1:9000"), QStringLiteral("http://localhost:80")});
        const S3Config config{QUrl(endpoint), pick(random, {QStringLiteral("us-east-1"), QStringLiteral("eu-central-1")}),
                              QStringLiteral("media-bucket"), bool(random() & 1), QStringLiteral("s3")};
        QString key = randomText(random, 1, 12);
        if (random() % 4 == 0)
            key += QStringLiteral("//") + randomText(random, 1, 4);
        if (random() % 4 == 0)
            key = QStringLiteral("dir/") + key;
        std::vector<S3QueryItem> query;
        const int items = int(random() % 3);
        for (int q = 0; q < items; ++q)
            query.push_back({pick(random, {QStringLiteral("uploadId"), QStringLiteral("partNumber"), QStringLiteral("part-number-marker"),
                                           QStringLiteral("uploads"), QStringLiteral("attributes")}),
                             random() % 3 ? std::optional(randomText(random, 0, 8)) : std::nullopt});
        const auto url = config.objectURL(key, query);
        ASSERT_TRUE(url);
        S3Credentials credentials{QStringLiteral("AKIA") + QString::number(random() % 100000),
                                  QStringLiteral("secret/") + QString::number(random()) + QStringLiteral("+key"), std::nullopt};
        if (random() & 1)
            credentials.sessionToken = QStringLiteral("FwoG+token/") + QString::number(random()) + QStringLiteral("==");
        const QByteArray body = random() % 2 ? randomText(random, 0, 30).toUtf8() : QByteArray();
        S3HeaderMap headers;
        if (random() & 1)
            headers[QStringLiteral("content-type")] = QStringLiteral("  application/xml   charset  ");
        if (random() & 1)
            headers[QStringLiteral("X-Amz-Meta-Reel")] = randomText(random, 0, 6).toLatin1().isEmpty()
                ? QStringLiteral("A001")
                : QStringLiteral("A 00  1");
        const QString method = pick(random, {QStringLiteral("GET"), QStringLiteral("PUT"), QStringLiteral("POST"),
                                             QStringLiteral("DELETE")});
        const QDateTime at = QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc()).addSecs(qint64(random() % 40000000));
        const S3Signer signer{credentials, config.region, config.service};
        const S3HeaderMap out = signer.sign(method, *url, headers, S3Signer::sha256Hex(body), at);
        ours.push_back(out.at(QStringLiteral("Authorization")));
        described.push_back(method + u' ' + QString::fromUtf8(url->toEncoded()));

        // botocore gets what goes on the wire: the encoded address, the
        // caller's headers and the Host header as we send it.
        QJsonObject h;
        for (const auto& [name, value] : headers)
            h.insert(name, value);
        h.insert(QStringLiteral("Host"), out.at(QStringLiteral("host")));
        QJsonObject c{{QStringLiteral("method"), method},
                      {QStringLiteral("url"), QString::fromUtf8(url->toEncoded())},
                      {QStringLiteral("headers"), h},
                      {QStringLiteral("body"), QString::fromLatin1(body.toHex())},
                      {QStringLiteral("access"), credentials.accessKeyID},
                      {QStringLiteral("secret"), credentials.secretAccessKey},
                      {QStringLiteral("token"), credentials.sessionToken ? QJsonValue(*credentials.sessionToken) : QJsonValue()},
                      {QStringLiteral("region"), config.region},
                      {QStringLiteral("time"), S3Signer::amzDate(at)}};
        input += QJsonDocument(c).toJson(QJsonDocument::Compact) + '\n';
    }

    ProcessRequest request;
    request.program = *python;
    request.arguments << QStringLiteral(TOLVANE_TEST_DATA "/botocore_sign.py");
    request.standardInput = input;
    request.timeout = std::chrono::seconds(120);
    const auto result = ProcessRunner::run(request);
    ASSERT_TRUE(result && result->succeeded()) << (result ? result->standardError.toStdString() : result.error().message.toStdString());
    const QStringList theirs = QString::fromUtf8(result->standardOutput).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(size_t(theirs.size()), ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], theirs[qsizetype(i)]) << described[i].toStdString();
}
