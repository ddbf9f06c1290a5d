/*
 * Turns a start timecode text into the numbers and bytes of a timecode track. parseTimecode checks
 * the text and the rate, then asks frameNumber for the start frame; timecodeFormat passes on the
 * format half of that result, and muxerText turns the checked digits back into text. Nothing is
 * kept between calls, and frameNumber relies on its caller for the ranges.
 */
#include "rewrap/SyncTableRemux.h"
#include "rewrap/SyncTableTimecodeText.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace tolvane::SyncTableRemux {

namespace {

// An optional sign, then decimal digits only.
std::optional<qint64> wholeNumber(const QString& piece)
{
    qsizetype i = 0;
    if (piece.startsWith(u'+') || piece.startsWith(u'-'))
        i = 1;
    if (i >= piece.size())
        return std::nullopt;
    // Checked by hand because toLongLong ignores blanks around a number: " 01" must be dropped
    // here, not read as 1.
    for (qsizetype j = i; j < piece.size(); ++j)
        if (piece[j] < u'0' || piece[j] > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 value = piece.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

std::optional<ParsedTimecode> parseTimecode(const QString& text, qint64 rateNumerator, qint64 rateDenominator)
{
    const bool drop = text.contains(u';');
    QString unified = text;
    unified.replace(u';', u':');
    std::vector<qint64> numbers;
    for (const QString& piece : unified.split(u':', Qt::SkipEmptyParts))
        if (const auto n = wholeNumber(piece))
            numbers.push_back(*n);
    if (numbers.size() != 4 || rateNumerator < 1 || rateDenominator < 1)
        return std::nullopt;
    // The track's timescale is the rate's numerator: it must fit 32 bits.
    if (rateNumerator > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    for (const qint64 n : numbers)
        if (n < 0 || n > 1000000)
            return std::nullopt; // no clock reads like that; keeps the sums far from overflow
    // 30000/1001 is 29.97 and becomes 30; 1/3 rounds to 0 and is refused below.
    const double rounded = std::round(double(rateNumerator) / double(rateDenominator));
    if (rounded < 1 || rounded > 1000)
        return std::nullopt;
    const int fps = int(rounded);
    const std::array<qint64, 4> hmsf{numbers[0], numbers[1], numbers[2], numbers[3]};
    const qint64 frame = frameNumber(hmsf, fps, drop);
    // The piece limit alone is not enough: 1000000 hours at 30 fps pass it, yet give 108000000000
    // frames, more than the sample's 32 bits hold.
    if (frame < 0 || frame > qint64(std::numeric_limits<std::uint32_t>::max()))
        return std::nullopt;
    return ParsedTimecode{TimecodeFormat{fps, drop, std::uint32_t(frame)}, hmsf};
}

std::optional<TimecodeFormat> timecodeFormat(const QString& text, qint64 rateNumerator, qint64 rateDenominator)
{
    const auto parsed = parseTimecode(text, rateNumerator, rateDenominator);
    return parsed ? std::optional<TimecodeFormat>(parsed->format) : std::nullopt;
}

qint64 frameNumber(const std::array<qint64, 4>& hmsf, int fps, bool dropFrame)
{
    const auto [h, m, s, f] = hmsf;
    qint64 total = (h * 3600 + m * 60 + s) * fps + f;
    // 01:00:00;00 at 30 fps: 108000 frames less 2 * (60 - 6) = 108 skipped numbers gives 107892.
    // The integer division counts the tenth minutes that skip nothing.
    if (dropFrame && fps % 30 == 0) {
        const qint64 minutes = h * 60 + m;
        total -= qint64(fps / 15) * (minutes - minutes / 10);
    }
    return total;
}

QByteArray timecodeSample(std::uint32_t startFrame)
{
    // Frame 107892 is 0x0001A574, stored as 00 01 A5 74 whatever the machine's byte order.
    QByteArray bytes(4, '\0');
    bytes[0] = char((startFrame >> 24) & 0xFF);
    bytes[1] = char((startFrame >> 16) & 0xFF);
    bytes[2] = char((startFrame >> 8) & 0xFF);
    bytes[3] = char(startFrame & 0xFF);
    return bytes;
}

QString muxerText(const ParsedTimecode& parsed)
{
    // The muxer counts drop-frame numbers itself, and only at multiples of
    // 30 fps; elsewhere ";" drops nothing, so the plain form gives the same
    // start frame.
    const bool drop = parsed.format.dropFrame && parsed.format.fps % 30 == 0;
    // Pads but never cuts: 7 becomes "07", and 100 hours stay "100".
    auto two = [](qint64 n) { return QString::number(n).rightJustified(2, u'0'); };
    const auto& [h, m, s, f] = parsed.hmsf;
    return two(h) + u':' + two(m) + u':' + two(s) + (drop ? u';' : u':') + two(f);
}

} // namespace tolvane::SyncTableRemux
