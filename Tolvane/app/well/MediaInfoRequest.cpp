#include "app/well/MediaInfoRequest.h"

#include "foundation/FileClassifier.h"
#include "recognition/MediaProbe.h"

#include <QUrl>

namespace tolvane::app::well {

MediaInfoRequest::MediaInfoRequest(MainQueue& main, Background& background, Probe probe, Answered answered)
    : main_(main), background_(background), probe_(std::move(probe)), answered_(std::move(answered)),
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
    stop_.reset();
}

bool MediaInfoRequest::load(const QString& path, bool runGoing)
{
    if (path.isEmpty())
        return false;
    cancel();
    if (runGoing) {
        // Reading a clip competes with the copy for the card: wait for the run.
        if (answered_)
            answered_({path, std::nullopt, runningNote});
        return true;
    }
    busy_ = true;
    stop_ = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<MediaInfoRequest*> weak = self_;
    background_.start([weak, generation = generation_, path, stop = stop_, probe = probe_, &main = main_] {
        std::optional<MediaInfo> info;
        if (probe && !*stop)
            info = probe(path, [stop] { return stop->load(); });
        main.post([weak, generation, path, info = std::move(info)] {
            auto owner = weak.lock();
            if (!owner)
                return;
            MediaInfoRequest& self = **owner;
            if (generation != self.generation_)
                return; // a newer request or a cancel came after this one
            self.busy_ = false;
            self.stop_.reset();
            if (self.answered_)
                self.answered_({path, info, info ? QString() : unreadableNote});
        });
    });
    return true;
}

MediaInfoRequest::Probe MediaInfoRequest::engineProbe()
{
    return [](const QString& path, const ShouldStop& shouldStop) -> std::optional<MediaInfo> {
        switch (FileClassifier::classify(path)) {
        case FileRole::image:
            return MediaProbe::probeStill(path);
        case FileRole::video:
        case FileRole::audio: {
            MediaProbe::Options options;
            options.shouldStop = shouldStop;
            return MediaProbe::probeClip(path, options);
        }
        default:
            return std::nullopt;
        }
    };
}

} // namespace tolvane::app::well
