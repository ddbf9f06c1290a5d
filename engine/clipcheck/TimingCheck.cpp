/*
 * Reads a clip's frame timing through two ffprobe runs and turns irregularities into findings. The
 * first run fetches rates, frame count and duration; the second lists a time stamp for each packet
 * of the first video stream. The parsing and arithmetic stay apart from the processes, so they can
 * run on plain text. The median spacing between sorted stamps is the yardstick for both lost
 * frames and uneven spacing. An absent result means the clip was not timed, while an empty list
 * means it was looked at and nothing was reported.
 */
#include "clipcheck/TimingCheck.h"

#include "foundation/TPLog.h"
#include "foundation/WholeNumber.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace tolvane::Screening {

namespace {

// Strips spaces and tabs only; text made of nothing else comes back empty, which the header loop
// then skips.
QString trimBlanks(const QString& text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// Numbers from ffprobe are always in the C locale; QString never reads ours.
std::optional<double> number(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Turns a fraction such as 30000/1001 into about 29.97. Zero on either side gives none, so 0/0
// leaves the caller's rate at 0 and there is no division by zero.
std::optional<double> rate(const QString& text)
{
    const QStringList parts = text.split(u'/', Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return std::nullopt;
    const auto a = number(parts[0]), b = number(parts[1]);
    if (!a || !b || *a <= 0 || *b <= 0)
        return std::nullopt;
    return *a / *b;
}

// The clamp keeps huge values within the range of qint64 before the conversion; infinities and NaN
// become 0.
qint64 nearest(double value)
{
    if (!std::isfinite(value))
        return 0;
    return WholeNumber::from(std::clamp(value, -1e15, 1e15), WholeNumber::Rounding::toNearestOrAwayFromZero);
}

QString plural(qint64 n, const char* word)
{
    return QString::fromLatin1(word) + (n == 1 ? QString() : QStringLiteral("s"));
}

QStringList headerArguments(const QString& path)
{
    return QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                       QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                       QStringLiteral("stream=avg_frame_rate,r_frame_rate,nb_frames,duration"), QStringLiteral("-of"),
                       QStringLiteral("default=nw=1")}
        + inputArguments(path);
}

// judgeTiming relies on this layout: one line per packet, presentation time first, decode time
// second.
QStringList packetArguments(const QString& path)
{
    return QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                       QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time,dts_time"),
                       QStringLiteral("-of"), QStringLiteral("csv=p=0")}
        + inputArguments(path);
}

} // namespace

std::optional<std::vector<ScreeningFinding>> judgeTiming(const QString& name, const std::optional<QString>& source,
                                                         const std::optional<QString>& header, const QString& packets)
{
    if (!header || header->isEmpty())
        return std::nullopt;
    double avgRate = 0, baseRate = 0, duration = 0;
    qint64 headerFrames = 0;
    for (const QString& line : header->split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype cut = line.indexOf(u'=');
        if (cut <= 0)
            continue;
        const QString key = trimBlanks(line.left(cut)), value = trimBlanks(line.mid(cut + 1));
        if (key.isEmpty() || value.isEmpty())
            continue;
        if (key == u"avg_frame_rate") {
            if (const auto r = rate(value))
                avgRate = *r;
        } else if (key == u"r_frame_rate") {
            if (const auto r = rate(value))
                baseRate = *r;
        } else if (key == u"nb_frames") {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok, 10);
            // A count that is no whole number, such as N/A, becomes 0, and the expected count is
            // then worked out from the duration.
            headerFrames = ok ? n : 0;
        } else if (key == u"duration") {
            duration = number(value).value_or(0);
        }
    }

    std::vector<double> times;
    for (const QString& raw : packets.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList pieces = raw.trimmed().split(u',');
        // A packet without a presentation time falls back on its decode time; one with neither is
        // dropped and is not counted either.
        if (const auto pts = number(pieces.value(0)))
            times.push_back(*pts);
        else if (pieces.size() > 1)
            if (const auto dts = number(pieces[1]))
                times.push_back(*dts);
    }

    std::vector<ScreeningFinding> findings;
    const double fps = avgRate != 0 ? avgRate : baseRate;
    // Three stamps are the least that give two gaps to compare. The negated test also turns away a
    // NaN rate.
    if (times.size() <= 2 || !(fps > 0))
        return findings;
    // Packets arrive in decode order, which differs from display order when frames are reordered;
    // unsorted, the gaps could be negative.
    std::sort(times.begin(), times.end());
    std::vector<double> gaps;
    gaps.reserve(times.size() - 1);
    for (size_t i = 1; i < times.size(); ++i)
        gaps.push_back(times[i] - times[i - 1]);
    // The median comes from a copy because gaps must stay in time order: gap i lies between times
    // i and i + 1.
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    // A few long gaps barely move the median, as they would a mean. It must be above zero because
    // it divides below.
    const double median = sorted[sorted.size() / 2];
    if (!(median > 0))
        return findings;

