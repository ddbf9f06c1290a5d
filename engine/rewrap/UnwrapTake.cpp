#include "rewrap/UnwrapEngine.h"

#include "copy/FileSystem.h"
#include "copy/RunClaims.h"
#include "foundation/FileClassifier.h"
#include "foundation/ProcessRunner.h"
#include "foundation/TPLog.h"
#include "rewrap/MovLabelPatcher.h"
#include "rewrap/MoviePublish.h"
#include "rewrap/SyncTableRemux.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <chrono>
#include <exception>
#include <future>
#include <vector>

namespace tolvane {

namespace {

const QString unwrappingPhase = QStringLiteral("UNWRAPPING TO MOV");
const QString verifyingPhase = QStringLiteral("VERIFYING CLIPS");

QString lowerExtension(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

// A lone file in one of these is already a movie an editor opens.
const QSet<QString>& containerExtensions()
{
    static const QSet<QString> extensions{QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v")};
    return extensions;
}

SourceProbes::ToolAnswer answerOf(const UnwrapEngine::ToolResult& result)
{
    return {result.status != -1, result.status, result.output, result.error};
}

// The once-per-folder Sony probe answers the planner, not a rewrap: a STOP
// of the rewraps must not make it read "no" and remember that.
SourceProbes::ProbeTool folderProbe(const QString& ffprobe)
{
    return [ffprobe](const QStringList& options, const QString& path) {
        ProcessRequest request;
        request.program = ffprobe;
        request.arguments = options + UnwrapEngine::fileInput(path);
        request.timeout = std::chrono::seconds(30);
        const auto result = ProcessRunner::run(request);
        if (!result)
            return SourceProbes::ToolAnswer{false, -1, {}, result.error().message};
        return SourceProbes::ToolAnswer{true, result->signal != 0 ? result->signal : result->exitCode,
                                        QString::fromUtf8(result->standardOutput),
                                        QString::fromUtf8(result->standardError)};
    };
}

// A STOP ends a take wherever it finds it, and in the same words.
UnwrapError stoppedError()
{
    return UnwrapError{UnwrapError::Kind::ffmpegFailed, QStringLiteral("stopped by user")};
}

} // namespace

SourceProbes::ProbeTool UnwrapEngine::probeTool() const
{
    const QString program = ffprobe();
    return [program](const QStringList& options, const QString& path) {
        return answerOf(runTool(program, options + fileInput(path)));
    };
}

QStringList UnwrapEngine::sidecars(const LogicalClip& clip)
{
    return MoviePublish::sidecars(clip);
}

bool UnwrapEngine::needsUnwrap(const LogicalClip& clip) const
{
    for (const QString& part : clip.parts)
        if (FileClassifier::neverRewrapExtensions().contains(lowerExtension(part)))
            return false;
    if (clip.parts.size() == 1 && containerExtensions().contains(lowerExtension(clip.parts.front())))
        return false;
    if (clip.format != SpanFormat::sonyXDCAM)
        return true;
    return SourceProbes::sonyFolderRewraps(clip.parts.isEmpty() ? std::nullopt : std::optional(clip.parts.front()),
                                           folderProbe(ffprobe()));
}

ScanType UnwrapEngine::detectScanType(const LogicalClip& clip) const
{
    return detectScanType(clip, probeTool());
}

ScanType UnwrapEngine::detectScanType(const LogicalClip& clip, const SourceProbes::ProbeTool& tool) const
{
    ScanTypeDetection::Probes probes;
    probes.probeStream = [&tool](const QString& path, const QString& key) -> std::optional<QString> {
        const QString value = SourceProbes::probeStream(tool, path, key);
        if (value.isEmpty())
            return std::nullopt;
        return value;
    };
    probes.duration = [this](const QString& path) -> std::optional<double> {
        const double seconds = streamStats(fileInput(path)).duration;
        if (seconds > 0)
            return seconds;
        return std::nullopt;
    };
    probes.inputArguments = [](const QString& path) { return fileInput(path); };
    probes.ffmpegStandardError = [this](const QStringList& arguments) { return runTool(ffmpeg(), arguments).error; };
    return ScanTypeDetection::detect(clip, probes);
}

namespace {

// One take on its way to a movie: its parts, the temp the join writes, and
// what the camera recorded besides the essence, read from the parts before
// the join. Only the scan type's analysis runs on beside the join: it reads
// `tool`, so it is declared after it and ends before it.
struct Take {
    Take(const LogicalClip& clip, const UnwrapEngine::Input& input, const QString& temp)
        : clip(clip), input(input), temp(temp)
    {
    }
    const LogicalClip& clip;
    const UnwrapEngine::Input& input;
    const QString& temp;

    std::optional<QString> first;
    bool transportStream = false;
    SourceProbes::ProbeTool plain;
    SourceProbes::ProbeTool tool;
    std::future<ScanType> scan;
    std::optional<QString> date;
    std::optional<QString> timecode;
    QStringList colour;
    std::optional<QString> timescale;
    SourceProbes::AudioFacts audio;
    std::optional<int> telemetryIndex;
    double totalSeconds = 0;
    QStringList unreadableParts;
};

void probeTake(const UnwrapEngine& engine, Take& take)
{
    const LogicalClip& clip = take.clip;
    take.first = clip.parts.isEmpty() ? std::nullopt : std::optional<QString>(clip.parts.front());
    const std::optional<QString>& first = take.first;
    const QString firstExtension = first ? lowerExtension(*first) : QString();
    take.transportStream = clip.format == SpanFormat::avchd || firstExtension == u"mts"
        || firstExtension == u"m2ts" || firstExtension == u"ts";
    const bool transportStream = take.transportStream;
    // The probes are independent child programs: they run side by side, so
    // the take waits for the slowest of them rather than for their sum.
    const auto beside = [](auto work) { return std::async(std::launch::async, std::move(work)); };
    take.plain = engine.probeTool();
    const SourceProbes::ProbeTool& plain = take.plain;
    auto audioProbe = beside([&] {
        return transportStream ? SourceProbes::audioCodecAndBits(plain, first) : SourceProbes::AudioFacts{};
    });
    auto telemetryProbe = beside([&]() -> std::optional<int> {
        if (clip.format == SpanFormat::goPro && first && SourceProbes::goproTelemetryEnabled())
            return SourceProbes::goproTelemetryIndex(plain, first);
        return std::nullopt;
    });
    std::vector<std::future<double>> partProbes;
    for (const QString& part : clip.parts)
        partProbes.push_back(
            beside([&engine, part] { return engine.streamStats(UnwrapEngine::fileInput(part)).duration; }));
    take.tool = first ? SourceProbes::withStreamFacts(plain, *first) : plain;
    const SourceProbes::ProbeTool& tool = take.tool;
    take.scan = beside([&engine, &take] { return engine.detectScanType(take.clip, take.tool); });
    auto timecodeProbe = beside([&] { return SourceProbes::timecode(tool, first); });
    auto colourProbe = beside([&] {
        return transportStream ? SourceProbes::colourArguments(tool, first) : QStringList();
    });
    auto timescaleProbe = beside([&] { return SourceProbes::trackTimescale(tool, first); });

    take.date = first ? SourceProbes::mdpmRecordingDate(*first) : std::nullopt;
    if (!take.date)
        take.date = SourceProbes::fileDate(first);
    take.timecode = timecodeProbe.get();
    take.colour = colourProbe.get();
    take.timescale = timescaleProbe.get();
    take.audio = audioProbe.get();
    take.telemetryIndex = telemetryProbe.get();

    // A part the demuxer cannot open is skipped by the join without an error,
    // and the proof would then compare a short movie with the same short
    // source: every part must show a duration of its own.
    for (qsizetype i = 0; i < clip.parts.size(); ++i) {
        const double seconds = partProbes[size_t(i)].get();
        if (seconds > 0)
            take.totalSeconds += seconds;
        else
            take.unreadableParts << QFileInfo(clip.parts[i]).fileName();
    }
}

// The join's command line: the parts copied into one QuickTime movie at
// `temp`, carrying what the camera recorded besides the essence.
QStringList joinArguments(const Take& take)
{
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                          QStringLiteral("-progress"),    QStringLiteral("pipe:1"),    QStringLiteral("-nostats")};
    // The list reader lays the parts end to end from the first part's own
    // zero, where its picture starts. Moved to start at its earliest packet
    // instead, a take whose sound opens with the encoder's priming (AAC,
    // held before zero by the sound's own edit) would have its picture start
    // one sound frame late, behind an empty edit: the times stay as read.
    if (!take.input.listFile.isEmpty())
        arguments << QStringLiteral("-copyts");
    arguments << take.input.arguments;
    arguments << QStringLiteral("-map") << QStringLiteral("0:v") << QStringLiteral("-map") << QStringLiteral("0:a?");
    if (take.telemetryIndex)
        arguments << SourceProbes::goproTelemetryArguments(*take.telemetryIndex);
    if (take.transportStream) {
        const bool pcm16 = take.audio.codec.startsWith(QStringLiteral("pcm")) && take.audio.bits == 16;
        arguments << QStringLiteral("-c:v") << QStringLiteral("copy") << QStringLiteral("-c:a")
                  << (pcm16 ? QStringLiteral("pcm_s16le") : QStringLiteral("pcm_s24le"));
        arguments << take.colour;
    } else {
        arguments << QStringLiteral("-c") << QStringLiteral("copy");
    }
    arguments << QStringLiteral("-movflags") << QStringLiteral("+write_colr") << QStringLiteral("-metadata:s:v:0")
              << QStringLiteral("handler_name=Apple Video Media Handler") << QStringLiteral("-metadata:s:a")
              << QStringLiteral("handler_name=Apple Sound Media Handler");
    if (take.timescale)
        arguments << QStringLiteral("-video_track_timescale") << *take.timescale;
    if (take.timecode)
        arguments << QStringLiteral("-timecode") << *take.timecode;
    if (take.date)
        arguments << QStringLiteral("-metadata") << QStringLiteral("creation_time=") + *take.date;
    arguments << QStringLiteral("-map_metadata") << QStringLiteral("0") << QStringLiteral("-fflags")
              << QStringLiteral("+bitexact") << QStringLiteral("-flags") << QStringLiteral("+bitexact")
              << QStringLiteral("-f") << QStringLiteral("mov") << QStringLiteral("-y") << take.temp;
    return arguments;
}

// Marks the joined movie's picture progressive or interlaced as the source
// was shot; the note tells what it now says.
QString labelFields(Take& take)
{
    // Only the label needs the scan type: its analysis ran beside the join.
    const ScanType scan = take.scan.get();
    QString fieldNote;
    switch (scan) {
    case ScanType::progressive:
        if (MovLabelPatcher::patch(take.temp, 1, 0).ok)
            fieldNote = QStringLiteral(" · progressive");
        break;
    case ScanType::psf:
        if (const auto patched = MovLabelPatcher::patch(take.temp, 1, 0); patched.ok)
            fieldNote = QStringLiteral(" · PsF→progressive");
        else
            TPLog::runError(QStringLiteral("UNWRAP fiel patch skipped: ") + patched.message);
        break;
    case ScanType::interlaced: {
        const QString order =
            take.first ? SourceProbes::probeStream(take.tool, *take.first, QStringLiteral("field_order")) : QString();
        const std::uint8_t detail = order == u"bb" ? 6 : 1;
        if (MovLabelPatcher::patch(take.temp, 2, detail).ok)
            fieldNote = QStringLiteral(" · interlaced(") + (order.isEmpty() ? QStringLiteral("tt") : order) + u')';
        break;
    }
    }
    return fieldNote;
}

// A Sony or transport-stream take's sync table keeps only the frames that
// decode alone, so an editor cuts and scrubs on those; the note says so.
QString correctSyncTables(const Take& take, const QString& folder, const QString& name)
{
    QString syncNote;
    if (take.clip.format == SpanFormat::sonyXDCAM || take.transportStream) {
        const auto rewritten =
            SyncTableRemux::rewriteTemp(folder, name, take.timecode, [] { return UnwrapEngine::isStopped(); });
        if (rewritten.rewritten)
            syncNote = QStringLiteral(" · sync-tables✓");
        else
            TPLog::runError(QStringLiteral("sync-table remux skipped: ") + rewritten.message);
    }
    return syncNote;
}

// The movie keeps the first part's dates.
void dateMovie(const Take& take)
{
    if (take.first) {
        const QFileInfo firstInfo(*take.first);
        if (firstInfo.exists()) {
            // Linux keeps no settable birth time: the capture or creation date
            // travels in the movie's creation_time; the file keeps the part's
            // modification date.
            QFile movie(take.temp);
            const QDateTime modified = firstInfo.lastModified();
            if (modified.isValid() && movie.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
                movie.setFileTime(modified, QFileDevice::FileModificationTime);
        }
    }
}

// The movie proven against its parts; a part that showed no duration of its
// own fails the proof whatever the comparison found.
UnwrapEngine::EssenceResult proveMovie(const UnwrapEngine& engine, const Take& take, bool deep,
                                       const UnwrapEngine::PhaseProgress& progress)
{
    UnwrapEngine::EssenceRequest request;
    request.clip = take.clip;
    request.sourceInput = take.input.arguments;
    request.movie = take.temp;
    request.deep = deep;
    request.transportStream = take.transportStream;
    request.telemetryIndex = take.telemetryIndex;
    request.progress = progress;
    UnwrapEngine::EssenceResult essence = engine.verifyEssence(request);
    if (!take.unreadableParts.isEmpty()) {
        essence.essenceOK = false;
        essence.cause = QStringLiteral("A part of the take could not be read: ")
            + take.unreadableParts.join(QStringLiteral(", "));
    }
    return essence;
}

// What the take reports: the proof's findings, and the published movie's
// name and hash of record, or the temp the proof left unpublished.
UnwrapResult resultOf(const Take& take, const UnwrapEngine::EssenceResult& essence,
                      const MoviePublish::Outcome& published, const QString& finalPath, const QString& stepNotes)
{
    const LogicalClip& clip = take.clip;
    QString note = clip.parts.size() < 2 ? QStringLiteral("rewrap")
                                         : QString::number(clip.parts.size()) + QStringLiteral(" parts → 1 clip");
    if (clip.format == SpanFormat::sonyXDCAM)
        note += QStringLiteral(" · Sony data track stays in the original MXF");
    note += QStringLiteral(" · ") + essence.essenceMethod + stepNotes;

    UnwrapResult result;
    result.clipName = clip.name;
    result.output = published.published ? finalPath : take.temp;
    result.partCount = int(clip.parts.size());
    result.essenceOK = essence.essenceOK && published.published;
    result.structureOK = essence.structureOK;
    result.sourceHashes = essence.sourceHashes;
    result.outputHashes = essence.outputHashes;
    result.note = note;
    result.essenceMethod = essence.essenceMethod;
    result.cause = published.cause;
    result.outputXXH64 = published.published ? published.hashText : QString();
    result.warnCause = essence.warnCause;
    return result;
}

} // namespace

std::expected<UnwrapResult, UnwrapError> UnwrapEngine::unwrap(const SeatedDrive& drive, const LogicalClip& clip,
                                                              const QString& folder, const QString& name, bool deep,
                                                              const PhaseProgress& progress) const
{
    const auto report = [&](const QString& phase, double fraction) {
        if (progress)
            progress(phase, fraction);
    };
    PosixFileSystem fs;
    const QDir dir(folder);
    const QString finalPath = dir.filePath(name + QStringLiteral(".mov"));
    const QString temp = dir.filePath(name + QStringLiteral(".tolv"));
    if (const auto there = drive.openFolder(folder, true); !there)
        return std::unexpected(UnwrapError{UnwrapError::Kind::noOutput, there.error().message});
    // The movie is written under the copy engine's temporary suffix: a copy
    // run writing into the same folder (a landing, the delivery itself)
    // would clear it as an ended run's leftover unless a live run claims
    // the folder, as every copy run does for its own.
    const auto claim = RunClaims::claim(RunClaims::defaultRegistry(), {QDir::cleanPath(folder)});
    QFile::remove(temp);
    // A take that breaks off with an exception leaves no working file in the
    // folder: it may be a drive's delivery folder.
    struct TempOnUnwind {
        PosixFileSystem& fs;
        const QString& temp;
        const int unwinding = std::uncaught_exceptions();
        ~TempOnUnwind()
        {
            if (std::uncaught_exceptions() > unwinding)
                MoviePublish::removePartial(fs, temp);
        }
    } tempOnUnwind{fs, temp};

    const auto input = inputArguments(clip);
    if (!input)
        return std::unexpected(UnwrapError{UnwrapError::Kind::input, input.error().message});
    struct ListRemoval {
        const Input& input;
        ~ListRemoval() { input.cleanUp(); }
    } listRemoval{*input};

    Take take(clip, *input, temp);
    probeTake(*this, take);

    const double weight = deep ? 0.2 : 0.5;
    report(unwrappingPhase, 0);

    const FFmpegResult joined = runFFmpeg(ffmpeg(), joinArguments(take), [&](const QString& line) {
        SourceProbes::handleProgressLine(line, take.totalSeconds, progress, weight);
    });
    if (joined.status != 0) {
        MoviePublish::removePartial(fs, temp);
        return std::unexpected(isStopped() ? stoppedError()
                                           : UnwrapError{UnwrapError::Kind::ffmpegFailed, joined.error});
    }
    if (!QFileInfo::exists(temp)) {
        MoviePublish::removePartial(fs, temp);
        return std::unexpected(UnwrapError{UnwrapError::Kind::noOutput, {}});
    }
    report(unwrappingPhase, weight);

    const QString fieldNote = labelFields(take);
    const QString syncNote = correctSyncTables(take, folder, name);
    dateMovie(take);

    report(verifyingPhase, deep ? 0.25 : 0.62);
    const EssenceResult essence = proveMovie(*this, take, deep, progress);

    // Whatever the proof concluded after a STOP, its probes were refused or
    // cut short: the take ends as stopped, and its movie never takes a name.
    if (isStopped()) {
        MoviePublish::removePartial(fs, temp);
        return std::unexpected(stoppedError());
    }

    if (copiesSidecars)
        MoviePublish::copySidecars(fs, clip, name, folder);
    const MoviePublish::Outcome published =
        MoviePublish::publish(fs, temp, finalPath, essence.essenceOK, essence.structureOK, essence.cause);
    report(verifyingPhase, 1);
    return resultOf(take, essence, published, finalPath, fieldNote + syncNote);
}

} // namespace tolvane
