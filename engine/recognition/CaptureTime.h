#pragma once

#include "recognition/CaptureStamp.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <chrono>
#include <optional>

// When a file was shot. The readers find a capture time in one kind of source
// each (EXIF, the camera's clip XML, the movie container, the bext chunk);
// the service picks the reader by the file's role and remembers the answer
// per file until the card goes. Nothing here fails, logs or throws: a source
// that cannot be read simply gives no stamp.
namespace tolvane::CaptureTime {

// --- readers ---------------------------------------------------------------

// The first maxCount bytes of a regular file (at most; all of a shorter
// file). None for an empty file, a file that cannot be opened, anything that
// is not a regular file (a FIFO is never waited on, a symbolic link is not
// followed), and maxCount 0.
std::optional<QByteArray> readHead(const QString& path, qint64 maxCount);

// The EXIF capture time of an image held in bytes (the whole image or its
// first part): DateTimeOriginal, else DateTimeDigitized, with sub-seconds and
// the image's own offset when it has them.
std::optional<CaptureStamp> exifStamp(const QByteArray& bytes);

// "yyyy:MM:dd HH:mm:ss" on the first 19 characters, read in the zone of the
// offset when one is given and valid, else in the machine's zone; the digits
// of the sub-second text are added as a fraction of a second.
std::optional<QDateTime> parseExifDate(const QString& dateText,
                                       const std::optional<QString>& subsecText = std::nullopt,
                                       const std::optional<QString>& offsetText = std::nullopt);

// "Z" -> UTC; "+09:00", "-0800", "+05:30" -> fixed-offset zones; fewer than
// three digits, or an offset the platform refuses, -> none.
std::optional<QTimeZone> zoneFromOffset(const QString& offsetText);

// The sidecar beside a clip (<base>M01.XML, <base>M01.xml, <base>.XML,
// <base>.xml, first that gives a date), each read up to sidecarByteCap.
inline constexpr qint64 sidecarByteCap = 4000000;
std::optional<CaptureStamp> clipXMLStamp(const QString& clipPath);
// The CreationDate of a clip XML text: its value attribute or element text
// within 120 characters. A date-time that carries its own offset (also with
// fractional seconds) is read at that offset; one without is read in the
// machine's zone.
std::optional<QDateTime> clipXMLDate(const QString& xmlText);
std::optional<QTimeZone> clipXMLZone(const QString& xmlText);

// The creation date in the movie's container, read by ffprobe; the caller
// waits at most containerDeadline, after which the probe is killed.
inline constexpr std::chrono::milliseconds containerDeadline{2000};
std::optional<CaptureStamp> containerStamp(const QString& moviePath);
// The wait in force (containerDeadline unless changed). Tests on a loaded
// machine lengthen it so a slow start of ffprobe does not read as "no date".
std::chrono::milliseconds containerWait();
void setContainerWait(std::chrono::milliseconds wait);
// The zone of a creation-date text that ends in a time and a numeric offset.
std::optional<QTimeZone> containerZone(const std::optional<QString>& creationDateText);
// Reads a creation-date text as ffprobe prints it ("2024-01-05T14:30:15+0900",
// "2024-01-05T05:30:15.000000Z", "2024-01-05 14:30:15").
std::optional<QDateTime> parseContainerDate(const QString& text);

// The bext origination date in the first bytes of a RIFF WAVE file. RF64 and
// BW64 heads give nothing here (the whole-file reader knows them).
std::optional<QDateTime> bextDateFromHead(const QByteArray& bytes);

// --- the service -------------------------------------------------------------

inline constexpr qint64 imageHeadBytes = 1048576;

// The best stamp the file's role allows, remembered per file once found.
// Video: the clip XML only (the container is read on the naming path).
std::optional<CaptureStamp> stamp(const QString& path);
// The same from bytes already read from the start of the file (audio and
// images only).
std::optional<CaptureStamp> stampFromHead(const QString& path, const QByteArray& head);
// Reads every time, remembers nothing. Video: clip XML, then the container.
std::optional<CaptureStamp> readStamp(const QString& path);
// The naming path: the remembered stamp, else readStamp remembered (also when
// it found nothing), else a file-time stamp of the fallback date.
std::optional<CaptureStamp> stampOrFileTime(const std::optional<QString>& path,
                                            const std::optional<QDateTime>& fallback);
// Only what is remembered; never reads.
std::optional<CaptureStamp> cachedStamp(const QString& path);
// Forgets every remembered stamp (the card was cleared or ejected).
void clearCache();
// The capture time in the stamp's own zone (the machine's when it has none),
// in a Unicode date pattern ("yyyyMMdd", "HHmmss"); empty when there is no
// stamp.
QString formatted(const std::optional<QString>& path, const std::optional<QDateTime>& fallback,
                  const QString& format);

// The text a zone is recorded and keyed by.
QString zoneIdentifier(const QTimeZone& zone);

} // namespace tolvane::CaptureTime
