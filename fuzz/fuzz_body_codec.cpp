// Stored bodies of the card history: zstd frames, or plain bytes from older
// rows, either of which may come back damaged or crafted.

#include "FuzzSupport.h"

#include "history/LedgerBodyCodec.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const QByteArray body = LedgerBodyCodec::unpack(bytes);
    if (body.size() > LedgerBodyCodec::largestBody)
        fuzz::broken("a body unpacked beyond the largest body");
    const QByteArray packed = LedgerBodyCodec::pack(bytes);
    if (LedgerBodyCodec::unpack(packed) != bytes)
        fuzz::broken("a packed body does not unpack to itself");
    return 0;
}
