/*
 * Sends a built S3HttpRequest through libcurl and turns what comes back into an S3HttpResponse or
 * an S3ClientError. Each send makes its own easy handle and its own Exchange; curl hands that
 * Exchange to the callbacks, which feed the request body out and collect the answer's headers and
 * body. The callbacks run inside curl_easy_perform on the calling thread, so Exchange needs no
 * lock. Between calls a transport keeps only its options.
 */
#include "cloud/S3Transport.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace tolvane {

std::optional<QString> S3HttpResponse::header(const QString& name) const
{
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return std::nullopt;
}

namespace {

// Answers larger than this are not S3 answers to the calls we make; a
// server that sends more is cut off rather than allowed to fill memory.
constexpr qsizetype maximumAnswer = 16LL << 20;

// State of one transfer, shared by the callbacks through their user pointer. body borrows the
// request's bytes, so the request has to outlive curl_easy_perform; sent is the read position in
// them.
struct Exchange {
    const QByteArray* body = nullptr;
    qsizetype sent = 0;
    S3HttpResponse response;
    bool tooLarge = false;
    std::stop_token stop;
};

// Copies the next piece of the body and moves sent past it. Returning 0 once nothing is left tells
// curl the upload has ended: a 10-byte body and a 4-byte buffer give 4, 4, 2, then 0.
size_t readBody(char* buffer, size_t size, size_t count, void* user)
{
    auto* x = static_cast<Exchange*>(user);
    const qsizetype left = x->body->size() - x->sent;
    const qsizetype n = std::min<qsizetype>(left, qsizetype(size * count));
    if (n > 0) {
        std::memcpy(buffer, x->body->constData() + x->sent, size_t(n));
        x->sent += n;
    }
    return size_t(n);
}

int seekBody(void* user, curl_off_t offset, int origin)
{
    // Needed when curl has to resend after an authentication or connection
    // hiccup; only absolute seeks are asked for.
    auto* x = static_cast<Exchange*>(user);
    if (origin != SEEK_SET || offset < 0 || offset > x->body->size())
        return CURL_SEEKFUNC_CANTSEEK;
    x->sent = qsizetype(offset);
    return CURL_SEEKFUNC_OK;
}

size_t writeBody(char* data, size_t size, size_t count, void* user)
{
    auto* x = static_cast<Exchange*>(user);
    const size_t n = size * count;
    // Checked before the append, so the collected body never passes the limit. Returning 0 for a
    // non-empty piece makes curl fail with a write error, and tooLarge lets send tell this case
    // from other write errors.
    if (x->response.body.size() + qsizetype(n) > maximumAnswer) {
        x->tooLarge = true;
        return 0;
    }
    x->response.body.append(data, qsizetype(n));
    return n;
}

size_t readHeader(char* data, size_t size, size_t count, void* user)
{
    auto* x = static_cast<Exchange*>(user);
    const size_t n = size * count;
    QByteArray line(data, qsizetype(n));
    if (line.startsWith("HTTP/")) {
        // A new answer (after 100 Continue, say): forget the earlier one's headers.
        x->response.headers.clear();
        return n;
    }
    // Only the first colon splits, so a value such as a time keeps its own. trimmed drops the line
    // end, and the blank line that closes the headers has no colon and is skipped.
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        x->response.headers.emplace_back(QString::fromLatin1(line.left(colon).trimmed()),
                                         QString::fromUtf8(line.mid(colon + 1).trimmed()));
    return n;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Exchange*>(user)->stop.stop_requested() ? 1 : 0;
}

// Owns the handle and the header list together: curl keeps only a pointer to the list, so it has
// to stay until the transfer is over, and every return from send frees both.
struct EasyHandle {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    ~EasyHandle()
    {
        curl_slist_free_all(headers);
        if (curl)
            curl_easy_cleanup(curl);
    }
};

bool hasHeader(const S3HttpRequest& request, const char* name)
{
    for (const auto& h : request.headers)
        if (h.first.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

S3CurlTransport::S3CurlTransport() : S3CurlTransport(Options{}) {}

S3CurlTransport::S3CurlTransport(Options options) : options_(options)
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::shared_ptr<S3Transport> S3CurlTransport::shared()
{
    static const std::shared_ptr<S3Transport> instance = std::make_shared<S3CurlTransport>();
    return instance;
}

std::expected<S3HttpResponse, S3ClientError> S3CurlTransport::send(const S3HttpRequest& request, std::stop_token stop)
{
    if (stop.stop_requested())
        return std::unexpected(S3ClientError::cancelled());
    EasyHandle h;
    if (!h.curl)
        return std::unexpected(S3ClientError::transport(CURLE_FAILED_INIT, QStringLiteral("cannot start a transfer")));

    Exchange x;
    x.body = &request.body;
    x.stop = stop;
    char errorText[CURL_ERROR_SIZE] = {0};
    const QByteArray url = request.url.toEncoded();
    const QByteArray method = request.method.toLatin1();

    CURL* c = h.curl;
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options_.connectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options_.idleTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
    // curl calls progress only with NOPROGRESS off; without this a stop request would go unnoticed
    // during the transfer.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);

    // The branch decides how curl frames the request, not only its method word. A GET that carries
    // a body goes to the upload branch below and gets its name back through CURLOPT_CUSTOMREQUEST.
    if (method == "GET" && request.body.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        // Without NOBODY curl would wait for the body that a HEAD answer announces but never
        // carries.
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        // curl does not copy these bytes; it reads them from the request during the transfer. The
        // explicit size lets them contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.constData());
    } else if (method == "PUT" || !request.body.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(c, CURLOPT_READFUNCTION, readBody);
        curl_easy_setopt(c, CURLOPT_READDATA, &x);
        curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, seekBody);
        curl_easy_setopt(c, CURLOPT_SEEKDATA, &x);
        if (method != "PUT")
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.constData());
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.constData());
    }

    for (const auto& [name, value] : request.headers) {
        // "Name;" is curl's way to send a header with an empty value.
        const QByteArray line = value.isEmpty() ? name.toUtf8() + ';' : name.toUtf8() + ": " + value.toUtf8();
        h.headers = curl_slist_append(h.headers, line.constData());
    }
    // Nothing of curl's own making that was not built (and signed) here.
    h.headers = curl_slist_append(h.headers, "Expect:");
    // A name with nothing after the colon removes the header curl would add itself, here its
    // default Accept.
    if (!hasHeader(request, "accept"))
        h.headers = curl_slist_append(h.headers, "Accept:");
    if (!hasHeader(request, "content-type"))
        h.headers = curl_slist_append(h.headers, "Content-Type:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);

    const CURLcode result = curl_easy_perform(c);
    // Also taken when the stop came after the transfer had finished, so a cancelled result does
    // not prove that the server did nothing.
    if (result == CURLE_ABORTED_BY_CALLBACK || stop.stop_requested())
        return std::unexpected(S3ClientError::cancelled());
    if (x.tooLarge)
        return std::unexpected(S3ClientError::transport(CURLE_WRITE_ERROR, QStringLiteral("the answer is too large")));
    if (result != CURLE_OK) {
        const QString text = errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(result));
        return std::unexpected(S3ClientError::transport(int(result), text));
    }
    // CURLE_OK means only that an exchange was completed. An answer such as 404 or 503 is returned
    // as a response, and the caller has to look at its status.
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 100 || status > 999)
        return std::unexpected(S3ClientError::badURL());
    x.response.status = int(status);
    return std::move(x.response);
}

} // namespace tolvane
