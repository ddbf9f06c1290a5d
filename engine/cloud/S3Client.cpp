/*
 * Sends signed requests to an S3 store and reads its answers out of the reply's headers and XML.
 * The operations build a query and headers and pass them to perform, which makes the URL, checks
 * it, signs, sends through the transport and turns a status outside 200-299 into an error. Replies
 * are searched as text by xmlValue and xmlValues, not parsed as a document. A multipart upload
 * goes from create through the parts to complete or abort; the client keeps no record of it, so
 * the caller carries the upload id and each part's number and ETag between calls.
 */
#include "cloud/S3Client.h"

#include <QStringDecoder>

#include <algorithm>
#include <set>

namespace tolvane {

namespace {

// One malformed sequence discards the whole text. Lookups in such a reply then find no element,
// and an HTTP error built from it carries an empty message. The error flag means something only
// after the conversion to QString has run, hence the order of the two steps.
QString utf8OrEmpty(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    return decoder.hasError() ? QString() : text;
}

// Used in both directions: addChecksum sends it and putObject looks for it in the reply.
const QString checksumHeader = QStringLiteral("x-amz-checksum-sha256");

// The algorithm is named beside the value, as the service's own SDKs do:
// some stores keep a checksum only when told which algorithm it is.
void addChecksum(S3HeaderMap& headers, const std::optional<QString>& checksumSHA256)
{
    // Without a checksum neither header is added, so an algorithm is never announced without its
    // value.
    if (!checksumSHA256)
        return;
    headers[checksumHeader] = *checksumSHA256;
    headers[QStringLiteral("x-amz-sdk-checksum-algorithm")] = QStringLiteral("SHA256");
}

} // namespace

// The signer reads region and service from config_, as the config parameter has already been moved
// from; config_ must therefore be initialised before signer_. A null transport falls back to the
// shared curl one and an empty clock to the current UTC time, so a caller can pass its own of
// either.
S3Client::S3Client(S3Config config, S3Credentials credentials, std::shared_ptr<S3Transport> transport, Clock clock)
    : config_(std::move(config))
    , signer_{std::move(credentials), config_.region, config_.service}
    , transport_(transport ? std::move(transport) : S3CurlTransport::shared())
    , clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

// The single way out to the transport for the operations below. The checks run before signing, so
// a refused or already stopped request is neither signed nor sent. Headers must be complete on
// entry, because the signature is made from them here.
S3Result<S3HttpResponse> S3Client::perform(const QString& method, const std::optional<QString>& key,
                                           const std::vector<S3QueryItem>& query, S3HeaderMap headers,
                                           const QByteArray& body, std::stop_token stop) const
{
    const std::optional<QUrl> url = config_.objectURL(key, query);
    if (!url)
        return std::unexpected(S3ClientError::badURL());
    // Lower-cased once so that both scheme tests below compare against the same form.
    const QString scheme = url->scheme().toLower();
    if (scheme != u"https" && scheme != u"http")
        return std::unexpected(S3ClientError::badURL());
    // Footage, the access key id and replayable signed requests never cross
    // a network in clear text.
    if (scheme == u"http" && !s3IsLoopbackHost(url->host()))
        return std::unexpected(S3ClientError::insecureEndpoint(url->host()));
    // Catches a stop asked before the call; the token also goes to the transport for a stop during
    // the transfer.
    if (stop.stop_requested())
        return std::unexpected(S3ClientError::cancelled());

    // The hash must describe the very bytes placed in request.body below, or the store would
    // reject the signature. An empty body uses the ready-made hash.
    const QString payloadHash = body.isEmpty() ? QString::fromLatin1(S3Signer::emptyPayloadHash)
                                               : S3Signer::sha256Hex(body);
    const S3HeaderMap signedHeaders = signer_.sign(method, *url, headers, payloadHash, clock_());

    S3HttpRequest request;
    request.method = method;
    request.url = *url;
    request.body = body;
    for (const auto& [name, value] : signedHeaders) {
        // The signed host value goes out as the Host header itself, so an
        // explicit port (even the scheme's default) is sent as it was signed.
        if (name.toLower() == u"host")
            request.headers.emplace_back(QStringLiteral("Host"), value);
        else
            request.headers.emplace_back(name, value);
    }

    // A transport failure is passed on unchanged, apart from the case below where the store did
    // answer but with a refusing status.
    auto response = transport_->send(request, stop);
    if (!response)
        return std::unexpected(response.error());
    // Redirects count as errors too: a 301 that reaches this point comes back as httpError with
    // its body text.
    if (response->status < 200 || response->status > 299)
        return std::unexpected(S3ClientError::httpError(response->status, utf8OrEmpty(response->body)));
    return response;
}

// A missing ETag header is tolerated and gives an empty eTag in the receipt, unlike uploadPart,
// which needs one. The receipt's checksum is the one the store returned, not the one passed in, so
// a caller can compare them.
S3Result<S3UploadReceipt> S3Client::putObject(const QString& key, const QByteArray& body,
                                              const std::optional<QString>& checksumSHA256, std::stop_token stop) const
{
    S3HeaderMap headers{{QStringLiteral("content-length"), QString::number(body.size())}};
    addChecksum(headers, checksumSHA256);
    auto response = perform(QStringLiteral("PUT"), key, {}, std::move(headers), body, stop);
    if (!response)
        return std::unexpected(response.error());
    return S3UploadReceipt{cleanETag(response->header(QStringLiteral("ETag")).value_or(QString())),
                           response->header(checksumHeader)};
}

// Asks for a SHA-256 composite checksum, one built from the checksums of the parts;
// completeMultipartUpload has to name the same type. The id returned here is needed by the part,
// list, complete and abort calls.
S3Result<QString> S3Client::createMultipartUpload(const QString& key, std::stop_token stop) const
{
    S3HeaderMap headers{{QStringLiteral("x-amz-checksum-algorithm"), QStringLiteral("SHA256")},
                        {QStringLiteral("x-amz-checksum-type"), QStringLiteral("COMPOSITE")}};
    // The item without a value marks a bare "uploads" in the query, which is what tells this POST
    // from the one that completes an upload.
    auto response = perform(QStringLiteral("POST"), key, {{QStringLiteral("uploads"), std::nullopt}},
                            std::move(headers), {}, stop);
    if (!response)
        return std::unexpected(response.error());
    // A success status is not enough: without an id the upload could not be continued or aborted,
    // so this is an error.
    const auto uploadId = xmlValue(utf8OrEmpty(response->body), QStringLiteral("UploadId"));
    if (!uploadId)
        return std::unexpected(S3ClientError::missingField(QStringLiteral("UploadId")));
    return *uploadId;
}

S3Result<QString> S3Client::uploadPart(const QString& key, const QString& uploadId, int partNumber,
                                       const QByteArray& body, const std::optional<QString>& checksumSHA256,
                                       std::stop_token stop) const
{
    S3HeaderMap headers{{QStringLiteral("content-length"), QString::number(body.size())}};
    addChecksum(headers, checksumSHA256);
    auto response = perform(QStringLiteral("PUT"), key,
                            {{QStringLiteral("partNumber"), QString::number(partNumber)},
                             {QStringLiteral("uploadId"), uploadId}},
                            std::move(headers), body, stop);
    if (!response)
        return std::unexpected(response.error());
    // The ETag is required because the completion request must quote it for this part.
    const auto eTag = response->header(QStringLiteral("ETag"));
    if (!eTag)
        return std::unexpected(S3ClientError::missingField(QStringLiteral("ETag")));
    return cleanETag(*eTag);
}

// Builds the XML list of parts to be joined. ETags go in without quotes or escaping, as uploadPart
// and listParts return them.
QByteArray S3Client::completionBody(const std::vector<S3CompletedPart>& parts)
{
    std::vector<S3CompletedPart> sorted = parts;
    // S3 wants the parts in ascending order, while uploads may finish in another: 3, 1, 2 is
    // written as 1, 2, 3. Works on a copy, so the caller's list keeps its order; equal numbers
    // stay as given, and none is dropped.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    QString xml = QStringLiteral("<CompleteMultipartUpload>");
    for (const S3CompletedPart& part : sorted) {
        xml += QStringLiteral("<Part><PartNumber>") + QString::number(part.number) + QStringLiteral("</PartNumber><ETag>")
            + part.eTag + QStringLiteral("</ETag>");
        if (part.checksumSHA256)
            xml += QStringLiteral("<ChecksumSHA256>") + *part.checksumSHA256 + QStringLiteral("</ChecksumSHA256>");
        xml += QStringLiteral("</Part>");
    }
    xml += QStringLiteral("</CompleteMultipartUpload>");
    return xml.toUtf8();
}

S3Result<S3UploadReceipt> S3Client::completeMultipartUpload(const QString& key, const QString& uploadId,
                                                            const std::vector<S3CompletedPart>& parts,
                                                            std::stop_token stop) const
{
    // The type repeats the one the upload was created with; the store checks
    // that they agree. Integrity rests on each part's own checksum.
    S3HeaderMap headers{{QStringLiteral("content-type"), QStringLiteral("application/xml")},
                        {QStringLiteral("x-amz-checksum-type"), QStringLiteral("COMPOSITE")}};
    auto response = perform(QStringLiteral("POST"), key, {{QStringLiteral("uploadId"), uploadId}}, std::move(headers),
                            completionBody(parts), stop);
    if (!response)
        return std::unexpected(response.error());
    const QString text = utf8OrEmpty(response->body);
    const auto bodyETag = xmlValue(text, QStringLiteral("ETag"));
    // A store may answer 200 and still report a failure in the body.
    if (xmlValue(text, QStringLiteral("Message")) && !bodyETag)
        return std::unexpected(S3ClientError::httpError(200, text));
    // The body's ETag is preferred and the header is the fallback. With neither, the receipt has
    // an empty eTag.
    QString eTag;
    if (bodyETag)
        eTag = cleanETag(*bodyETag);
    else if (const auto header = response->header(QStringLiteral("ETag")))
        eTag = cleanETag(*header);
    return S3UploadReceipt{eTag, xmlValue(text, QStringLiteral("ChecksumSHA256"))};
}

S3Result<void> S3Client::abortMultipartUpload(const QString& key, const QString& uploadId, std::stop_token stop) const
{
    auto response = perform(QStringLiteral("DELETE"), key, {{QStringLiteral("uploadId"), uploadId}}, {}, {}, stop);
    if (!response)
        return std::unexpected(response.error());
    return {};
}

// Follows the store's pages from one marker to the next and gathers the parts already held. An
// error on a later page discards the parts gathered before it.
S3Result<std::vector<S3ExistingPart>> S3Client::listParts(const QString& key, const QString& uploadId,
                                                          std::stop_token stop) const
{
    std::vector<S3ExistingPart> parts;
    std::optional<QString> marker;
    // Holds the marker of each page asked for, with an empty string standing for the first page,
    // which has none.
    std::set<QString> markersAsked;
    for (int page = 0; page < maximumListPages; ++page) {
        std::vector<S3QueryItem> query{{QStringLiteral("uploadId"), uploadId}};
        if (marker)
            query.push_back({QStringLiteral("part-number-marker"), *marker});
        auto response = perform(QStringLiteral("GET"), key, query, {}, {}, stop);
        if (!response)
            return std::unexpected(response.error());
        const QString text = utf8OrEmpty(response->body);
        // Cuts out whole Part blocks first and searches within each, so a part lacking a field
        // cannot pick up its neighbour's.
        for (const QString& part : xmlValues(text, QStringLiteral("Part"))) {
            const auto number = xmlValue(part, QStringLiteral("PartNumber")).and_then(decimal);
            const auto size = xmlValue(part, QStringLiteral("Size")).and_then(decimal);
            const auto eTag = xmlValue(part, QStringLiteral("ETag"));
            // A part is listed only when number, size and ETag could all be read; others are
            // passed over without failing the listing.
            if (number && size && eTag)
                parts.push_back(S3ExistingPart{*number, *size, cleanETag(*eTag)});
        }
        // Only the exact text "true" together with a next marker leads to another page; an absent
        // IsTruncated ends the listing.
        const auto next = xmlValue(text, QStringLiteral("NextPartNumberMarker"));
        if (xmlValue(text, QStringLiteral("IsTruncated")) != QStringLiteral("true") || !next)
            return parts;
        // A store that hands back a marker already followed would send the
        // same pages forever.
        if (!markersAsked.insert(marker.value_or(QString())).second || markersAsked.contains(*next))
            return parts;
        marker = next;
    }
    return parts;
}

// Fields absent from the reply do not make the call fail: the checksum and size become empty
// optionals, and eTag keeps its default. A size that is not a plain decimal counts as absent.
S3Result<S3ObjectAttributes> S3Client::getObjectAttributes(const QString& key, std::stop_token stop) const
{
    auto response = perform(QStringLiteral("GET"), key, {{QStringLiteral("attributes"), std::nullopt}},
                            {{QStringLiteral("x-amz-object-attributes"), QStringLiteral("Checksum,ETag,ObjectSize")}},
                            {}, stop);
    if (!response)
        return std::unexpected(response.error());
    const QString text = utf8OrEmpty(response->body);
    S3ObjectAttributes attributes;
    attributes.checksumSHA256 = xmlValue(text, QStringLiteral("ChecksumSHA256"));
    if (const auto eTag = xmlValue(text, QStringLiteral("ETag")))
        attributes.eTag = cleanETag(*eTag);
    attributes.objectSize = xmlValue(text, QStringLiteral("ObjectSize")).and_then(decimal);
    return attributes;
}

// Brings an ETag to one bare form whether it came from a header or from XML: both "abc-2" in
// quotes and &quot;abc-2&quot; become abc-2. Only quotes at the ends are trimmed as characters,
// while the escaped forms are removed wherever they stand.
QString S3Client::cleanETag(const QString& eTag)
{
    QString out = eTag;
    out.remove(QStringLiteral("&quot;"));
    out.remove(QStringLiteral("&#34;")); // how stores written in Go escape the quote
    qsizetype begin = 0;
    qsizetype end = out.size();
    // The bounds never cross, so a text made of quotes alone ends as an empty string.
    while (begin < end && out[begin] == u'"')
        ++begin;
    while (end > begin && out[end - 1] == u'"')
        --end;
    return out.mid(begin, end - begin);
}

// Returns the text of the first element with this name at any depth, entities left as they are. An
// empty pair of tags gives an empty string, whereas a missing element or closing tag gives none.
std::optional<QString> S3Client::xmlValue(const QString& body, const QString& name)
{
    // The closing bracket is part of the search, so looking for Part does not stop at PartNumber;
    // a tag with attributes does not match either.
    const QString open = u'<' + name + u'>';
    const QString close = QStringLiteral("</") + name + u'>';
    const qsizetype start = body.indexOf(open);
    if (start < 0)
        return std::nullopt;
    const qsizetype from = start + open.size();
    const qsizetype end = body.indexOf(close, from);
    if (end < 0)
        return std::nullopt;
    return body.mid(from, end - from);
}

// Collects the elements of one name in document order. An element whose closing tag is missing
// ends the search, and those found before it are kept.
QStringList S3Client::xmlValues(const QString& body, const QString& name)
{
    const QString open = u'<' + name + u'>';
    const QString close = QStringLiteral("</") + name + u'>';
    QStringList values;
    qsizetype position = 0;
    while (true) {
        const qsizetype start = body.indexOf(open, position);
        if (start < 0)
            break;
        const qsizetype from = start + open.size();
        const qsizetype end = body.indexOf(close, from);
        if (end < 0)
            break;
        values.append(body.mid(from, end - from));
        // Resumes after the closing tag, so the search moves forward on each turn and must end.
        position = end + close.size();
    }
    return values;
}

// Strict reading of a whole decimal number: "+5" gives 5, while "", "-", " 5" and "5 " give none.
// A value beyond the 64-bit range gives none as well, rather than wrapping.
std::optional<qint64> S3Client::decimal(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i >= text.size())
        return std::nullopt;
    // Accumulate as a negative number so the full range down to INT64_MIN fits.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tested before the multiplication, as signed overflow is undefined. For digit 8 the bound
        // is -922337203685477580, so that prefix followed by 8 just reaches INT64_MIN; for digit 9
        // the bound is -922337203685477579 and the same prefix is refused.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // INT64_MIN has no positive counterpart: 9223372036854775808 gives none, while the same
        // digits after a minus sign are returned as they stand.
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace tolvane
