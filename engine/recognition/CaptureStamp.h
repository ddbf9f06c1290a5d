#pragma once

#include "foundation/Error.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace tolvane {

// Where a capture time was read. The raw words are a stored format (card
// history, sync records, papers), never display text to be reworded.
enum class CaptureSource { exif, clipXML, container, bext, fileTime };

namespace CaptureSources {
// "EXIF", "clip XML", "container", "BWF", "file time".
QString raw(CaptureSource source);
// Exact and case-sensitive; anything else is no value.
std::optional<CaptureSource> fromRaw(const QString& raw);
// Decoding a stored word: a word that is not one of the five is damaged data.
Result<CaptureSource> decode(const QString& raw);
inline QString encode(CaptureSource source) { return raw(source); }
} // namespace CaptureSources

// Tallies are keyed by source; the hash is the hash of the raw word.
inline size_t qHash(CaptureSource source, size_t seed = 0) noexcept
{
    return ::qHash(CaptureSources::raw(source), seed);
}

// The capture time of one file: the instant (UTC inside), where it was read,
// and the zone it was made in when the source tells it.
//
// Producers keep these promises:
//  - `tz` is never set for `bext` and `fileTime` stamps;
//  - `tz` is set for `exif`, `clipXML` and `container` only when the source
//    text itself carries an offset (or the zero-offset marker);
//  - a zone-less source text is read in the machine's zone at reading time,
//    so `date` is always an absolute instant.
//
// Equality: same instant, same source, and zones both absent or both present
// and equal. Stamps are neither hashed nor ordered.
struct CaptureStamp {
    QDateTime date;
    CaptureSource source = CaptureSource::fileTime;
    std::optional<QTimeZone> tz;

    bool operator==(const CaptureStamp& other) const
    {
        return date == other.date && source == other.source && tz == other.tz;
    }
};

} // namespace tolvane
