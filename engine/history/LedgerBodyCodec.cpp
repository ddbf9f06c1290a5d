#include "history/LedgerBodyCodec.h"

#include <zstd.h>

namespace tolvane::LedgerBodyCodec {

QByteArray pack(const QByteArray& body)
{
    QByteArray out(qsizetype(ZSTD_compressBound(std::size_t(body.size()))), Qt::Uninitialized);
    const std::size_t n = ZSTD_compress(out.data(), std::size_t(out.size()), body.constData(), std::size_t(body.size()), 3);
    if (ZSTD_isError(n))
        return body;
    out.truncate(qsizetype(n));
    return out;
}

QByteArray unpack(const QByteArray& stored)
{
    const unsigned long long size = ZSTD_getFrameContentSize(stored.constData(), std::size_t(stored.size()));
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > (1ULL << 31))
        return stored;
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    const std::size_t n = ZSTD_decompress(out.data(), std::size_t(out.size()), stored.constData(), std::size_t(stored.size()));
    if (ZSTD_isError(n) || n != size)
        return stored;
    return out;
}

} // namespace tolvane::LedgerBodyCodec
