#pragma once

#include "report/ClipCheckFacts.h"
#include "report/ReportData.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <variant>
#include <vector>

// What every per-clip check shares: the clip it reads, its answer, the
// minutes:seconds of positions, the wait on the hold gate, the choice of
// decode targets and the launcher of ffprobe.
namespace tolvane::Screening {

struct Clip {
    QString name;                 // delivered name; goes into every finding
    QString key;                  // original U+001F savedAs U+001F landedName
    QString path;                 // the delivered copy that is read
    std::optional<QString> source; // the card file it came from
    bool operator==(const Clip&) const = default;
};

struct Clean {
    bool operator==(const Clean&) const = default;
};
struct NotChecked {
    bool operator==(const NotChecked&) const = default;
};
using Outcome = std::variant<ScreeningFinding, Clean, NotChecked>;

// original + U+001F + savedAs + U+001F + landedName.
QString clipKey(const ReportFile& line);

std::optional<std::vector<ScreeningFinding>> stampKey(std::optional<std::vector<ScreeningFinding>> findings,
                                                      const QString& key);

// Whole seconds rounded down, as "%02d:%02d"; minutes are not capped.
QString clockText(double seconds);

// Waits while the hold gate is held. True when it is free and no stop was
// asked; false as soon as a stop is asked.
bool waitWhileHeld(std::stop_token stop);

// The last file of every card folder in Finder order, as decode targets,
// sorted by name then key.
std::vector<Clip> lastClipPerFolder(const std::vector<ReportFile>& lines);

// The demuxers a card or delivered file may be read with: the containers and
// streams cameras and recorders write. A playlist, manifest or script format
// (HLS, DASH, concat, IMF, SDP, image sequences) opens other files named
// inside the file, and the file protocol alone still lets those read any
// local file, so none of them is ever chosen for a clip.
const QString& containerFormats();

// The arguments that name one input to ffprobe or ffmpeg: only the file
// protocol and the camera containers are allowed, and the absolute path
// carries the "file:" prefix, so a card file can never be read as an option,
// a URL, another protocol or a list of other files.
QStringList inputArguments(const QString& path);

// A probe never waits for ever: a card file that makes ffprobe hang must
// become a finding, not a check that never ends. Two minutes is far beyond
// any header read of a healthy clip.
inline constexpr std::chrono::seconds probeTimeout{120};

struct ProbeAnswer {
    enum class Ending { finished, notStarted, stopped, timedOut };
    Ending ending = Ending::notStarted;
    QString output; // standard output of a finished run, bad UTF-8 replaced

    // The text the check reads; none when the run did not finish.
    std::optional<QString> text() const
    {
        return ending == Ending::finished ? std::optional<QString>(output) : std::nullopt;
    }
};

// Runs ffprobe (or a stand-in) with the given arguments and waits for it. The
// child is killed when `stop` is asked, when `timeout` passes, and on every
// exit path. The exit status is not looked at: a failing program answers
// what it printed, usually nothing.
ProbeAnswer runProbe(const QString& program, const QStringList& arguments, std::chrono::milliseconds timeout,
                     std::stop_token stop = {});

} // namespace tolvane::Screening
