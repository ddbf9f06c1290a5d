#pragma once

#include "rewrap/LogicalClip.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tolvane {

// What a take flagged as interlaced really holds: interlaced pictures, or
// progressive pictures carried in fields (PsF). Decides the field label the
// rewrapped movie gets.
enum class ScanType { progressive, psf, interlaced };

namespace ScanTypeDetection {

// The counts of idet's multi-frame summary.
struct IdetCounts {
    qint64 tff = 0;
    qint64 bff = 0;
    qint64 progressive = 0;
    bool operator==(const IdetCounts&) const = default;
};

// Reads every "Multi frame detection" line of idet's report and keeps the
// counts of the line with the largest sum (the first on ties); zeros when
// there is none. The single-frame summary is ignored.
IdetCounts readIdet(const QString& standardError);

// PsF when at least 10 frames and three times the interlaced ones look
// progressive; interlaced otherwise, an analysis with no counts included.
ScanType decide(const IdetCounts& counts);

// Where the analysis starts: 40 % into the part, never past 300 s, written
// with one decimal whatever the user's locale ("20.0", "300.0").
QString analysisStart(double durationSeconds);

// The index of the largest part (sizes the file system reports, unreadable
// as 0; the earlier part on ties); -1 when there are none.
qsizetype analysedPart(const QStringList& parts);

// The ffmpeg arguments of the analysis: idet over at most 600 frames from
// `start` on, no sound decoded, nothing written.
QStringList idetArguments(const QString& start, const QStringList& input);

// The probes detection runs through; the rewrap engine supplies them with its
// own programs and its stop. An empty answer means nothing was learnt.
struct Probes {
    // One entry of the first video stream ("field_order").
    std::function<std::optional<QString>(const QString& path, const QString& key)> probeStream;
    // The part's format duration in seconds.
    std::function<std::optional<double>(const QString& path)> duration;
    // The arguments that name one input file to ffmpeg.
    std::function<QStringList(const QString& path)> inputArguments;
    // Runs ffmpeg with the arguments and answers its standard error.
    std::function<QString(const QStringList& arguments)> ffmpegStandardError;
};

// Progressive without analysis when the first part's field order is not one
// of tt, bb, tb, bt; otherwise idet over the largest part decides.
ScanType detect(const LogicalClip& clip, const Probes& probes);

} // namespace ScanTypeDetection

} // namespace tolvane
