#pragma once

#include "history/MemoraSyncItem.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The body of a synced record: the item as compact JSON with sorted keys,
// compressed as one zstd frame (no other program ever reads these bodies).
namespace tolvane::MemoraPayload {

// A payload never carries more than this; a run that would is sent without
// its file list.
inline constexpr qsizetype cap = 900000;
// No body this system writes unpacks to more than a few megabytes. A frame
// that would unpack beyond this is refused before any of it is parsed, so a
// small body cannot make a machine fill its memory.
inline constexpr qsizetype largestUnpacked = 64LL * 1024 * 1024;

// The item's JSON, compressed, unchanged; none when compression fails.
std::optional<QByteArray> compressedJSON(const MemoraSyncItem& item);

// The bytes to send (format 2): whole when they fit under the cap, a run cut
// to its facts without rows, deliveries and file times otherwise, none for
// any other item over the cap.
std::optional<QByteArray> encoded(const MemoraSyncItem& item);

// The item a received body carries; a body of plain JSON is taken as it is.
// None for a frame that unpacks beyond largestUnpacked, and for anything
// MemoraSyncItem::fromJson refuses.
std::optional<MemoraSyncItem> decode(const QByteArray& body);

// The frame's content, or none when it is not a zstd frame or would unpack
// beyond limit. Memory follows the bytes really produced.
std::optional<QByteArray> unpack(const QByteArray& frame, qsizetype limit);

// A copy of the item fit to leave this machine: every machine field (run,
// visit, sighting, patrol) names the machine by its install ID alone. A value
// ending in a part of eight hexadecimal digits (an install ID, this machine's
// or one an earlier import carried) keeps that part; any other value (a host name, a
// host name with the hardware's machine ID) becomes this machine's install
// ID. Host names and machine IDs never travel.
MemoraSyncItem stampedForSend(const MemoraSyncItem& item, const QString& installID);

} // namespace tolvane::MemoraPayload
