/*
 * Turns the facts of one clip or still into display text and into "name=value" lines. A fact that
 * is absent is left out of the text, so callers never see a zero or a blank standing for it. The
 * summary is built from the resolution and frame rate labels, and the long duration from the short
 * one plus the frame count. Whole numbers made from doubles go through one range-checked rounding.
 * Nothing here changes the sheet.
 */
#include "recognition/MediaInfo.h"

#include "recognition/CaptureTime.h"

#include <QLocale>
#include <QStringList>

#include <cmath>
#include <limits>

namespace tolvane {
namespace {

// Halves away from zero; none when the value cannot be a 64-bit integer.
std::optional<qint64> roundedWhole(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double r = std::round(value);
    // The bounds differ because 2^63 is one above the largest qint64 while -2^63 still fits. A
    // cast from outside this range would be undefined behaviour.
    if (r >= 9.2233720368547758e18 || r < -9.2233720368547758e18)
        return std::nullopt;
    return qint64(r);
}

QString twoDigits(qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

} // namespace

QString MediaInfo::resolutionClass(qint64 width, qint64 height)
{
    // The longer side decides, so an upright 1080×1920 clip is "HD" just like 1920×1080. The
    // limits are tested from the top down and the first hit returns; 1280×720 passes them all and
    // is written out.
    const qint64 m = std::max(width, height);
    if (m > 7599) return QStringLiteral("8K");
    if (m > 4999) return QStringLiteral("5.9K");
    if (m > 3699) return QStringLiteral("4K");
    if (m > 2499) return QStringLiteral("2.7K");
    if (m > 1799) return QStringLiteral("HD");
    return QString::number(width) + QStringLiteral("\u00D7") + QString::number(height);
}

QString MediaInfo::fpsLabel(double fps)
{
    static const std::pair<double, const char*> table[] = {
        {23.976, "23.98"}, {24, "24"}, {25, "25"}, {29.97, "29.97"}, {30, "30"},
        {50, "50"}, {59.94, "59.94"}, {60, "60"}, {119.88, "119.88"}, {120, "120"}};
    const char* best = nullptr;
    double bestDiff = 0;
    for (const auto& [rate, word] : table) {
        const double diff = std::fabs(rate - fps);
        // The nearest entry has to win, not the first within reach, because 23.976 and 24 are only
        // 0.024 apart: 23.98 lies within 0.03 of both and must become "23.98". A rate near no
        // entry, such as 48, is printed as "48.00".
        if (diff < 0.03 && (!best || diff < bestDiff)) {
            best = word;
            bestDiff = diff;
        }
    }
    if (best)
        return QString::fromLatin1(best);
    return QString::asprintf("%.2f", fps);
}

std::optional<QString> MediaInfo::techSummary() const
{
    QStringList words;
    if (width && height) {
        // With neither frame rate nor duration the sheet is treated as a still, which shows its
        // exact pixel size instead of a class.
        if (!fps && !durationSec)
            words << QString::number(*width) + QStringLiteral(" \u00D7 ") + QString::number(*height);
        else
            words << resolutionClass(*width, *height);
    }
    if (fps)
        words << fpsLabel(*fps);
    if (codec)
        words << *codec;
    // An exposure with no size, rate or codec beside it is the whole summary; channels are not
    // added to it.
    if (!codec && words.isEmpty() && exposure)
        return *exposure;
    if (exposure)
        words << *exposure;
    if (audioChannels && *audioChannels >= 1) {
        if (*audioChannels == 1) words << QStringLiteral("mono");
        else if (*audioChannels == 2) words << QStringLiteral("stereo");
        else words << QString::number(*audioChannels) + QStringLiteral("ch");
    }
    if (words.isEmpty())
        return std::nullopt;
    return words.join(QLatin1Char(' '));
}

std::optional<QString> MediaInfo::durationText() const
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // values.
    if (!durationSec || !(*durationSec > 0))
        return std::nullopt;
    // Rounding comes before the split into minutes and seconds, so 59.6 s becomes 60 and reads
    // "1:00", never "0:60".
    const auto s = roundedWhole(*durationSec);
    if (!s)
        return std::nullopt;
    if (*s < 3600)
        return QString::number(*s / 60) + QLatin1Char(':') + twoDigits(*s % 60);
    return QString::number(*s / 3600) + QLatin1Char(':') + twoDigits((*s / 60) % 60) + QLatin1Char(':') + twoDigits(*s % 60);
}

std::optional<qint64> MediaInfo::frameCount() const
{
    if (!durationSec || !fps || !(*durationSec > 0) || !(*fps > 0))
        return std::nullopt;
    // An estimate from duration and nominal rate, not a count of frames in the file: 100 s at
    // 29.97 gives 2997.
    return roundedWhole(*durationSec * *fps);
}

std::optional<QString> MediaInfo::durationWithFrames() const
{
    auto text = durationText();
    if (!text)
        return std::nullopt;
    // Without a usable frame rate the plain duration is still returned.
    auto frames = frameCount();
    if (!frames)
        return text;
    // Grouping every three digits with ",", whatever the user's locale.
    QString digits = QString::number(*frames);
    // Works from the right so that earlier insertions do not shift later positions. "2997" gets
    // its comma at 1; "100" starts at 0 and gets none.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return *text + QStringLiteral(" \u00B7 ") + digits + QLatin1Char('f');
}

bool MediaInfo::isPlausibleSerial(const QString& text)
{
    qsizetype start = 0, end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    const QString t = text.mid(start, end - start);
    // The two long numbers are what 32 and 16 set bits read as in decimal, the numeric counterpart
    // of the all-F text refused below.
    if (t.size() < 2 || t == QLatin1String("4294967295") || t == QLatin1String("65535") || t == QLatin1String("0"))
        return false;
    // Each flag needs just one character that differs, so "0000" and "ffff" are refused while
    // "F00F" passes.
    bool notZero = false, notF = false;
    for (QChar c : t) {
        if (c != QLatin1Char('0')) notZero = true;
        if (c != QLatin1Char('F') && c != QLatin1Char('f')) notF = true;
    }
    return notZero && notF;
}

QString MediaInfo::factLines() const
{
    QStringList lines;
    const auto add = [&](const char* name, const QString& value) { lines << QLatin1String(name) + QLatin1Char('=') + value; };
    // Up to ten significant digits without padding, so 25 is written "25" and 23.976 keeps its
    // fraction.
    const auto num = [](double v) { return QString::number(v, 'g', 10); };
    if (durationSec) add("duration", num(*durationSec));
    if (width && height) add("size", QString::number(*width) + QLatin1Char('x') + QString::number(*height));
    if (fps) add("fps", num(*fps));
    if (codec) add("codec", *codec);
    if (bitDepth) add("bitDepth", QString::number(*bitDepth));
    if (colorPrimaries) add("primaries", *colorPrimaries);
    if (colorTransfer) add("transfer", *colorTransfer);
    if (colorMatrix) add("matrix", *colorMatrix);
    if (gamma) add("gamma", *gamma);
    if (videoBitrate) add("videoBitrate", QString::number(*videoBitrate));
    if (keyframeInterval) add("keyframeInterval", QString::number(*keyframeInterval));
    if (allIntra) add("allIntra", *allIntra ? QStringLiteral("true") : QStringLiteral("false"));
    if (timecodeStart) add("timecode", *timecodeStart);
    // Converted to UTC so that the line does not depend on the zone the date is held in; the zone
    // has its own line.
    if (captureDate) add("captureDate", captureDate->toUTC().toString(Qt::ISODate));
    if (captureTZ) add("captureTZ", CaptureTime::zoneIdentifier(*captureTZ));
    if (captureSource) add("captureSource", CaptureSources::raw(*captureSource));
    if (audioChannels) add("audioChannels", QString::number(*audioChannels));
    if (audioSampleRate) add("audioSampleRate", QString::number(*audioSampleRate));
    if (audioBitDepth) add("audioBitDepth", QString::number(*audioBitDepth));
    if (audioCodec) add("audioCodec", *audioCodec);
    if (cameraMake) add("make", *cameraMake);
    if (cameraModel) add("model", *cameraModel);
    if (cameraSerial) add("serial", *cameraSerial);
    if (lens) add("lens", *lens);
    if (lensSerial) add("lensSerial", *lensSerial);
    if (iso) add("iso", QString::number(*iso));
    if (shutter) add("shutter", *shutter);
    if (fNumber) add("fNumber", num(*fNumber));
    if (focalLengthMM) add("focalLength", num(*focalLengthMM));
    if (exposure) add("exposure", *exposure);
    if (auto s = techSummary()) add("summary", *s);
    return lines.join(QLatin1Char('\n'));
}

} // namespace tolvane
