#pragma once

#include <QByteArray>

// How the card history keeps its JSON bodies: zstd-compressed, with plain
// bytes accepted wherever a body is read (older rows, failed compression,
// files written before compression).
namespace tolvane::LedgerBodyCodec {

// One zstd frame; the plain bytes when compression fails.
QByteArray pack(const QByteArray& body);

// The content of a zstd frame; anything that is not one comes back as given.
QByteArray unpack(const QByteArray& stored);

} // namespace tolvane::LedgerBodyCodec
