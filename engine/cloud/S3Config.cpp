/*
 * Forms the address an S3 request goes to and tells whether a host name means this machine.
 * objectURL places the bucket in the path or in the host, encodes path and query through
 * S3Signer::uriEncode, and hands the encoded text to QUrl.
 */
#include "cloud/S3Config.h"

#include "cloud/S3Signer.h"

#include <arpa/inet.h>

#include <cstring>

namespace tolvane {

QString s3QueryText(const std::vector<S3QueryItem>& query)
{
    QStringList items;
    items.reserve(qsizetype(query.size()));
    for (const S3QueryItem& item : query) {
        QString text = S3Signer::uriEncode(item.name, true);
        // A present but empty value still writes the "=", giving "a=" where an item without a
        // value gives a bare "a".
        if (item.value)
            text += u'=' + S3Signer::uriEncode(*item.value, true);
        items.append(text);
    }
    return items.join(u'&');
}

bool s3IsLoopbackHost(const QString& host)
{
    const QString h = host.toLower();
    if (h == u"localhost" || h.endsWith(u".localhost"))
        return true;
    const QByteArray text = h.toLatin1();
    unsigned char bytes[16];
    if (inet_pton(AF_INET, text.constData(), bytes) == 1)
        return bytes[0] == 127;
    static const unsigned char v6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return inet_pton(AF_INET6, text.constData(), bytes) == 1 && std::memcmp(bytes, v6Loopback, 16) == 0;
}

std::optional<QUrl> S3Config::objectURL(const std::optional<QString>& key, const std::vector<S3QueryItem>& query) const
{
    QUrl url;
    url.setScheme(endpoint.scheme());
    const QString host = endpoint.host(QUrl::FullyDecoded);
    url.setHost(pathStyle ? host : bucket + u'.' + host, QUrl::DecodedMode);
    if (endpoint.port() >= 0)
        url.setPort(endpoint.port());

    QString rawPath;
    if (pathStyle)
        rawPath += u'/' + bucket;
    if (key)
        rawPath += u'/' + *key;
    // Each piece is encoded on its own so "/" inside a key stays a separator
    // and empty pieces ("//") survive.
    QString path = QStringLiteral("/");
    if (!rawPath.isEmpty()) {
        // rawPath starts with "/", so the first piece is empty and join puts the leading slash
        // back: "/b/x y//z" becomes "/b/x%20y//z".
        QStringList pieces = rawPath.split(u'/', Qt::KeepEmptyParts);
        for (QString& piece : pieces)
            piece = S3Signer::uriEncode(piece, true);
        path = pieces.join(u'/');
    }
    // The text is already encoded; DecodedMode would turn its "%20" into "%2520".
    url.setPath(path, QUrl::StrictMode);
    if (!query.empty())
        url.setQuery(s3QueryText(query), QUrl::StrictMode);
    if (!url.isValid() || (url.host().isEmpty() && !host.isEmpty()))
        return std::nullopt;
    return url;
}

} // namespace tolvane