    const auto finding = [&](const QString& note, bool fault) {
        findings.push_back(ScreeningFinding{name, note, fault, source, std::nullopt});
    };

    qint64 missing = 0, gapCount = 0;
    std::optional<double> firstAt;
    for (size_t i = 0; i < gaps.size(); ++i) {
        if (!(gaps[i] > 1.5 * median))
            continue;
        // With a median of 0.04 s, a gap of 0.12 s spans 3 frame intervals, so 2 frames are
        // missing.
        const qint64 frames = nearest(gaps[i] / median);
        if (frames >= 2) {
            missing += frames - 1;
            ++gapCount;
            if (!firstAt)
                firstAt = times[i];
        }
    }
    // A count of 1 or more means firstAt was set in the same branch, so reading it below is sound.
    if (missing >= 1) {
        // The place is counted from the clip's first frame, as a player and
        // the full decode count it: a transport stream's clock starts where
        // the camera's did, often a second or more in.
        QString note = QString::number(missing) + QLatin1Char(' ') + plural(missing, "frame") + QStringLiteral(" missing at ")
            + clockText(*firstAt - times.front());
        if (gapCount >= 2)
            note += QStringLiteral(" (+") + QString::number(gapCount - 1) + QLatin1Char(' ') + plural(gapCount - 1, "more gap")
                + QLatin1Char(')');
        finding(note, false);
    }

    // Without a header count, 10.01 s at 30000/1001 gives 300 expected frames.
    const qint64 expected = headerFrames > 0 ? headerFrames : nearest(duration * fps);
    const qint64 counted = qint64(times.size());
    // Skipped once gaps were found, so one loss is not reported twice. A difference of 2 is
    // tolerated: 250 against 248 passes, 250 against 247 is a fault.
    if (expected >= 1 && missing == 0 && std::abs(expected - counted) > 2)
        finding(QStringLiteral("frames don't add up — header ") + QLocale().toString(expected) + QStringLiteral(", counted ")
                    + QLocale().toString(counted),
                true);

    // Gaps already judged as missing frames are left out, or a single dropout would look like a
    // variable rate.
    std::vector<double> regular;
    for (const double g : gaps)
        if (g <= 1.5 * median)
            regular.push_back(g);
    if (regular.size() >= 11) {
        double mean = 0;
        for (const double g : regular)
            mean += g;
        mean /= double(regular.size());
        double squares = 0;
        for (const double g : regular)
            squares += (g - mean) * (g - mean);
        const double deviation = std::sqrt(squares / double(regular.size()));
        // With a median of 0.04 s the limit is 0.004 s; a deviation of 0.006 s is reported as 15%.
        if (deviation > 0.1 * median)
            finding(QStringLiteral("variable frame rate — spacing wanders ") + QString::number(nearest(deviation / median * 100))
                        + QLatin1Char('%'),
                    false);
    }
    return findings;
}

std::optional<std::vector<ScreeningFinding>> timingCheck(const QString& name, const QString& path,
                                                         const ProbeTool& probe, const std::optional<QString>& source,
                                                         std::stop_token stop)
{
    // A time-out at either run yields one fault finding instead of none, so a hanging clip shows
    // up in the results.
    const auto hung = [&]() -> std::optional<std::vector<ScreeningFinding>> {
        TPLog::journal(QStringLiteral("QC · ffprobe did not end in time · ") + name + QStringLiteral(" — stopped"));
        return std::vector<ScreeningFinding>{ScreeningFinding{name, probeTimeoutNote(probe.timeout), true, source, std::nullopt}};
    };
    const ProbeAnswer header = runProbe(probe.program, headerArguments(path), probe.timeout, stop);
    if (header.ending == ProbeAnswer::Ending::timedOut)
        return hung();
    if (!header.text() || header.text()->isEmpty())
        return std::nullopt;
    const ProbeAnswer packets = runProbe(probe.program, packetArguments(path), probe.timeout, stop);
    if (packets.ending == ProbeAnswer::Ending::timedOut)
        return hung();
    // A packet run without text is judged as empty: too few stamps, hence no findings.
    return judgeTiming(name, source, header.text(), packets.text().value_or(QString()));
}

} // namespace tolvane::Screening
