#pragma once

#include "foundation/Error.h"

#include <QString>

namespace tolvane {

// Why an S3 request failed. The server's body is kept whole for the caller;
// description() carries only its beginning so logs stay short.
struct S3ClientError {
    enum class Kind {
        httpError,        // status outside 200-299, or an error inside a 200 completion answer
        missingField,     // a 2xx answer without what the call must return
        badURL,           // no request address could be formed, or the answer was not HTTP
        insecureEndpoint, // plain http to a host that is not this machine
        transport,        // the connection failed or went silent (libcurl's code)
        cancelled,        // the caller asked to stop
    };

    Kind kind = Kind::badURL;
    int status = 0;   // httpError
    QString body;     // httpError: the body as UTF-8, empty when it is not UTF-8
    QString field;    // missingField: "UploadId", "ETag"
    int code = 0;     // transport: libcurl's code
    QString detail;   // transport and insecureEndpoint: the reason in words

    bool operator==(const S3ClientError&) const = default;

    static S3ClientError httpError(int status, QString body);
    static S3ClientError missingField(QString name);
    static S3ClientError badURL();
    static S3ClientError insecureEndpoint(QString host);
    static S3ClientError transport(int code, QString detail);
    static S3ClientError cancelled();

    // One line, e.g. httpError(status: 500, body: "<Error>…"). Bodies are cut
    // to their first bodyLimit characters.
    QString description() const;
    static constexpr qsizetype bodyLimit = 300;

    Error toError() const { return Error{description(), kind == Kind::httpError ? status : code}; }
};

} // namespace tolvane
