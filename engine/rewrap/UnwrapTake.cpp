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

    // --- what the camera recorded besides the essence ----------------------
    const std::optional<QString> first =
        clip.parts.isEmpty() ? std::nullopt : std::optional<QString>(clip.parts.front());
    const QString firstExtension = first ? lowerExtension(*first) : QString();
    const bool transportStream = clip.format == SpanFormat::avchd || firstExtension == u"mts"
        || firstExtension == u"m2ts" || firstExtension == u"ts";
    // The probes are independent child programs: they run side by side, so
    // the take waits for the slowest of them rather than for their sum.
    const auto beside = [](auto work) { return std::async(std::launch::async, std::move(work)); };
    const SourceProbes::ProbeTool plain = probeTool();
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
        partProbes.push_back(beside([this, part] { return streamStats(fileInput(part)).duration; }));
    const SourceProbes::ProbeTool tool = first ? SourceProbes::withStreamFacts(plain, *first) : plain;
    auto scanProbe = beside([&] { return detectScanType(clip, tool); });
    auto timecodeProbe = beside([&] { return SourceProbes::timecode(tool, first); });
    auto colourProbe = beside([&] {
        return transportStream ? SourceProbes::colourArguments(tool, first) : QStringList();
    });
    auto timescaleProbe = beside([&] { return SourceProbes::trackTimescale(tool, first); });

    std::optional<QString> date = first ? SourceProbes::mdpmRecordingDate(*first) : std::nullopt;
    if (!date)
        date = SourceProbes::fileDate(first);
    const std::optional<QString> timecode = timecodeProbe.get();
    const QStringList colour = colourProbe.get();
    const std::optional<QString> timescale = timescaleProbe.get();
    const SourceProbes::AudioFacts audio = audioProbe.get();
    const std::optional<int> telemetryIndex = telemetryProbe.get();

    // A part the demuxer cannot open is skipped by the join without an error,
    // and the proof would then compare a short movie with the same short
    // source: every part must show a duration of its own.
    double totalSeconds = 0;
    QStringList unreadableParts;
    for (qsizetype i = 0; i < clip.parts.size(); ++i) {
        const double seconds = partProbes[size_t(i)].get();
        if (seconds > 0)
            totalSeconds += seconds;
        else
            unreadableParts << QFileInfo(clip.parts[i]).fileName();
    }

    const double weight = deep ? 0.2 : 0.5;
    report(unwrappingPhase, 0);

    // --- the join ----------------------------------------------------------
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                          QStringLiteral("-progress"),    QStringLiteral("pipe:1"),    QStringLiteral("-nostats")};
    // The list reader lays the parts end to end from the first part's own
    // zero, where its picture starts. Moved to start at its earliest packet
    // instead, a take whose sound opens with the encoder's priming (AAC,
    // held before zero by the sound's own edit) would have its picture start
    // one sound frame late, behind an empty edit: the times stay as read.
    if (!input->listFile.isEmpty())
        arguments << QStringLiteral("-copyts");
    arguments << input->arguments;
    arguments << QStringLiteral("-map") << QStringLiteral("0:v") << QStringLiteral("-map") << QStringLiteral("0:a?");
    if (telemetryIndex)
        arguments << SourceProbes::goproTelemetryArguments(*telemetryIndex);
    if (transportStream) {
        const bool pcm16 = audio.codec.startsWith(QStringLiteral("pcm")) && audio.bits == 16;
        arguments << QStringLiteral("-c:v") << QStringLiteral("copy") << QStringLiteral("-c:a")
                  << (pcm16 ? QStringLiteral("pcm_s16le") : QStringLiteral("pcm_s24le"));
        arguments << colour;
    } else {
        arguments << QStringLiteral("-c") << QStringLiteral("copy");
    }
    arguments << QStringLiteral("-movflags") << QStringLiteral("+write_colr") << QStringLiteral("-metadata:s:v:0")
              << QStringLiteral("handler_name=Apple Video Media Handler") << QStringLiteral("-metadata:s:a")
              << QStringLiteral("handler_name=Apple Sound Media Handler");
    if (timescale)
        arguments << QStringLiteral("-video_track_timescale") << *timescale;
    if (timecode)
        arguments << QStringLiteral("-timecode") << *timecode;
    if (date)
        arguments << QStringLiteral("-metadata") << QStringLiteral("creation_time=") + *date;
    arguments << QStringLiteral("-map_metadata") << QStringLiteral("0") << QStringLiteral("-fflags")
              << QStringLiteral("+bitexact") << QStringLiteral("-flags") << QStringLiteral("+bitexact")
              << QStringLiteral("-f") << QStringLiteral("mov") << QStringLiteral("-y") << temp;

    const FFmpegResult joined = runFFmpeg(ffmpeg(), arguments, [&](const QString& line) {
        SourceProbes::handleProgressLine(line, totalSeconds, progress, weight);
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

    // --- the field label -----------------------------------------------------
    // Only the label needs the scan type: its analysis ran beside the join.
    const ScanType scan = scanProbe.get();
    QString fieldNote;
    switch (scan) {
    case ScanType::progressive:
        if (MovLabelPatcher::patch(temp, 1, 0).ok)
            fieldNote = QStringLiteral(" · progressive");
        break;
    case ScanType::psf:
        if (const auto patched = MovLabelPatcher::patch(temp, 1, 0); patched.ok)
            fieldNote = QStringLiteral(" · PsF→progressive");
        else
            TPLog::runError(QStringLiteral("UNWRAP fiel patch skipped: ") + patched.message);
        break;
    case ScanType::interlaced: {
        const QString order = first ? SourceProbes::probeStream(tool, *first, QStringLiteral("field_order")) : QString();
        const std::uint8_t detail = order == u"bb" ? 6 : 1;
        if (MovLabelPatcher::patch(temp, 2, detail).ok)
            fieldNote = QStringLiteral(" · interlaced(") + (order.isEmpty() ? QStringLiteral("tt") : order) + u')';
        break;
    }
    }

    // --- the sync tables -------------------------------------------------------
    QString syncNote;
    if (clip.format == SpanFormat::sonyXDCAM || transportStream) {
        const auto rewritten = SyncTableRemux::rewriteTemp(folder, name, timecode, [] { return isStopped(); });
        if (rewritten.rewritten)
            syncNote = QStringLiteral(" · sync-tables✓");
        else
            TPLog::runError(QStringLiteral("sync-table remux skipped: ") + rewritten.message);
    }

    // --- the dates ---------------------------------------------------------------
    if (first) {
        const QFileInfo firstInfo(*first);
        if (firstInfo.exists()) {
            // Linux keeps no settable birth time: the capture or creation date
            // travels in the movie's creation_time; the file keeps the part's
            // modification date.
            QFile movie(temp);
            const QDateTime modified = firstInfo.lastModified();
            if (modified.isValid() && movie.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
                movie.setFileTime(modified, QFileDevice::FileModificationTime);
        }
    }

    // --- the proof -----------------------------------------------------------------
    report(verifyingPhase, deep ? 0.25 : 0.62);
    EssenceRequest request;
    request.clip = clip;
    request.sourceInput = input->arguments;
    request.movie = temp;
    request.deep = deep;
    request.transportStream = transportStream;
    request.telemetryIndex = telemetryIndex;
    request.progress = progress;
    EssenceResult essence = verifyEssence(request);
    if (!unreadableParts.isEmpty()) {
        essence.essenceOK = false;
        essence.cause = QStringLiteral("A part of the take could not be read: ") + unreadableParts.join(QStringLiteral(", "));
    }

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

    QString note = clip.parts.size() < 2 ? QStringLiteral("rewrap")
                                         : QString::number(clip.parts.size()) + QStringLiteral(" parts → 1 clip");
    if (clip.format == SpanFormat::sonyXDCAM)
        note += QStringLiteral(" · Sony data track stays in the original MXF");
    note += QStringLiteral(" · ") + essence.essenceMethod + fieldNote + syncNote;

    UnwrapResult result;
    result.clipName = clip.name;
    result.output = published.published ? finalPath : temp;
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

} // namespace tolvane
