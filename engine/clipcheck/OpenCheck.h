#pragma once

#include "clipcheck/Screening.h"
#include "foundation/FileRole.h"
#include "recognition/FFmpegTools.h"

#include <QString>

#include <chrono>
#include <optional>
#include <set>

// The open check: could a player open this delivered file? A still image
// must decode its header, a WAV file must hold the audio its header
// promises, a clip must hold a video or audio stream, have a length, and a
// video track as long as its container.
namespace tolvane::Screening {

// Which reader opens a file. `system` formats are the everyday ones every
// player opens; `engine` formats only FFmpeg opens; `none` cannot be opened
// and is counted by the run without a check. On this platform both readers
// are ffprobe underneath; the split keeps each format's rules.
enum class Opener { system, engine, none };

const std::set<QString>& systemExtensions();
const std::set<QString>& engineExtensions();
const std::set<QString>& wavExtensions();
const std::set<QString>& decodableCodecs();

Opener opener(const QString& path, FileRole role, const std::optional<FFmpegPrograms>& programs);
bool canCheck(const QString& path, FileRole role, const std::optional<FFmpegPrograms>& programs);

// The probe program and how long one run of it may take; both are needed to
// run a check, so neither has a default.
struct ProbeTool {
    QString program;
    std::chrono::milliseconds timeout;
    ProbeTool(QString program, std::chrono::milliseconds timeout) : program(std::move(program)), timeout(timeout) {}
};

struct OpenItem {
    QString name;
    QString key;
    FileRole role;
    QString path;
    std::optional<QString> source;
};

// Routes one item to its check by role and extension. Without the FFmpeg
// programs a clip cannot be opened and answers not checked.
Outcome checkItem(const OpenItem& item, const std::optional<ProbeTool>& probe, std::stop_token stop = {});

std::optional<ScreeningFinding> imageCheck(const QString& name, const QString& path, qint64 size);
std::optional<ScreeningFinding> wavCheck(const QString& name, const QString& path, qint64 size);

// The ffprobe open check of a clip. `rule` decides how strict the length
// comparison is: engine formats allow 0.5 s and only for known codecs;
// system formats allow the larger of 0.5 s and two frames, for any codec.
Outcome openCheck(const QString& name, const QString& path, qint64 size, const ProbeTool& probe, Opener rule,
                  std::stop_token stop = {});

// How a delivered file ends, as far as its own structure tells.
enum class FileEnd {
    whole,
    // A transport stream whose length is not a whole number of its packets:
    // the last packet is cut off part way, so the file was cut.
    insideAPacket,
};

// The size of a transport stream's packets read from the head of the file:
// 188 bytes, or 192 where each carries a 4-byte time code in front (M2TS,
// AVCHD); none when the head is no transport stream.
std::optional<qint64> transportPacketSize(const QByteArray& head);

// How the regular file at `path`, `size` bytes long, ends. Only its head is
// read.
FileEnd fileEnd(const QString& path, qint64 size);

// The finding note of a file cut short, reaching `seconds`.
QString cutShortNote(double seconds);

// What the open check concludes from ffprobe's answer (none: it gave no
// text) and from how the file ends: a file that opens but was cut is a
// fault, named with the time it reaches.
Outcome judgeOpenProbe(const QString& name, const std::optional<QString>& output, Opener rule, FileEnd end);

// The finding of a probe that did not end within its time-out.
QString probeTimeoutNote(std::chrono::milliseconds timeout);

} // namespace tolvane::Screening
