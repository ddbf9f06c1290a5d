/*
 * Turns moments into text and back by two separate routes. The ISO 8601 functions use Qt alone,
 * with a regular expression for reading, while format and parse go through ICU formatters that
 * formatter() opens and keeps per thread, keyed by zone and pattern. Both readers return UTC
 * moments, whatever offset or zone the text was in. Input that cannot be handled gives an empty
 * string when writing and none when reading.
 */
#include "foundation/DateText.h"

#include <QHash>
#include <QRegularExpression>

#include <unicode/udat.h>
#include <unicode/ucal.h>

#include <memory>

namespace tolvane::DateText {

namespace {

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// ICU knows fixed offsets as "GMT+hh:mm"; Qt names them "UTC+hh:mm".
QString icuZoneId(const QTimeZone& zone)
{
    if (!zone.isValid())
        return QStringLiteral("UTC");
    QString id = QString::fromUtf8(zone.id());
    // "UTC+02:00" becomes "GMT+02:00"; a plain "UTC" has no offset and passes unchanged.
    if ((id.startsWith(u"UTC+") || id.startsWith(u"UTC-")) && id.size() > 4)
        id.replace(0, 3, QStringLiteral("GMT"));
    return id;
}

// QChar and UChar are both 16-bit UTF-16 units, so the text is lent without a copy. The pointer
// holds only while the string lives unchanged, and callers pass the length beside it.
const UChar* uchars(const QString& text)
{
    return reinterpret_cast<const UChar*>(text.constData());
}

struct FormatCloser {
    void operator()(UDateFormat* format) const { udat_close(format); }
};
using FormatHandle = std::unique_ptr<UDateFormat, FormatCloser>;

// ICU's date formatter is the engine behind the Unicode pattern language
// (including zone names such as "PDT" or "GMT+2" and their parsing); the C
// library's strftime speaks another language. Formatters are costly to open
// and not shareable between threads, so each thread keeps a few.
UDateFormat* formatter(const QString& pattern, const QTimeZone& zone)
{
    thread_local QHash<QString, std::shared_ptr<UDateFormat>> cache;
    const QString zoneId = icuZoneId(zone);
    // The line break keeps zone and pattern apart, so two different pairs do not run together into
    // one key.
    const QString key = zoneId + QChar(u'\n') + pattern;
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return it->get();

    UErrorCode status = U_ZERO_ERROR;
    FormatHandle format(udat_open(UDAT_PATTERN, UDAT_PATTERN, "en_US_POSIX", uchars(zoneId),
                                  static_cast<int32_t>(zoneId.size()), uchars(pattern),
                                  static_cast<int32_t>(pattern.size()), &status));
    if (U_FAILURE(status) || !format)
        return nullptr;
    // Strict reading: a month 13 is refused instead of rolling over into the next year.
    udat_setLenient(format.get(), false);
    // Two-digit years read as 2000-2099, the same whatever today's date.
    UErrorCode startStatus = U_ZERO_ERROR;
    // The number is 2000-01-01 00:00 UTC in milliseconds since 1970.
    udat_set2DigitYearStart(format.get(), 946684800000.0, &startStatus);
    // Clearing closes every formatter this thread holds. A pointer returned earlier is then dead,
    // so callers use it at once and never keep it across another call to formatter().
    if (cache.size() >= 32)
        cache.clear();
    UDateFormat* raw = format.get();
    cache.insert(key, std::shared_ptr<UDateFormat>(format.release(), FormatCloser{}));
    return raw;
}

} // namespace

QString iso8601(const QDateTime& moment)
{
    if (!moment.isValid())
        return {};
    const QDateTime utc = moment.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    // The first arg fills %1 with the year padded to four digits; the second fills %2 to %6 in one
    // pass. Milliseconds are dropped, not rounded: 09:26:53.999 is written as 09:26:53Z.
    return QStringLiteral("%1-%2-%3T%4:%5:%6Z")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(twoDigits(date.month()), twoDigits(date.day()), twoDigits(time.hour()), twoDigits(time.minute()),
             twoDigits(time.second()));
}

QString iso8601Now()
{
    return iso8601(QDateTime::currentDateTimeUtc());
}

std::optional<QDateTime> parseIso8601(const QString& text)
{
    static const QRegularExpression shape(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:[.,](\\d{1,9}))?(?:(Z)|([+-])(\\d{2}):?(\\d{2}))$"));
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int millis = 0;
    // Keeps three digits of the fraction and pads short ones on the right: ".5" gives 500 ms,
    // ".123456" gives 123 ms.
    if (m.hasCaptured(7))
        millis = m.captured(7).left(3).leftJustified(3, u'0').toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), millis);
    // The pattern only counts digits; this is what refuses 30 February, hour 24 or second 60.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (!m.hasCaptured(8)) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.captured(11).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (m.captured(9) == u"-" ? -1 : 1);
    }
    const QDateTime utc(date, time, Qt::UTC);
    // The fields were read as if they were UTC, so the offset is taken off again: 10:26:53+01:00
    // has 3600 seconds and gives 09:26:53Z, while a minus offset moves the time later.
    return utc.addSecs(-offsetSeconds);
}

QString format(const QDateTime& moment, const QString& pattern, const QTimeZone& zone)
{
    if (!moment.isValid())
        return {};
    UDateFormat* f = formatter(pattern, zone);
    if (!f)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    const UDate when = static_cast<UDate>(moment.toMSecsSinceEpoch());
    QString out(64, Qt::Uninitialized);
    int32_t needed = udat_format(f, when, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                 nullptr, &status);
    // Text longer than 64 units fails the first call, which still reports the length needed. The
    // status must be reset before the second call, since ICU functions do nothing when handed a
    // failed one.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.resize(needed);
        needed = udat_format(f, when, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                             nullptr, &status);
    }
    if (U_FAILURE(status))
        return {};
    out.truncate(needed);
    return out;
}

std::optional<QDateTime> parse(const QString& text, const QString& pattern, const QTimeZone& zone)
{
    UDateFormat* f = formatter(pattern, zone);
    if (!f || text.isEmpty())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    int32_t position = 0;
    // ICU moves position to where it stopped reading: for "2025-03-14x" under "yyyy-MM-dd" that is
    // 10 of 11 units, so the text is refused.
    const UDate when = udat_parse(f, uchars(text), static_cast<int32_t>(text.size()), &position, &status);
    // The whole text must be the date; a date followed by anything else is
    // not this pattern.
    if (U_FAILURE(status) || position != text.size())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(when), Qt::UTC);
}

} // namespace tolvane::DateText
