/*
 * Turns a frame number into timecode text and tells the keyframe spacing of a clip from its first
 * samples. The two functions are independent and keep no state, and each answers with none for
 * input it cannot use.
 */
#include "recognition/MediaProbe.h"

#include <cmath>

namespace tolvane::MediaProbe {

std::optional<QString> timecodeText(qint64 frame, qint64 fps, bool dropFrame)
{
    if (frame < 0 || fps <= 0 || fps > 100000)
        return std::nullopt;
    // Drop-frame skips labels, not frames: d numbers each minute except every tenth. At 30 fps d
    // is 2, m 1798 and t 17982, so frame 1800 gains 2 and reads 00:01:00;02, and frame 17982 gains
    // 18 and reads 00:10:00;00.
    qint64 n = frame;
    if (dropFrame) {
        const qint64 d = qint64(std::round(double(fps) * 0.066666));
        const qint64 m = fps * 60 - d;
        const qint64 t = m * 10 + d;
        if (m <= 0 || t <= 0)
            return std::nullopt;
        const qint64 k = n / t, r = n % t;
        qint64 add = 0;
        // A frame number this large can only come from a damaged file.
        if (__builtin_mul_overflow(9 * d, k, &add))
            return std::nullopt;
        if (r > d)
            add += d * ((r - d) / m);
        if (__builtin_add_overflow(n, add, &n))
            return std::nullopt;
    }
    // Hours wrap at 24, so a count past midnight starts again at 00.
    const qint64 hours = (n / (fps * 3600)) % 24, minutes = (n / (fps * 60)) % 60, seconds = (n / fps) % 60,
                 frames = n % fps;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds)
        + (dropFrame ? QLatin1Char(';') : QLatin1Char(':')) + two(frames);
}

std::pair<std::optional<qint64>, std::optional<bool>> keyframeCadence(const std::vector<Sample>& samples,
                                                                      int sampleLimit, qint64 byteLimit)
{
    if (sampleLimit < 1 || byteLimit < 1)
        return {};
    qint64 i = 0, total = 0;
    std::vector<qint64> syncs;
    for (const Sample& s : samples) {
        total += s.bytes;
        if (s.sync)
            syncs.push_back(i);
        // The first 24 frames all sync: an all-intra codec, no need to read on.
        if (i >= 23 && qint64(syncs.size()) == i + 1)
            return {1, true};
        // The limits are tested after counting, so the sample that reaches the byte limit still
        // takes part.
        ++i;
        if (i >= sampleLimit || total >= byteLimit)
            break;
    }
    if (i < 2)
        return {};
    if (qint64(syncs.size()) == i)
        return {1, true};
    if (syncs.size() >= 2)
        return {syncs[1] - syncs[0], false};
    // With fewer than two sync samples the spacing is unknown, but a sample without sync was seen,
    // so the clip is not all-intra.
    return {std::nullopt, false};
}

} // namespace tolvane::MediaProbe
