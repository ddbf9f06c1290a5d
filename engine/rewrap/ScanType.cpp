/*
 * Decides whether a take is progressive, interlaced or progressive carried in fields. detect reads
 * the field order of the first part and, only when that names an interlaced order, runs idet over
 * the largest part; readIdet turns the report into counts and decide turns the counts into a
 * ScanType. Nothing is remembered between calls, and apart from the file sizes all outside facts
 * come through Probes.
 */
#include "rewrap/ScanType.h"

#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace tolvane::ScanTypeDetection {

namespace {

// The leading digits after the label's first occurrence, spaces skipped;
// 0 when the label is missing, there are no digits or they overflow.
qint64 countAfter(const QString& line, QStringView label)
{
    // In "TFF:   12 BFF:   0" the label "TFF:" gives 12: the spaces are skipped and the digits end
    // at the next space.
    const qsizetype at = line.indexOf(label);
    if (at < 0)
        return 0;
    qsizetype i = at + label.size();
    while (i < line.size() && line[i] == u' ')
        ++i;
    const qsizetype from = i;
    while (i < line.size() && line[i] >= u'0' && line[i] <= u'9')
        ++i;
    if (i == from)
        return 0;
    bool ok = false;
    const qint64 value = line.mid(from, i - from).toLongLong(&ok, 10);
    return ok ? value : 0;
}

} // namespace

IdetCounts readIdet(const QString& standardError)
{
    IdetCounts kept;
    qint64 keptSum = -1;
    for (const QString& line : standardError.split(u'\n')) {
        if (!line.contains(QStringLiteral("Multi frame detection")))
            continue;
        const IdetCounts counts{countAfter(line, u"TFF:"), countAfter(line, u"BFF:"),
                                countAfter(line, u"Progressive:")};
        // Each count is below 2^63; their sum is compared in floating point
        // so three huge counts cannot overflow.
        const long double sum = (long double)counts.tff + counts.bff + counts.progressive;
        // The first line is kept even when its counts are all zero, as keptSum is still -1. The
        // strict comparison keeps the earlier line on a tie.
        if (keptSum < 0 || sum > (long double)keptSum) {
            kept = counts;
            keptSum = qint64(std::min<long double>(sum, (long double)std::numeric_limits<qint64>::max()));
        }
    }
    return kept;
}

ScanType decide(const IdetCounts& c)
{
    const long double interlaced = (long double)c.tff + c.bff;
    // 10 progressive against 3 interlaced is psf, since 10 >= 9; against 4 it is interlaced, since
    // 10 < 12. The floor of 10 keeps an empty report from passing as 0 >= 0.
    if (c.progressive >= 10 && (long double)c.progressive >= 3 * interlaced)
        return ScanType::psf;
    return ScanType::interlaced;
}

QString analysisStart(double durationSeconds)
{
    double start = std::min(0.4 * durationSeconds, 300.0);
    // The negated test also catches NaN, for which the comparison is false, so a meaningless
    // duration starts at 0.
    if (!(start >= 0))
        start = 0;
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, start, std::chars_format::fixed, 1);
    return QString::fromLatin1(text, written.ptr - text);
}

qsizetype analysedPart(const QStringList& parts)
{
    // Starting below zero lets a part of size 0 still be chosen. The result is -1 only for an
    // empty list, which detect rules out before it uses the index.
    qsizetype best = -1;
    qint64 bestSize = -1;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QFileInfo info(parts[i]);
        const qint64 size = info.exists() ? info.size() : 0;
        if (size > bestSize) {
            best = i;
            bestSize = size;
        }
    }
    return best;
}

QStringList idetArguments(const QString& start, const QStringList& input)
{
    // -ss stands before the input, where ffmpeg seeks in the file instead of decoding everything
    // up to the start.
    return QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostats"), QStringLiteral("-ss"), start}
        + input
        + QStringList{QStringLiteral("-vf"), QStringLiteral("idet"), QStringLiteral("-frames:v"),
                      QStringLiteral("600"), QStringLiteral("-an"), QStringLiteral("-f"), QStringLiteral("null"),
                      QStringLiteral("-")};
}

ScanType detect(const LogicalClip& clip, const Probes& probes)
{
    if (clip.parts.isEmpty())
        return ScanType::progressive;
    const auto order = probes.probeStream(clip.parts.first(), QStringLiteral("field_order"));
    static const QStringList interlacedOrders{QStringLiteral("tt"), QStringLiteral("bb"), QStringLiteral("tb"),
                                              QStringLiteral("bt")};
    if (!order || !interlacedOrders.contains(order->trimmed()))
        return ScanType::progressive;
    const QString part = clip.parts[analysedPart(clip.parts)];
    // An unknown duration becomes 0, so the analysis begins at the start of the part.
    const double duration = probes.duration(part).value_or(0);
    const QString err = probes.ffmpegStandardError(idetArguments(analysisStart(duration), probes.inputArguments(part)));
    return decide(readIdet(err));
}

} // namespace tolvane::ScanTypeDetection
