/*
 * Builds error values, one factory for each kind, and turns such a value into one line of text. A
 * factory sets the kind and the fields that kind uses and leaves the others at their defaults;
 * description() then picks what to print by kind.
 */
#include "cloud/S3ClientError.h"

#include "foundation/TPLog.h"

namespace tolvane {

S3ClientError S3ClientError::httpError(int status, QString body)
{
    S3ClientError e;
    e.kind = Kind::httpError;
    e.status = status;
    e.body = std::move(body);
    return e;
}

S3ClientError S3ClientError::missingField(QString name)
{
    S3ClientError e;
    e.kind = Kind::missingField;
    e.field = std::move(name);
    return e;
}

S3ClientError S3ClientError::badURL()
{
    S3ClientError e;
    e.kind = Kind::badURL;
    return e;
}

S3ClientError S3ClientError::insecureEndpoint(QString host)
{
    S3ClientError e;
    e.kind = Kind::insecureEndpoint;
    e.detail = QStringLiteral("plain http is used only for a store on this machine; use https for ") + host;
    return e;
}

S3ClientError S3ClientError::transport(int code, QString detail)
{
    S3ClientError e;
    e.kind = Kind::transport;
    e.code = code;
    e.detail = std::move(detail);
    return e;
}

S3ClientError S3ClientError::cancelled()
{
    S3ClientError e;
    e.kind = Kind::cancelled;
    return e;
}

QString S3ClientError::description() const
{
    switch (kind) {
    case Kind::httpError: {
        // The cut comes before the escaping, so it counts the body's own characters: 300 pass
        // whole, 301 become the first 300 plus an ellipsis.
        QString shown = body.size() > bodyLimit ? body.left(bodyLimit) + QStringLiteral("…") : body;
        // Both values go into a single arg call, which fills the places in one pass, so a "%1"
        // inside a server's body stays plain text.
        return QStringLiteral("httpError(status: %1, body: \"%2\")")
            .arg(QString::number(status), TPLog::escapeControls(shown));
    }
    case Kind::missingField:
        return QStringLiteral("missingField(\"%1\")").arg(field);
    case Kind::badURL:
        return QStringLiteral("badURL");
    case Kind::insecureEndpoint:
        return QStringLiteral("insecureEndpoint(%1)").arg(detail);
    case Kind::transport:
        return QStringLiteral("transport(%1: %2)").arg(QString::number(code), detail);
    case Kind::cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

} // namespace tolvane
