#include "history/LedgerBodyCodec.h"

#include <zstd.h>

#include <algorithm>
#include <memory>

namespace tolvane::LedgerBodyCodec {

namespace {

struct DCtxFree {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

} // namespace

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
    // The frame header only claims a size; a damaged or crafted row may claim
    // gigabytes in a dozen bytes. The output therefore grows with what the
    // frame really yields, and never beyond the largest body.
    const unsigned long long claimed = ZSTD_getFrameContentSize(stored.constData(), std::size_t(stored.size()));
    if (claimed == ZSTD_CONTENTSIZE_ERROR)
        return stored;
    if (claimed != ZSTD_CONTENTSIZE_UNKNOWN && claimed > (unsigned long long)(largestBody))
        return stored;
    const std::unique_ptr<ZSTD_DCtx, DCtxFree> context(ZSTD_createDCtx());
    if (!context)
        return stored;

    QByteArray out;
    const qsizetype step = qsizetype(ZSTD_DStreamOutSize());
    ZSTD_inBuffer in{stored.constData(), std::size_t(stored.size()), 0};
    qsizetype produced = 0;
    for (;;) {
        if (out.size() - produced < step) {
            if (produced >= largestBody)
                return stored;
            // Double as the content proves itself, from a start the input can
            // fill; the last step stops at the cap.
            const qsizetype grown = std::min<qsizetype>(largestBody, std::max<qsizetype>(produced * 2, produced + step));
            out.resize(grown);
        }
        ZSTD_outBuffer target{out.data() + produced, std::size_t(out.size() - produced), 0};
        const std::size_t left = ZSTD_decompressStream(context.get(), &target, &in);
        if (ZSTD_isError(left))
            return stored;
        produced += qsizetype(target.pos);
        if (left == 0)
            break; // the frame is complete
        if (in.pos == in.size && target.pos < target.size)
            return stored; // the input ended inside the frame
    }
    // One frame, exactly as long as it said, and nothing after it.
    if (in.pos != in.size)
        return stored;
    if (claimed != ZSTD_CONTENTSIZE_UNKNOWN && (unsigned long long)(produced) != claimed)
        return stored;
    out.truncate(produced);
    out.squeeze();
    return out;
}

} // namespace tolvane::LedgerBodyCodec
