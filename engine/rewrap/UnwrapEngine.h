#pragma once

#include "foundation/SeatedDrive.h"

#include "foundation/Error.h"
#include "foundation/FFmpegTools.h"
#include "rewrap/LogicalClip.h"
#include "rewrap/ScanType.h"
#include "rewrap/SourceProbes.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <expected>
#include <functional>
#include <optional>
#include <vector>

namespace tolvane {

// What one rewrap proved, and why its movie is not published when it is not.
struct UnwrapResult {
    QString clipName;
    QString output; // the published movie, else the ".tolv" temp left in the folder
    int partCount = 0;
    bool essenceOK = false; // proven and published
    bool structureOK = false;
    QStringList sourceHashes;
    QStringList outputHashes;
    QString note;
    QString essenceMethod;
    QString cause;       // empty for a clean, published rewrap
    QString outputXXH64; // the published movie's hash of record, read back from the drive
    QString warnCause;
};

// A rewrap that produced no movie to judge.
struct UnwrapError {
    enum class Kind {
        ffmpegFailed, // the join failed, never started or was stopped: `text` is ffmpeg's standard error
        noOutput,     // ffmpeg ended well but wrote nothing
        input,        // the parts cannot be joined safely, or the join list could not be written
    };
    Kind kind = Kind::ffmpegFailed;
    QString text;
};

// Joins a take's parts into one movie with ffmpeg and proves the movie. One
// engine may serve any number of rewraps. Its child programs share one
// process-wide registry and stop flag: run control's STOP ends every running
// child and refuses new ones until the next rewrap pass clears the flag.
class UnwrapEngine {
public:
    // None when the FFmpeg programs are missing.
    static std::optional<UnwrapEngine> make();
    explicit UnwrapEngine(FFmpegPrograms programs);

    const QString& ffmpeg() const { return programs_.ffmpeg; }
    const QString& ffprobe() const { return programs_.ffprobe; }
    bool copiesSidecars = true;
    // The camera's capture time of a file, for the movie's creation date; the
    // application hands in its capture-time reader (media recognition sits
    // above this engine). Unset: the first part's file dates serve.
    std::function<std::optional<QDateTime>(const QString& path)> captureTime;

    // --- one take --------------------------------------------------------
    // Whether the take must be rewrapped before its copy: never with a raw
    // part, never a lone QuickTime/MP4 file, a Sony XDCAM folder only when
    // its clips carry H.264 or HEVC.
    bool needsUnwrap(const LogicalClip& clip) const;
    static QStringList sidecars(const LogicalClip& clip);
    using PhaseProgress = std::function<void(const QString& phase, double fraction)>;
    // Rewraps the take into `folder`/`name`.mov: joined without re-encoding
    // the picture, labelled, its sync tables corrected where the camera
    // needs it, dated, proven against its parts and only then published,
    // never over a file. A STOP at any step ends it as ffmpegFailed
    // "stopped by user", its movie unpublished and its temp removed.
    // Synchronous: run it off the main thread. `progress` may be called from
    // the thread reading ffmpeg's output. `folder` lies on drive and is made
    // there only while it is the drive seated: a drive pulled from its mount
    // point never gets the movie, or its folders, on the disk beneath.
    std::expected<UnwrapResult, UnwrapError> unwrap(const SeatedDrive& drive, const LogicalClip& clip,
                                                    const QString& folder, const QString& name, bool deep,
                                                    const PhaseProgress& progress = {}) const;
    ScanType detectScanType(const LogicalClip& clip) const;
    ScanType detectScanType(const LogicalClip& clip, const SourceProbes::ProbeTool& tool) const;
    // ffprobe of one file through the engine's registry and stop.
    SourceProbes::ProbeTool probeTool() const;

    // --- processes -------------------------------------------------------
    static bool isStopped();
    // Sets the stop flag and asks every registered child to end.
    static void stopAll();
    static void resetStop();
    // Enters a started child; false (and nothing entered) once stopped, or
    // for an id that names no single process.
    static bool registerProcess(pid_t pid);
    static void unregisterProcess(pid_t pid);
    static std::vector<pid_t> registeredProcesses();

    struct ToolResult {
        int status = -1; // exit status, the ending signal's number, or -1 when it never ran
        QString output;
        QString error;
        bool operator==(const ToolResult&) const = default;
    };
    // Runs a program to its end and collects both outputs.
    static ToolResult runTool(const QString& program, const QStringList& arguments);

