/*
 * Gathers the facts of one file on a background job and hands them back through the main queue as
 * a single answer. Each load first cancels the one before, then gives its job a copy of the
 * current generation and a stop flag of its own. The flag ends work early, while the generation
 * decides whether a finished answer may still be delivered.
 */
#include "app/well/MediaInfoRequest.h"


#include <QUrl>

namespace tolvane::app::well {

MediaInfoRequest::MediaInfoRequest(MainQueue& main, Background& background, Gather gather, Answered answered)
    : main_(main), background_(background), gather_(std::move(gather)), answered_(std::move(answered)),
      self_(std::make_shared<MediaInfoRequest*>(this))
{
}

MediaInfoRequest::~MediaInfoRequest()
{
    if (stop_)
        *stop_ = true;
}

bool MediaInfoRequest::request(const std::vector<MediaClip>& clips, const QSet<QUuid>& selectedIDs, bool runGoing)
{
    for (const MediaClip& clip : clips) {
        if (!selectedIDs.contains(clip.id))
            continue;
        if (!clip.sourceURL)
            return false;
        const QUrl url(*clip.sourceURL);
        return load(url.isLocalFile() ? url.toLocalFile() : *clip.sourceURL, runGoing);
    }
    return false;
}

void MediaInfoRequest::cancel()
{
    ++generation_;
    busy_ = false;
    if (stop_)
        *stop_ = true;
    // This lets go of one share only; the job holds its own, so it still sees the flag set above.
    stop_.reset();
}

bool MediaInfoRequest::load(const QString& path, bool runGoing)
{
    if (path.isEmpty())
        return false;
    // Comes before the run test, so that an older answer can't land after the running note and
    // replace it.
    cancel();
    if (runGoing) {
        // Reading a clip competes with the copy for the card: wait for the run.
        if (answered_)
            answered_({path, {}, runningNote});
        return true;
    }
    busy_ = true;
    stop_ = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<MediaInfoRequest*> weak = self_;
    // The job uses copies and a weak handle, since the request may be gone before it finishes; the
    // main queue is held by reference and must outlive the job.
    background_.start([weak, generation = generation_, path, stop = stop_, gather = gather_, &main = main_] {
        std::vector<InfoSection> sections;
        if (gather && !*stop)
            sections = gather(path, [stop] { return stop->load(); });
        main.post([weak, generation, path, sections = std::move(sections)] {
            // The handle goes with the request, so a failed lock means there is nobody left to
            // answer.
            auto owner = weak.lock();
            if (!owner)
                return;
            MediaInfoRequest& self = **owner;
            if (generation != self.generation_)
                return; // a newer request or a cancel came after this one
            self.busy_ = false;
            self.stop_.reset();
            // The file's own section alone: no media facts could be read.
            if (self.answered_)
                self.answered_({path, sections, sections.size() > 1 ? QString() : unreadableNote});
        });
    });
    return true;
}

MediaInfoRequest::Gather MediaInfoRequest::clipfolioFacts(std::chrono::milliseconds timeout)
{
    return [timeout](const QString& path, const ShouldStop& shouldStop) {
        return ClipfolioFacts::gatherSections(path, ClipfolioFacts::standardProbe(timeout, shouldStop));
    };
}

} // namespace tolvane::app::well
