/*
 * Connects the seated card, the copy run and the pointer to the picon pipeline and the hover
 * cache. sync() follows the card by its id, hover() passes on the clip under the pointer, and
 * face() gathers what both stores hold at that moment. During a run, each new verified result is
 * noted as a landed copy, and a picture may be made from that copy in the background. Such tasks
 * return through the main queue and a weak pointer, so the pipeline is changed there and only
 * while this object lives.
 */
#include "app/picons/DeckPicons.h"

#include "app/picons/PiconKey.h"
#include "foundation/FileClassifier.h"
#include "printed/MediaPictures.h"

namespace tolvane::app {

// pipeline is declared before tools_, so the ladder copies tools before they are moved into the
// member. The hover cache asks the knob for its state through the lambda, not once here.
DeckPicons::DeckPicons(DeckSeats& seats, RunSession& run, const GoKnob& go, MainQueue& main, Background& background,
                       Journal& journal, PiconTools tools)
    : pipeline(std::make_shared<ToolLadder>(tools), main, background, journal),
      hoverInfo(main, background, [&go] { return go.state() == GoState::running; }), seats_(seats), run_(run), main_(main),
      background_(background), tools_(std::move(tools)), alive_(std::make_shared<DeckPicons*>(this))
{
    // The papers picture Blackmagic RAW clips through the same still tool.
    if (tools_.stillTool) {
        // The function is registered outside this object, so it holds its own copy of the tools.
        MediaPictures::setStillTool([tools = tools_](const QString& path, int size) -> MediaPictures::StillToolAnswer {
            auto image = PiconRungs::stillToolFrame(path, tools);
            if (!image)
                return {std::nullopt, QStringLiteral("no picture")};
            // Shrinks only, keeping the proportions: 1920×1080 with size 480 becomes 480×270. A
            // size of zero or less leaves the picture as it is.
            if (size > 0 && (image->width() > size || image->height() > size))
                *image = image->scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            return {std::move(image), {}};
        });
    }
    run_.liveResults.observe([weak = std::weak_ptr<DeckPicons*>(alive_)] {
        if (const auto self = weak.lock())
            (*self)->resultsChanged();
    });
}

DeckPicons::~DeckPicons()
{
    // Background tasks share this flag and can read it after the object is gone.
    closing_->store(true);
}

void DeckPicons::sync()
{
    const std::optional<QUuid> seated = seats_.card ? std::optional(seats_.card->id) : std::nullopt;
    // An unchanged card stops here, so calling this after every step neither clears the hover
    // lines nor queues the files again.
    if (seated == card_)
        return;
    card_ = seated;
    hoverInfo.reset();
    if (!seats_.card) {
        pipeline.reset();
        return;
    }
    pipeline.enqueue(pathsOf(*seats_.card));
}

QStringList DeckPicons::pathsOf(const SourceCard& card)
{
    QStringList paths;
    for (const MediaClip& clip : card.clips)
        if (clip.sourceURL)
            paths << *clip.sourceURL;
    paths << card.imageURLs;
    return paths;
}

void DeckPicons::prepare(const SourceCard& card)
{
    const QStringList paths = pathsOf(card);
    // Stops at the pipeline's eager cap; in the order of pathsOf, clips come before stills.
    for (qsizetype i = 0; i < paths.size() && i < PiconPipeline::eagerCap; ++i)
        PiconKey::of(paths[i]);
}

void DeckPicons::hover(const std::optional<MediaClip>& clip)
{
    // A clip without a source path counts as no clip.
    const std::optional<QString> path = clip ? clip->sourceURL : std::nullopt;
    pipeline.hover(path);
    hoverInfo.request(path);
}

void DeckPicons::runStarted()
{
    pipeline.yieldToRun();
}

void DeckPicons::runEnded()
{
    pipeline.reopen();
}

DeckPicons::Face DeckPicons::face(const std::optional<MediaClip>& clip) const
{
    Face f;
    const std::optional<QString> path = clip ? clip->sourceURL : std::nullopt;
    f.image = pipeline.image(path);
    f.unavailable = pipeline.isUnavailable(path);
    // The lines stay empty until a probe of this path has been stored.
    if (const auto lines = hoverInfo.lines(path))
        f.lines = *lines;
    f.recorder = hoverInfo.recorder(path);
    return f;
}

void DeckPicons::resultsChanged()
{
    const auto& results = run_.liveResults.get();
    // resultsSeen_ is a cursor into a growing list, so each call handles just the new results. If
    // 40 were seen and the list now holds 3, it starts again at 0.
    if (results.size() < resultsSeen_)
        resultsSeen_ = 0; // a new run
    const auto& job = run_.job();
    for (; resultsSeen_ < results.size(); ++resultsSeen_) {
        const EngineFileResult& r = results[resultsSeen_];
        // A skipped result still moves the cursor and is not looked at again.
        if (r.status != FileStatus::verified || !job)
            continue;
        // The run's own lookup by id (the first file of a shared id): a
        // search of the plan per result grew with the square of the card.
        const auto& byID = run_.fileByID.get();
        const auto found = byID.find(r.fileID);
        if (found == byID.end() || !found->second.sourceURL)
            continue;
        const PlannedFile* file = &found->second;
        const auto output = file->outputs.find(r.destinationID);
        if (output == file->outputs.end())
            continue;
        const QString source = *file->sourceURL;
        const QString copy = output->second;
        // Noted before the role is tested, so sound files too can be probed from their copy during
        // the run.
        hoverInfo.noteLanded(source, copy);
        const FileRole role = FileClassifier::classify(source);
        // The claim is tested last, so other roles never take a backfill slot. The posted task
        // gives the slot back even when no picture could be made.
        if ((role != FileRole::video && role != FileRole::image) || !pipeline.claimBackfill(source))
            continue;
        // The landed copy is pictured: the card itself is the run's to read.
        std::weak_ptr<DeckPicons*> weak = alive_;
        MainQueue* main = &main_;
        background_.start([weak, main, source, copy, tools = tools_, closing = closing_] {
            auto image = PiconRungs::still(copy, 480, tools, [closing] { return closing->load(); });
            if (closing->load())
                return; // the deck and its queue are gone
            main->post([weak, source, image = std::move(image)] {
                const auto self = weak.lock();
                if (!self)
                    return;
                (*self)->pipeline.backfillDone();
                if (image)
                    (*self)->pipeline.adoptLanded(source, *image);
            });
        });
    }
}

} // namespace tolvane::app
