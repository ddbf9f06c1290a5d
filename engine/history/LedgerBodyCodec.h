#pragma once

#include <QByteArray>

// How the card history keeps its JSON bodies: zstd-compressed, with plain
// bytes accepted wherever a body is read (older rows, failed compression,
// files written before compression).
namespace tolvane::LedgerBodyCodec {

// No body comes near this (a run record of a 20,000-file card is a few
// megabytes); a frame that would unpack to more is not one of ours and is
// given back as stored.
inline constexpr qsizetype largestBody = 256LL * 1024 * 1024;

// One zstd frame; the plain bytes when compression fails.
QByteArray pack(const QByteArray& body);

// The content of a zstd frame; anything that is not one (or would unpack
// beyond largestBody) comes back as given. Memory follows the bytes the frame
// really yields, never the size its header claims.
QByteArray unpack(const QByteArray& stored);

} // namespace tolvane::LedgerBodyCodec
