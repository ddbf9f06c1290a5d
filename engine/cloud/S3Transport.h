#pragma once

#include "cloud/S3ClientError.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <expected>
#include <memory>
#include <stop_token>
#include <utility>
#include <vector>

namespace tolvane {

// One HTTP exchange as the S3 client builds it: nothing is added to it on the
// way out but what HTTP itself needs (the body's length).
struct S3HttpRequest {
    QString method;
    QUrl url;
    std::vector<std::pair<QString, QString>> headers; // sent in this order, names as given
    QByteArray body;
};

struct S3HttpResponse {
    int status = 0;
    std::vector<std::pair<QString, QString>> headers;
    QByteArray body;

    // The first header of that name, compared without regard to case.
    std::optional<QString> header(const QString& name) const;
};

// What sends requests: libcurl in the product, a recording fake in tests.
class S3Transport {
public:
    virtual ~S3Transport() = default;
    // Blocks until the answer is in or the transfer fails. A stop request
    // ends the transfer at once with a cancellation error.
    virtual std::expected<S3HttpResponse, S3ClientError> send(const S3HttpRequest& request, std::stop_token stop) = 0;
};

// libcurl, one easy handle per request. Only http and https are spoken, no
// redirect is followed, the path goes out exactly as built (no dot
// squashing), and the time-outs are about silence, never about the length
// of a transfer: a large part on a slow line may take as long as it needs
// while bytes keep moving.
class S3CurlTransport final : public S3Transport {
public:
    struct Options {
        long connectTimeoutSeconds = 60;
        long idleTimeoutSeconds = 60; // below 1 byte/s for this long ends the transfer
    };

    S3CurlTransport();
    explicit S3CurlTransport(Options options);
    std::expected<S3HttpResponse, S3ClientError> send(const S3HttpRequest& request, std::stop_token stop) override;

    // The one instance requests share when nobody gives another.
    static std::shared_ptr<S3Transport> shared();

private:
    Options options_;
};

} // namespace tolvane
