#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <map>
#include <optional>

namespace tolvane {

class UserDefaults;

// What a camera recorded besides the essence, read from a take's first part
// before the rewrap so the movie keeps it: start timecode, recording date,
// frame timing, colour description, audio sample format, GoPro telemetry;
// and whether a Sony clip folder may be rewrapped at all. No probe fails
// outward: each answers none, empty or false when it learns nothing.
namespace SourceProbes {

// One ffprobe run: exit status (-1 when it never started), standard output
// and standard error (the launch failure's words when it never started).
struct ToolAnswer {
    bool started = false;
    int status = -1;
    QString output;
    QString error;
};

// Runs ffprobe with `options` followed by the arguments that name `path` as
// its one input (file protocol only, camera containers only, absolute
// "file:" path). The rewrap engine binds its registered runner here.
using ProbeTool = std::function<ToolAnswer(const QStringList& options, const QString& path)>;

// One value of the first video stream ("field_order", "r_frame_rate", …):
// the first non-blank output line, trimmed; empty when there is none.
QString probeStream(const ProbeTool& tool, const QString& path, const QString& key);

// The same tool, with the values of `path`'s first video stream that the
// rewrap asks for (rates, field order, colour, height) read in one run up
// front: those single-value questions are then answered without another
// child program. Other questions, and every other file, go to `tool`.
ProbeTool withStreamFacts(const ProbeTool& tool, const QString& path);

// ---- timecode -------------------------------------------------------------

// 11 characters of which exactly three are ':' or ';'.
bool isTimecodeText(const QString& text);
// N/1001 with N a multiple of 30000 (29.97, 59.94, 119.88); 24000/1001 is not.
bool isDropFrameRate(const QString& rFrameRate);

std::optional<QString> firstFrameTimecode(const ProbeTool& tool, const QString& path);
std::optional<QString> containerTimecode(const ProbeTool& tool, const QString& path);
// First frame, then the camera's MDPM block, then the container; a zero
// timecode counts only when nothing else has one.
std::optional<QString> timecode(const ProbeTool& tool, const std::optional<QString>& path);

// ---- MDPM (AVCHD camera metadata inside the H.264 stream) ----------------

inline constexpr qint64 mdpmReadLimit = 8388608; // 8 MiB from the start of the file

std::optional<QString> mdpmTimecode(const QString& path, bool dropFrame);
std::optional<QString> mdpmRecordingDate(const QString& path);
// The same over bytes already read (at least 65 of them).
std::optional<QString> mdpmTimecodeIn(const QByteArray& bytes, bool dropFrame);
std::optional<QString> mdpmRecordingDateIn(const QByteArray& bytes);

// The creation date when the file system keeps one, else the modification
// date, as ISO 8601 with its zone (2024-05-17T13:45:12Z).
std::optional<QString> fileDate(const std::optional<QString>& path);

// ---- frame timing, colour, audio ------------------------------------------

// The "-video_track_timescale" value: 25/1 gives 25000, 30000/1001 gives 30000.
std::optional<QString> trackTimescale(const ProbeTool& tool, const std::optional<QString>& path);

bool isMeaningfulColour(const QString& text);
// Six ffmpeg arguments naming the colour a source without one most likely
// has (by its height), or none when the source describes its colour.
QStringList colourArguments(const ProbeTool& tool, const std::optional<QString>& path);

struct AudioFacts {
    QString codec; // empty when nothing was read
    int bits = 0;
    bool operator==(const AudioFacts&) const = default;
};
AudioFacts audioCodecAndBits(const ProbeTool& tool, const std::optional<QString>& path);
// Parses the "key=value" lines of the audio probe.
AudioFacts audioFactsFrom(const QString& output);

// ---- GoPro telemetry --------------------------------------------------------

inline const QString goproTelemetryKey = QStringLiteral("unwrap.goproTelemetry");
// Whether the movie carries the GoPro telemetry stream; false when unset.
bool goproTelemetryEnabled(const UserDefaults& defaults);
bool goproTelemetryEnabled(); // the standard store
std::optional<int> goproTelemetryIndex(const ProbeTool& tool, const std::optional<QString>& path);
QStringList goproTelemetryArguments(int index);

// ---- progress -----------------------------------------------------------------

using Progress = std::function<void(const QString& phase, double fraction)>;
// ffmpeg's "-progress pipe:1" line "out_time_us=…" as the rewrap's share of
// the work: weight × the part of the take done.
void handleProgressLine(const QString& line, double totalSeconds, const Progress& progress, double weight);

// ---- Sony clip folders ------------------------------------------------------

// Folder path → whether its clips rewrap; asked once per folder per launch.
struct SonyCodecMemo {
    std::mutex lock;
    std::map<QString, bool> map;
    static SonyCodecMemo& shared();
    std::optional<bool> lookup(const QString& folder);
};

// True when the folder's first probed clip carries H.264 or HEVC pictures;
// false for anything else, an unreadable clip, or no ffprobe (`probe` empty).
// `probe` is a runner outside the rewrap's process registry: a stop of the
// rewrap does not end it.
bool sonyFolderRewraps(const std::optional<QString>& path, const ProbeTool& probe);

} // namespace SourceProbes
} // namespace tolvane
