/*
 * Turns a sync item into the body that is sent, and a received body back into an item. On the way
 * out, stampedForSend replaces the machine names, encoded chooses between the whole item and a
 * cut-down run, and compressedJSON makes the zstd frame. On the way in, decode tells a frame from
 * plain JSON by its first four bytes, and unpack inflates it under a limit. Nothing is kept
 * between calls, and a failure comes back as an empty optional.
 */
#include "sync/MemoraPayload.h"

#include <zstd.h>

#include <algorithm>
#include <memory>

namespace tolvane::MemoraPayload {

namespace {

// The zstd frame magic, 0xFD2FB528 little-endian.
bool isFrame(const QByteArray& bytes)
{
    // The size test must come first, as the index reads need four bytes. Where char is signed,
    // 0xB5 and 0xFD only match after the cast to quint8.
    return bytes.size() >= 4 && static_cast<quint8>(bytes[0]) == 0x28 && static_cast<quint8>(bytes[1]) == 0xB5
           && static_cast<quint8>(bytes[2]) == 0x2F && static_cast<quint8>(bytes[3]) == 0xFD;
}

} // namespace

std::optional<QByteArray> compressedJSON(const MemoraSyncItem& item)
{
    const QByteArray json = item.toJson();
    if (json.isEmpty())
        return std::nullopt;
    // compressBound is the largest size the frame can take, so the buffer is big enough up front
    // and is cut to the written length below.
    QByteArray out(static_cast<qsizetype>(ZSTD_compressBound(static_cast<size_t>(json.size()))), Qt::Uninitialized);
    const size_t written = ZSTD_compress(out.data(), static_cast<size_t>(out.size()), json.constData(),
                                         static_cast<size_t>(json.size()), 9);
    if (ZSTD_isError(written))
        return std::nullopt;
    out.resize(static_cast<qsizetype>(written));
    return out;
}

std::optional<QByteArray> encoded(const MemoraSyncItem& item)
{
    MemoraSyncItem copy = item;
    copy.format = 2;
    const auto whole = compressedJSON(copy);
    if (whole && whole->size() <= cap)
        return whole;
    if (!copy.run)
        return std::nullopt;
    // Only the copy is cut, so the caller's item keeps its rows. The truncated flag travels along
    // and lets the receiving driver journal that the file list was left out.
    copy.run->rows.clear();
    copy.run->truncated = true;
    copy.run->deliveries.reset();
    copy.run->fileTimes.reset();
    return compressedJSON(copy);
}

std::optional<QByteArray> unpack(const QByteArray& frame, qsizetype limit)
{
    if (frame.size() < 4 || !isFrame(frame))
        return std::nullopt;
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> ctx(ZSTD_createDCtx(), &ZSTD_freeDCtx);
    if (!ctx)
        return std::nullopt;
    // A window larger than anything our encoder makes is refused outright.
    ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_windowLogMax, 27);
    QByteArray out;
    ZSTD_inBuffer in{frame.constData(), static_cast<size_t>(frame.size()), 0};
    const qsizetype chunk = 1 << 17;
    for (;;) {
        const qsizetype had = out.size();
        // Room for one byte beyond the limit is what reveals an oversized frame: with limit 10 the
        // first round offers 11 bytes, and an output of 11 is refused while exactly 10 can still
        // pass.
        const qsizetype room = std::min(chunk, limit + 1 - had);
        if (room <= 0)
            return std::nullopt;
        out.resize(had + room);
        ZSTD_outBuffer o{out.data() + had, static_cast<size_t>(room), 0};
        const size_t left = ZSTD_decompressStream(ctx.get(), &o, &in);
        if (ZSTD_isError(left))
            return std::nullopt;
        out.resize(had + static_cast<qsizetype>(o.pos));
        if (out.size() > limit)
            return std::nullopt;
        if (left == 0) {
            // One frame is the whole body; bytes after it are not ours.
            if (in.pos != in.size)
                return std::nullopt;
            return out;
        }
        // Input used up with output room to spare means the decoder has nothing left to give. A
        // full output buffer proves nothing yet, since more may be waiting inside the decoder, so
        // the loop goes round again.
        if (in.pos == in.size && o.pos < o.size)
            return std::nullopt; // the frame ends early
    }
}

std::optional<MemoraSyncItem> decode(const QByteArray& body)
{
    if (body.size() >= 4 && isFrame(body)) {
        const auto plain = unpack(body, largestUnpacked);
        if (!plain)
            return std::nullopt;
        return MemoraSyncItem::fromJson(*plain);
    }
    if (body.size() > largestUnpacked)
        return std::nullopt;
    return MemoraSyncItem::fromJson(body);
}

namespace {

// Looks only at the text after the last separator: "host · 1a2b3c4d" gives "1a2b3c4d", while
// "host" or "host · abc" gives installID. Without a separator the value is replaced whatever it
// holds.
QString stamp(const QString& value, const QString& installID)
{
    static const QString dot = QStringLiteral(" \u00b7 ");
    const qsizetype at = value.lastIndexOf(dot);
    const QString last = at < 0 ? value : value.mid(at + dot.size());
    if (at >= 0 && last.size() == 8 && std::all_of(last.begin(), last.end(), [](QChar c) {
            return c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
        }))
        return last;
    return installID;
}

} // namespace

MemoraSyncItem stampedForSend(const MemoraSyncItem& item, const QString& installID)
{
    MemoraSyncItem out = item;
    if (out.run)
        out.run->machine = stamp(out.run->machine, installID);
    if (out.visit && out.visit->machine)
        out.visit->machine = stamp(*out.visit->machine, installID);
    if (out.sighting)
        out.sighting->machine = stamp(out.sighting->machine, installID);
    if (out.patrol)
        out.patrol->machine = stamp(out.patrol->machine, installID);
    return out;
}

} // namespace tolvane::MemoraPayload
