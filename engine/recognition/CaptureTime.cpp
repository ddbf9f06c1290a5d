/*
 * Finds when a file was shot by handing it to the reader for its role, which turns the source into
 * a UTC instant and, where the text tells it, a zone. The EXIF, clip XML and container readers
 * meet in parseWallClock and zoneFromOffset, so dates and offsets are judged alike. Except for
 * readStamp, a lookup by path asks the shared cache first and stores what it read afterwards. What
 * one function stores therefore changes what the others return: a stored empty answer stops
 * further reads of that file until clearCache.
 */
#include "recognition/CaptureTime.h"

#include "foundation/FileClassifier.h"
#include "foundation/PathText.h"
#include "recognition/AudioTakeGrouper.h"
#include "recognition/ExifReader.h"
#include "recognition/FFprobe.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::CaptureTime {
namespace {

QTimeZone machineZone() { return QTimeZone::systemTimeZone(); }

// A wall-clock text "<date><separator><time>", read in the given zone. The
// date and the time are parsed as plain fields and only then placed in the
// zone: parsed as this machine's local time first, a camera's 02:30 on the
// night this machine's clocks spring forward would not exist, and a date that
// carries its own offset would be lost. Qt's parser is locale-free for
// numeric patterns, which is what the POSIX locale gives.
std::optional<QDateTime> parseWallClock(const QString& text, const QString& datePattern, QChar separator,
                                        const QString& timePattern, const QTimeZone& zone)
{
    // Splits at the first separator, which belongs to neither part. With 'T',
    // "2024-01-05T14:30:15" gives "2024-01-05" and "14:30:15"; at +09:00 the result is 05:30:15
    // UTC.
    const qsizetype at = text.indexOf(separator);
    if (at < 0)
        return std::nullopt;
    const QDate date = QDate::fromString(text.left(at), datePattern);
    const QTime time = QTime::fromString(text.mid(at + 1), timePattern);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    QDateTime zoned(date, time, zone);
    if (!zoned.isValid())
        return std::nullopt;
    return zoned.toUTC();
}

// Lets offsets and sub-second texts be read with or without punctuation: "+05:30" and "+0530" both
// become "0530".
QString digitsOnly(const QString& text)
{
    QString out;
    for (QChar c : text)
        if (c.isDigit())
            out.append(c);
    return out;
}

// Returns the 120 characters after the first "CreationDate"; the 12 is the length of that name.
// The found flag tells a text without the name from one that ends right after it, as both give an
// empty window.
QString creationDateWindow(const QString& xmlText, bool* found)
{
    const qsizetype at = xmlText.indexOf(QStringLiteral("CreationDate"));
    *found = at >= 0;
    if (at < 0)
        return {};
    return xmlText.mid(at + 12, 120);
}

// Asks the open descriptor and not the path, so the answer is about the very file that is then
// read.
bool isRegularFile(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// The stamp cache: one table for the process, keyed by the file's path as
// given (standardised), guarded by one lock that is never held while a file
// is read.
struct StampCache {
    std::mutex lock;
    // An entry with an empty value means the file was read and gave no date, which is not the same
    // as having no entry. Only stampOrFileTime stores such entries.
    QHash<QString, std::optional<CaptureStamp>> table;
};

StampCache& cache()
{
    // Created on the first call; the language makes that first call safe from several threads at
    // once.
    static StampCache instance;
    return instance;
}

// Both lookUp and store build their key here, so an entry is found again under the key it was
// stored with.
QString cacheKey(const QString& path) { return PathText::standardized(path); }

// The outer optional is empty when the file has no entry; the inner one is empty when the entry
// says that no date was found. Callers must test the outer one before they use the inner.
std::optional<std::optional<CaptureStamp>> lookUp(const QString& path)
{
    auto& c = cache();
    std::lock_guard guard(c.lock);
    auto it = c.table.constFind(cacheKey(path));
    if (it == c.table.constEnd())
        return std::nullopt;
    // The value is copied out before the guard releases the lock, so the caller never holds a
    // reference into the table.
    return *it;
}

void store(const QString& path, const std::optional<CaptureStamp>& value)
{
    auto& c = cache();
    std::lock_guard guard(c.lock);
    c.table.insert(cacheKey(path), value);
}

// The zone stays empty because a bext date carries no offset, as CaptureStamp promises.
std::optional<CaptureStamp> bextStamp(const std::optional<QDateTime>& date)
{
    if (!date)
        return std::nullopt;
    return CaptureStamp{*date, CaptureSource::bext, std::nullopt};
}

std::optional<CaptureStamp> imageStamp(const QString& path)
{
    auto head = readHead(path, imageHeadBytes);
    if (!head)
        return std::nullopt;
    return exifStamp(*head);
}

// The readers by role; `withContainer` adds the container read for video.
std::optional<CaptureStamp> readByRole(const QString& path, bool withContainer)
{
    switch (FileClassifier::classify(path)) {
    case FileRole::audio:
        return bextStamp(AudioTakeGrouper::bextDate(path));
    case FileRole::image:
        return imageStamp(path);
    case FileRole::video: {
        // A sidecar date wins over the container and spares the ffprobe run. Without a sidecar
        // date, the container is probed only if the caller accepts that wait.
        if (auto sidecar = clipXMLStamp(path))
            return sidecar;
        if (withContainer)
            return containerStamp(path);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

// --- readers -----------------------------------------------------------------

std::optional<QByteArray> readHead(const QString& path, qint64 maxCount)
{
    if (maxCount <= 0 || path.isEmpty())
        return std::nullopt;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused
    // right after by the regular-file test. O_NOFOLLOW: a sidecar name that
    // is a symbolic link could lead anywhere outside the card.
    const int fd = ::open(PathText::native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    // There is no early return from here on, so the single close below serves both the refused and
    // the read file.
    std::optional<QByteArray> result;
    if (isRegularFile(fd)) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        QByteArray buffer;
        buffer.resize(qsizetype(maxCount));
        qint64 got = 0;
        // One read may deliver fewer bytes than asked for, so the loop goes on until the buffer is
        // full or the file ends. An interrupted call is repeated.
        while (got < maxCount) {
            const ssize_t n = ::read(fd, buffer.data() + got, size_t(maxCount - got));
            if (n < 0 && errno == EINTR)
                continue;
            // Zero is the end of the file and a negative count an error. Both end the loop, and
            // the bytes read so far are still returned.
            if (n <= 0)
                break;
            got += n;
        }
        // Header reads should not crowd the page cache with card data.
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        if (got > 0) {
            // The buffer was sized for maxCount; a shorter file must not hand its unused tail to
            // the parsers.
            buffer.truncate(qsizetype(got));
            result = std::move(buffer);
        }
    }
    ::close(fd);
    return result;
}

std::optional<QTimeZone> zoneFromOffset(const QString& offsetText)
{
    if (offsetText == QStringLiteral("Z"))
        return QTimeZone(0);
    // Only a leading '-' makes the offset negative; any other first character counts as plus.
    const int sign = offsetText.startsWith(QLatin1Char('-')) ? -1 : 1;
    const QString digits = digitsOnly(offsetText);
    // Two digits are taken as hours and the next one or two as minutes: "-0800" gives 8 and 0, so
    // -28800 seconds, and "+05:30" gives 5 and 30, so 19800.
    if (digits.size() < 3)
        return std::nullopt;
    bool ok = false;
    qint64 hours = digits.left(2).toLongLong(&ok);
    if (!ok)
        hours = 0;
    qint64 minutes = digits.mid(2, 2).toLongLong(&ok);
    if (!ok)
        minutes = 0;
    const qint64 seconds = sign * (hours * 3600 + minutes * 60);
    // Refuses more than 18 hours either way: "+19:00" would be 68400 seconds against a limit of
    // 64800. Within that range the zone's own validity test still decides.
    if (seconds < -18 * 3600 || seconds > 18 * 3600)
        return std::nullopt;
    QTimeZone zone{int(seconds)};
    if (!zone.isValid())
        return std::nullopt;
    return zone;
}

std::optional<QDateTime> parseExifDate(const QString& dateText, const std::optional<QString>& subsecText,
                                       const std::optional<QString>& offsetText)
{
    QTimeZone zone = machineZone();
    if (offsetText) {
        // An offset that cannot be read leaves the machine's zone in place instead of giving up
        // the date.
        if (auto offsetZone = zoneFromOffset(*offsetText))
            zone = *offsetZone;
    }
    auto date = parseWallClock(dateText.left(19), QStringLiteral("yyyy:MM:dd"), QLatin1Char(' '),
                               QStringLiteral("HH:mm:ss"), zone);
    if (!date)
        return std::nullopt;
    if (subsecText) {
        bool ok = false;
        // The digits become the decimals of a second: "05" gives 0.050 and so 50 ms, "5" gives 500
        // ms. The added '0' keeps the text a number when there are no digits at all. The 0.5
        // rounds to the nearest millisecond.
        const double fraction = (QStringLiteral("0.") + digitsOnly(*subsecText) + QLatin1Char('0')).toDouble(&ok);
        if (ok)
            *date = date->addMSecs(qint64(fraction * 1000.0 + 0.5));
    }
    return date;
}

std::optional<CaptureStamp> exifStamp(const QByteArray& bytes)
{
    auto facts = ExifReader::fromBytes(bytes);
    if (!facts || !facts->hasExif)
        return std::nullopt;
    const std::optional<QString>& dateText =
        facts->dateTimeOriginal ? facts->dateTimeOriginal : facts->dateTimeDigitized;
    if (!dateText)
        return std::nullopt;
    auto date = parseExifDate(*dateText, facts->subsecTimeOriginal, facts->offsetTimeOriginal);
    if (!date)
        return std::nullopt;
    // Uses the same parser on the same text as parseExifDate did, so the zone is set exactly when
    // the date was read at that offset and stays empty when the machine's zone was used.
    std::optional<QTimeZone> zone;
    if (facts->offsetTimeOriginal)
        zone = zoneFromOffset(*facts->offsetTimeOriginal);
    return CaptureStamp{*date, CaptureSource::exif, zone};
}

std::optional<QDateTime> clipXMLDate(const QString& xmlText)
{
    bool found = false;
    const QString window = creationDateWindow(xmlText, &found);
    if (!found)
        return std::nullopt;
    static const QRegularExpression valuePattern(QStringLiteral("value=\"([^\"]+)\""));
    QString candidate;
    if (auto match = valuePattern.match(window); match.hasMatch()) {
        candidate = match.captured(1);
    } else {
        // Element text instead of an attribute: the window then starts with the '>' of the opening
        // tag. For ">2024-01-05T14:30:15Z</" the marks are at 0 and 21, which leaves the 20
        // characters between them.
        const qsizetype gt = window.indexOf(QLatin1Char('>'));
        if (gt >= 0) {
            const qsizetype lt = window.indexOf(QLatin1Char('<'), gt + 1);
            if (lt >= 0)
                candidate = window.mid(gt + 1, lt - gt - 1);
        }
    }
    candidate = candidate.trimmed();
    if (candidate.isEmpty())
        return std::nullopt;
    // Date, time with seconds, optional fraction, then an offset or Z. A text
    // that carries its own offset is read at that offset, fraction or not, so
    // the instant is right whatever zone the machine is in.
    static const QRegularExpression isoPattern(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})(\\.\\d+)?(Z|[+-]\\d{2}:?\\d{2})$"));
    if (auto match = isoPattern.match(candidate); match.hasMatch()) {
        if (auto zone = zoneFromOffset(match.captured(3))) {
            if (auto date = parseWallClock(match.captured(1), QStringLiteral("yyyy-MM-dd"), QLatin1Char('T'),
                                           QStringLiteral("HH:mm:ss"), *zone)) {
                // The captured text includes its point, so ".5" becomes "0.5" and adds 500 ms.
                if (match.hasCaptured(2)) {
                    const double fraction = (QStringLiteral("0") + match.captured(2)).toDouble();
                    *date = date->addMSecs(qint64(fraction * 1000.0 + 0.5));
                }
                return date;
            }
        }
    }
    // Reached when the text has no offset, has another form, or has an offset that zoneFromOffset
    // refuses. Only the first 19 characters count here, so a fraction without an offset is
    // dropped.
    return parseWallClock(candidate.left(19), QStringLiteral("yyyy-MM-dd"), QLatin1Char('T'), QStringLiteral("HH:mm:ss"),
                          machineZone());
}

std::optional<QTimeZone> clipXMLZone(const QString& xmlText)
{
    bool found = false;
    const QString window = creationDateWindow(xmlText, &found);
    if (!found)
        return std::nullopt;
    // The hyphens of the date cannot match: in "-01-05" a second hyphen stands where a colon or
    // two more digits must follow.
    static const QRegularExpression offsetPattern(QStringLiteral("[+-]\\d{2}:?\\d{2}"));
    if (auto match = offsetPattern.match(window); match.hasMatch())
        return zoneFromOffset(match.captured(0));
    // A Z counts only directly before a closing quote or the next tag, where a date value ends.
    if (window.contains(QStringLiteral("Z\"")) || window.contains(QStringLiteral("Z<")))
        return QTimeZone(0);
    return std::nullopt;
}

std::optional<CaptureStamp> clipXMLStamp(const QString& clipPath)
{
    const QString folder = PathText::deletingLastComponent(clipPath);
    const QString base = PathText::deletingExtension(PathText::lastComponent(clipPath));
    // For a clip C0001 the first name tried is C0001M01.XML. Both spellings are tried because
    // names may be case-sensitive. A sidecar that is missing, not valid UTF-8 or without a date
    // passes the turn to the next name.
    for (const QString& suffix : {QStringLiteral("M01.XML"), QStringLiteral("M01.xml"),
                                  QStringLiteral(".XML"), QStringLiteral(".xml")}) {
        auto bytes = readHead(PathText::appending(folder, base + suffix), sidecarByteCap);
        if (!bytes)
            continue;
        // Stateless makes an incomplete character at the end an error instead of holding it back
        // for another call, so a text cut in mid-character is skipped.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The conversion runs when the result is assigned to the QString, so hasError must be
        // asked after this line.
        const QString text = decoder.decode(*bytes);
        if (decoder.hasError())
            continue;
        auto date = clipXMLDate(text);
        if (!date)
            continue;
        return CaptureStamp{*date, CaptureSource::clipXML, clipXMLZone(text)};
    }
    return std::nullopt;
}

std::optional<QTimeZone> containerZone(const std::optional<QString>& creationDateText)
{
    if (!creationDateText)
        return std::nullopt;
    // The offset must follow a time at the very end: "2024-01-05T14:30:15+0900" gives
    // "T14:30:15+0900", from which the second pattern takes "+0900". A text ending in Z gives no
    // zone, so formatted shows it in the machine's zone.
    static const QRegularExpression timeAndOffset(
        QStringLiteral("T\\d{2}:\\d{2}(:\\d{2}(\\.\\d+)?)?[+-]\\d{2}:?\\d{2}$"));
    auto match = timeAndOffset.match(*creationDateText);
    if (!match.hasMatch())
        return std::nullopt;
    static const QRegularExpression offset(QStringLiteral("[+-]\\d{2}:?\\d{2}$"));
    auto inner = offset.match(match.captured(0));
    if (!inner.hasMatch())
        return std::nullopt;
    return zoneFromOffset(inner.captured(0));
}

std::optional<QDateTime> parseContainerDate(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2})[T ](\\d{2}:\\d{2}:\\d{2})(\\.\\d+)?(Z|[+-]\\d{2}:?\\d{2})?$"));
    auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    QTimeZone zone = machineZone();
    if (match.hasCaptured(4)) {
        auto offsetZone = zoneFromOffset(match.captured(4));
        // An offset that is present but refused gives no date, unlike in clipXMLDate, so that
        // containerStamp can go on to its next text.
        if (!offsetZone)
            return std::nullopt;
        zone = *offsetZone;
    }
    // Rebuilt with a space, so texts with 'T' and texts with a space take the same path.
    auto date = parseWallClock(match.captured(1) + QLatin1Char(' ') + match.captured(2), QStringLiteral("yyyy-MM-dd"),
                               QLatin1Char(' '), QStringLiteral("HH:mm:ss"), zone);
    if (date && match.hasCaptured(3)) {
        const double fraction = (QStringLiteral("0") + match.captured(3)).toDouble();
        *date = date->addMSecs(qint64(fraction * 1000.0));
    }
    return date;
}

namespace {
// Atomic because the wait may be changed on one thread while another starts a probe. Each
// containerStamp call reads it once, so a change affects later calls only.
std::atomic<qint64> containerWaitMs{containerDeadline.count()};
} // namespace

std::chrono::milliseconds containerWait() { return std::chrono::milliseconds(containerWaitMs.load()); }

void setContainerWait(std::chrono::milliseconds wait) { containerWaitMs.store(wait.count()); }

std::optional<CaptureStamp> containerStamp(const QString& moviePath)
{
    FFprobeLimits limits;
    limits.timeout = containerWait();
    auto json = FFprobe::probeJSON(moviePath, limits);
    if (!json)
        return std::nullopt;
    auto format = json->find("format");
    if (format == json->end() || !format->is_object())
        return std::nullopt;
    auto tags = format->find("tags");
    if (tags == format->end() || !tags->is_object())
        return std::nullopt;
    // The QuickTime creation date keeps the camera's own offset; the movie
    // header's creation time is UTC only.
    std::optional<QString> quicktime, creationTime;
    for (auto it = tags->begin(); it != tags->end(); ++it) {
        if (!it.value().is_string())
            continue;
        // Keys are compared in lower case. If two differ only in case, the first one met is kept.
        const QString key = QString::fromStdString(it.key()).toLower();
        const QString value = QString::fromStdString(it.value().get<std::string>());
        if (key == QStringLiteral("com.apple.quicktime.creationdate") && !quicktime)
            quicktime = value;
        else if (key == QStringLiteral("creation_time") && !creationTime)
            creationTime = value;
    }
    // An unreadable QuickTime date falls through to creation_time. The zone is taken from the text
    // that gave the date, so the two never come from different tags.
    for (const auto& text : {quicktime, creationTime}) {
        if (!text)
            continue;
        if (auto date = parseContainerDate(*text))
            return CaptureStamp{*date, CaptureSource::container, containerZone(text)};
    }
    return std::nullopt;
}

std::optional<QDateTime> bextDateFromHead(const QByteArray& bytes)
{
    if (bytes.size() < 12 || bytes.mid(0, 4) != "RIFF" || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    // Reads four bytes, lowest first, as RIFF stores its sizes. It checks no bounds; the test for
    // 8 remaining bytes in the loop must come before each call.
    const auto u32 = [&](qint64 at) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
        return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
    };
    // Chunks start after "RIFF", the four-byte size and "WAVE". At most 64 chunk headers are
    // looked at.
    qint64 position = 12;
    for (int header = 0; header < 64; ++header) {
        if (bytes.size() - position < 8)
            return std::nullopt;
        const QByteArray id = bytes.mid(position, 4);
        const quint32 size = u32(position + 4);
        // Offsets count from the chunk's id: 8 header bytes and 320 bytes of text fields put the
        // date at 328. The time starts at 338 and ends at 346, so that many bytes must really be
        // in the head, whatever size the chunk declares.
        if (id == "bext" && size >= 346 && bytes.size() - position >= 346) {
            const QString date = QString::fromUtf8(bytes.mid(position + 328, 10));
            const QString time = QString::fromUtf8(bytes.mid(position + 338, 8));
            return AudioTakeGrouper::parseBextDate(date, time);
        }
        // The search ends at the sound data; a bext chunk behind it is not looked for.
        if (id == "data")
            return std::nullopt;
        // Chunks of odd length are padded to an even one: size 5 moves on by 8 + 5 + 1 = 14. The
        // sum is 64-bit, so a huge size cannot wrap; it lands past the end and the next length
        // test stops the loop.
        position += 8 + qint64(size) + (size & 1);
    }
    return std::nullopt;
}

// --- the service ---------------------------------------------------------------

std::optional<CaptureStamp> stamp(const QString& path)
{
    if (auto cached = lookUp(path))
        return *cached;
    auto found = readByRole(path, false);
    // An empty answer is not stored. For a video it only means that no sidecar gave a date, and a
    // stored one would keep stampOrFileTime from ever probing the container.
    if (found)
        store(path, found);
    return found;
}

std::optional<CaptureStamp> stampFromHead(const QString& path, const QByteArray& head)
{
    // A remembered answer wins, and the head is then not looked at.
    if (auto cached = lookUp(path))
        return *cached;
    std::optional<CaptureStamp> found;
    switch (FileClassifier::classify(path)) {
    case FileRole::audio: found = bextStamp(bextDateFromHead(head)); break;
    case FileRole::image: found = exifStamp(head); break;
    // A video gives nothing from its head and is not stored either, so its sidecar and container
    // can still be read later.
    default: break;
    }
    if (found)
        store(path, found);
    return found;
}

std::optional<CaptureStamp> readStamp(const QString& path) { return readByRole(path, true); }

std::optional<CaptureStamp> stampOrFileTime(const std::optional<QString>& path,
                                            const std::optional<QDateTime>& fallback)
{
    const auto fileTime = [&]() -> std::optional<CaptureStamp> {
        if (!fallback)
            return std::nullopt;
        return CaptureStamp{fallback->toUTC(), CaptureSource::fileTime, std::nullopt};
    };
    if (!path)
        return fileTime();
    std::optional<CaptureStamp> result;
    if (auto cached = lookUp(*path)) {
        result = *cached;
    } else {
        result = readStamp(*path);
        // Stores an empty result too, so a file without a date costs its probe only once until
        // clearCache. The lock is free between lookUp and store, so two threads that miss together
        // both read the file.
        store(*path, result);
    }
    // The file time is added after the store and never remembered, because the fallback belongs to
    // this call and may differ in the next.
    return result ? result : fileTime();
}

std::optional<CaptureStamp> cachedStamp(const QString& path)
{
    // An empty return does not tell whether the file was never read or was read without finding a
    // date.
    if (auto cached = lookUp(path))
        return *cached;
    return std::nullopt;
}

void clearCache()
{
    auto& c = cache();
    std::lock_guard guard(c.lock);
    c.table = {};
}

QString zoneIdentifier(const QTimeZone& zone) { return QString::fromUtf8(zone.id()); }

QString formatted(const std::optional<QString>& path, const std::optional<QDateTime>& fallback, const QString& format)
{
    // This may read the file and wait for ffprobe when nothing is remembered yet.
    auto found = stampOrFileTime(path, fallback);
    if (!found)
        return {};
    // An instant of 05:30:15 UTC with a +09:00 zone is written as 143015 for "HHmmss", the time
    // the camera's clock showed.
    const QTimeZone zone = found->tz ? *found->tz : machineZone();
    // Qt's formatting is stateless and thread-safe, so no formatter needs to
    // be kept per zone and pattern.
    return QLocale::c().toString(found->date.toTimeZone(zone), format);
}

} // namespace tolvane::CaptureTime
