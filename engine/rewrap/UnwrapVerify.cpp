/*
 * Judges whether an unwrapped movie still holds the footage of its source clip and whether the
 * file itself is soundly built. A second thread checks the structure while the calling thread
 * compares the essence, by frames, by timeline or by stream hashes, depending on the clip. Both
 * verdicts then meet in one result, where a failed comparison keeps its own cause.
 */
#include "rewrap/StructuralVerify.h"
#include "rewrap/UnwrapEngine.h"

#include <algorithm>
#include <future>

namespace tolvane {

UnwrapEngine::EssenceResult UnwrapEngine::verifyEssence(const EssenceRequest& request) const
{
    static const QString phase = QStringLiteral("VERIFYING CLIPS");
    // Progress begins at this share and fills the rest: in a deep run an inner fraction of 0.5 is
    // reported as 0.25 + 0.5 * 0.75 = 0.625.
    const double start = request.deep ? 0.25 : 0.62;
    const auto report = [&](double fraction) {
        if (request.progress)
            request.progress(phase, std::clamp(fraction, start, 1.0));
    };
    report(start);
    const Progress inner = [&](double f) { report(start + std::clamp(f, 0.0, 1.0) * (1.0 - start)); };

    EssenceResult result;
    const LogicalClip& clip = request.clip;
    // The structure check reads only the movie: it runs beside the proof.
    std::future<StructuralVerify::Result> structureCheck = std::async(
        std::launch::async, [this, movie = request.movie] { return StructuralVerify::run(movie, ffmpeg()); });
    if (request.transportStream || clip.format == SpanFormat::canonXF || clip.format == SpanFormat::sonyXDCAM) {
        const Verdict verdict = request.deep
            ? verifyEveryFrame(clip.parts, request.sourceInput, request.movie, inner)
            : verifyTimeline(clip.parts, request.sourceInput, request.movie, inner);
        result.essenceMethod = request.deep ? QStringLiteral("every frame decoded (deep)")
                                            : QStringLiteral("timeline + duration (standard)");
        result.essenceOK = verdict.passed;
        result.cause = verdict.cause;
    } else {
        result.essenceMethod = QStringLiteral("essence-hash");
        // The question mark lets ffmpeg accept a clip without sound.
        const QStringList base{QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"),
                               QStringLiteral("0:a?")};
        QStringList sourceMaps = base;
        QStringList movieMaps = base;
        bool movieTelemetry = false;
        if (request.telemetryIndex) {
            sourceMaps << QStringLiteral("-map") << QStringLiteral("0:") + QString::number(*request.telemetryIndex);
            // Telemetry can sit at another index in the movie, so it is looked up again. If it is
            // not found, movieTelemetry stays false and equal hashes alone do not pass.
            if (const auto index = goproTelemetryIndex(request.movie)) {
                movieMaps << QStringLiteral("-map") << QStringLiteral("0:") + QString::number(*index);
                movieTelemetry = true;
            }
        }
        result.sourceHashes = streamHashes(request.sourceInput, sourceMaps);
        result.outputHashes = streamHashes(fileInput(request.movie), movieMaps);
        // Tested before the comparison, since two empty lists would count as equal.
        if (result.sourceHashes.isEmpty()) {
            result.cause = QStringLiteral("Could not read source stream hashes");
        } else if (result.sourceHashes == result.outputHashes && (!request.telemetryIndex || movieTelemetry)) {
            result.essenceOK = true;
        } else {
            result.cause = QStringLiteral("Stream hashes differ (source vs output)");
        }
    }

    // Blocks until the structure thread is done.
    const StructuralVerify::Result structure = structureCheck.get();
    result.structureOK = structure.isEditorSafe();
    result.warnCause = structure.firstWarning();
    if (result.essenceOK && !result.structureOK)
        result.cause = QStringLiteral("Footage verified faithful, but the file is NOT editor-safe: ") + structure.headline();
    return result;
}

} // namespace tolvane
