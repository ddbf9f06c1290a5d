#include "app/rewrap/TakeOnEngine.h"

#include "app/rewrap/MovieLanding.h"
#include "app/rewrap/RewrapTakePass.h"

#include "copy/LocalCopyEngine.h"
#include "foundation/PathText.h"
#include "recognition/CaptureTime.h"
#include "rewrap/UnwrapEngine.h"

#include <QDir>
#include <QFile>

namespace tolvane::app {

namespace {

// The last line of a program's complaint that says something.
QString lastLine(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = it->trimmed();
        if (!line.isEmpty())
            return line;
    }
    return {};
}

} // namespace

QString causeOf(const UnwrapError& error)
{
    const QString said = lastLine(error.text);
    switch (error.kind) {
    case UnwrapError::Kind::ffmpegFailed:
        return said.isEmpty() ? QStringLiteral("ffmpeg failed") : said;
    case UnwrapError::Kind::noOutput:
        return said.isEmpty() ? QStringLiteral("ffmpeg made no movie") : said;
    case UnwrapError::Kind::input:
        return said.isEmpty() ? QStringLiteral("the parts cannot be joined") : said;
    }
    return said;
}

TakeVerdict verdictFrom(const TakeInputs& in, const std::expected<UnwrapResult, UnwrapError>& outcome)
{
    if (!outcome)
        return TakeVerdict::failed(in.idx, causeOf(outcome.error()));
    const UnwrapResult& r = *outcome;
    if (!r.essenceOK || !r.structureOK) {
        // A container take's movie was being made in COPY 1's delivery
        // folder: its unfinished temporary must not stay among the copies.
        if (!in.isSpanned && in.movStem)
            QFile::remove(PathText::appending(in.outDir, *in.movStem + QStringLiteral(".tolv")));
        return TakeVerdict::failed(in.idx, r.cause.isEmpty() ? QStringLiteral("the movie did not check") : r.cause);
    }
    return TakeVerdict{in.idx, r.output, r.essenceMethod.isEmpty() ? QStringLiteral("checked") : r.essenceMethod,
                       QString(), r.outputXXH64};
}

TakeVerdict rewrapTake(const TakeInputs& in, const TakeProgress& progress)
{
    if (!in.allStaged || in.sources.size() != in.take.parts.size() || !in.movStem)
        return TakeVerdict::failed(in.idx, RewrapWords::notStaged);
    if (in.nameHeld)
        return TakeVerdict::failed(in.idx, *in.nameHeld);
    std::optional<UnwrapEngine> engine = UnwrapEngine::make();
    if (!engine)
        return TakeVerdict::failed(in.idx, RewrapWords::notStaged);
    // STOP may have come while this take waited for its turn.
    if (UnwrapEngine::isStopped())
        return TakeVerdict::failed(in.idx, RewrapWords::stoppedByUser);
    // The take's folder is made only on COPY 1 as it was seated: a drive
    // pulled mid-pass leaves its mount point behind on the disk beneath.
    if (const auto there = in.drive.openFolder(in.outDir, true); !there)
        return TakeVerdict::failed(in.idx, there.error().message);
    engine->copiesSidecars = false; // the job delivers the sidecars as they are
    // The movie is dated from the card's own file, not from its staged copy.
    engine->captureTime = [sources = in.sources, parts = in.take.parts](const QString& path) -> std::optional<QDateTime> {
        const qsizetype at = sources.indexOf(path);
        const QString card = at >= 0 && at < parts.size() ? parts[at] : path;
        const std::optional<CaptureStamp> stamp = CaptureTime::stamp(card);
        return stamp ? std::optional<QDateTime>(stamp->date) : std::nullopt;
    };
    LogicalClip clip;
    clip.name = in.take.name;
    clip.parts = in.sources;
    clip.format = in.take.format;
    clip.needsReview = in.take.needsReview;
    const auto outcome = engine->unwrap(in.drive, clip, in.outDir, *in.movStem, false, progress);
    TakeVerdict verdict = verdictFrom(in, outcome);
    // A STOP ends the take's children mid-way; what they left behind then
    // fails its checks for that reason alone, and the journal says so rather
    // than blaming the movie.
    if (!verdict.output && UnwrapEngine::isStopped())
        verdict.cause = RewrapWords::stoppedByUser;
    return verdict;
}

RewrapPassBook rewrapPassOnEngine(const RewrapPassPlan& plan, const RewrapDeck& deck)
{
    const auto stopped = [] { return UnwrapEngine::isStopped(); };
    const auto halted = [cancelled = deck.cancelled, stopped] { return (cancelled && cancelled()) || stopped(); };
    // Each landing gets a new engine: its run never waits on another's gate.
    const MovieLanding landing{[] { return LocalCopyEngine::create(); }, deck.journal, halted};
    const std::function<TakeVerdict(const TakeInputs&, const TakeProgress&)> rewrap =
        deck.rewrap ? deck.rewrap : rewrapTake;
    const auto take = [&rewrap](const TakeInputs& in, const std::function<void(double)>& progress) {
        return rewrap(in, [&progress](const QString&, double fraction) {
            if (progress)
                progress(fraction);
        });
    };
    RewrapTakePass pass({deck.journal, deck.main, deck.clock, deck.setPhaseWord, deck.tick, deck.cancelled, stopped,
                         take, [&](const TakeVerdict& v) { return landing.land(plan, v); },
                         [&](const TakeVerdict& v) { return heldUnderItsName(plan, v); }, rewrapWidthHere()});
    return pass.run(plan);
}

} // namespace tolvane::app
