#include "history/LedgerBodyCodec.h"

#include "ResourceCeiling.h"

#include <gtest/gtest.h>

#include <zstd.h>

using namespace tolvane;

namespace {

// A zstd frame header that claims `claimed` bytes of content (four-byte
// size field, single segment), then one empty raw block that ends the frame.
QByteArray frameClaiming(quint32 claimed)
{
    QByteArray frame("\x28\xb5\x2f\xfd", 4);
    frame.append(char(0xa0)); // size field of four bytes, single segment
    for (int i = 0; i < 4; ++i)
        frame.append(char((claimed >> (8 * i)) & 0xff));
    frame.append("\x01\x00\x00", 3); // last block, raw, no bytes
    return frame;
}

QByteArray packedWithoutSize(const QByteArray& body)
{
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    QByteArray out(qsizetype(ZSTD_compressBound(std::size_t(body.size()))), Qt::Uninitialized);
    ZSTD_outBuffer target{out.data(), std::size_t(out.size()), 0};
    ZSTD_inBuffer in{body.constData(), std::size_t(body.size()), 0};
    // Streamed with no size given in advance: the header carries none.
    while (ZSTD_compressStream2(context, &target, &in, ZSTD_e_end) != 0) {
    }
    ZSTD_freeCCtx(context);
    out.truncate(qsizetype(target.pos));
    return out;
}

} // namespace

TEST(LedgerBodyCodec, BodiesComeBackAsStoredOrUnpacked)
{
    const QByteArray body = QByteArray("{\"jobID\":\"A\",\"files\":[") + QByteArray(300000, 'x') + "]}";
    EXPECT_EQ(LedgerBodyCodec::unpack(LedgerBodyCodec::pack(body)), body);
    EXPECT_EQ(LedgerBodyCodec::unpack(packedWithoutSize(body)), body);

    const QByteArray packed = LedgerBodyCodec::pack(body);
    struct Case {
        const char* what;
        QByteArray stored;
    } cases[] = {
        {"plain JSON", body},
        {"empty", QByteArray()},
        {"cut short", packed.left(packed.size() / 2)},
        {"trailing bytes", packed + "x"},
        {"claims one byte more than it holds", frameClaiming(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LedgerBodyCodec::unpack(c.stored), c.stored);
    }
    EXPECT_EQ(LedgerBodyCodec::unpack(frameClaiming(0)), QByteArray());
}

TEST(LedgerBodyCodec, AHeaderClaimingGigabytesCostsWhatTheFrameHolds)
{
    // Twelve bytes that claim 2 GiB of content: the store must not set aside
    // more than the frame can yield. The child may grow its data by 64 MiB.
    const QByteArray crafted = frameClaiming(0x80000000u);
    ASSERT_EQ(crafted.size(), 12);
    const fixtures::ChildEnd end = fixtures::runUnderCeiling(
        fixtures::Ceiling{64LL * 1024 * 1024, std::nullopt}, [&] { return LedgerBodyCodec::unpack(crafted) == crafted; });
    EXPECT_TRUE(end.passed) << end.how.toStdString();
}