    struct FFmpegResult {
        int status = -1;
        QString error;
    };
    // Runs a long ffmpeg, handing each standard-output line (trimmed of
    // blanks) to `onLine` as it arrives; the last line need not end in a line
    // feed. `onLine` runs on the calling thread.
    static FFmpegResult runFFmpeg(const QString& program, const QStringList& arguments,
                                  const std::function<void(const QString& line)>& onLine);
    // Runs a program, handing its standard output over as it arrives.
    static FFmpegResult runStreaming(const QString& program, const QStringList& arguments,
                                     const std::function<void(const char* data, qint64 size)>& onOutput);

    // The arguments that make ffmpeg read a take's parts as one input, and
    // the list file to remove afterwards (empty when none was written).
    struct Input {
        QStringList arguments;
        QString listFile;
        // Removes the list file; safe to call more than once.
        void cleanUp() const;
    };
    // Joined parts are named inside a list (or a "concat:" address): a part
    // path with a control character or "|" could name other files there, so
    // such a take is refused rather than joined.
    static Result<Input> inputArguments(const LogicalClip& clip);
    // A part path that may be named inside a joined input.
    static bool isJoinablePath(const QString& path);
    // The concat list's text for the parts (file URLs, single quotes escaped).
    static QString concatListText(const QStringList& parts);
    // The per-file input arguments every probe of one file uses.
    static QStringList fileInput(const QString& path);

    // --- probes ------------------------------------------------------------
    struct StreamStat {
        QString type = QStringLiteral("?");
        QString codec = QStringLiteral("?");
        qint64 packets = 0;
        qint64 channels = 0;
        bool operator==(const StreamStat&) const = default;
    };
    struct StreamStats {
        std::vector<StreamStat> streams;
        double duration = 0;      // the container's
        double videoDuration = 0; // the first picture stream's; 0 when not stated
    };
    using Progress = std::function<void(double fraction)>;
    struct Verdict {
        bool passed = false;
        QString cause;
        bool operator==(const Verdict&) const = default;
    };

    // One value of the first video stream; empty text when there is none.
    QString probeStream(const QString& path, const QString& key) const;
    StreamStats streamStats(const QStringList& input) const;
    qint64 decodedFrameCount(const QStringList& input) const;
    QString audioDigest(const QStringList& input) const;
    QStringList streamHashes(const QStringList& input, const QStringList& maps) const;
    // The index of a file's GoPro telemetry ("gpmd") stream.
    std::optional<int> goproTelemetryIndex(const QString& path) const;

    // The standard check: gapless timeline as long as the parts, same audio.
    Verdict verifyTimeline(const QStringList& parts, const QStringList& sourceInput, const QString& output,
                           const Progress& progress = {}) const;
    // The deep check: every frame decoded and counted, the audio decoded and
    // hashed, durations within a second.
    Verdict verifyEveryFrame(const QStringList& parts, const QStringList& sourceInput, const QString& output,
                             const Progress& progress = {}) const;

    // --- readers of the programs' output (pure) ----------------------------
    static StreamStats parseStreamStats(const QByteArray& json);
    static std::optional<qint64> parseWholeNumber(const QString& text);
    static QString firstLine(const QString& output);
    static QString digestLines(const QString& output);
    static QStringList hashLines(const QString& output);
    static std::optional<int> telemetryIndexIn(const QString& output);
    static std::vector<qint64> audioLayout(const std::vector<StreamStat>& streams);
    static QString layoutText(const std::vector<qint64>& layout);

    // The timeline decision on the movie's packet times (seconds, any order).
    static Verdict judgeTimeline(std::vector<double> times, double frameDuration, double sourceDuration);

    // --- verifying the rewrapped movie --------------------------------------
    struct EssenceRequest {
        LogicalClip clip;
        QStringList sourceInput;
        QString movie;
        bool deep = false;
        bool transportStream = false;
        std::optional<int> telemetryIndex; // the source's gpmd stream when telemetry was mapped
        std::function<void(const QString& phase, double fraction)> progress;
    };
    struct EssenceResult {
        bool essenceOK = false;
        QString essenceMethod;
        QStringList sourceHashes;
        QStringList outputHashes;
        QString cause;
        bool structureOK = false;
        QString warnCause;
    };
    EssenceResult verifyEssence(const EssenceRequest& request) const;

private:
    FFmpegPrograms programs_;
};

} // namespace tolvane
