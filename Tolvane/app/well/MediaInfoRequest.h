#pragma once
#include "app/base/RunPorts.h"
#include "app/well/ClipfolioFacts.h"
#include "foundation/MediaClip.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// "Clipfolio…" for the well's selection, or a file handed to the window or
// the application: the file's facts are gathered away from the deck's thread
// (the file system's, a photo's own from its first megabytes, and ffprobe's
// report from its child program) and handed back on the deck's thread. A newer request, or a cancel,
// makes any answer still under way stale: it is dropped when it lands and its
// probe is told to stop. While a run is going nothing is read; the window
// only says why.
namespace tolvane::app::well {

struct MediaInfoAnswer {
    QString path;
    std::vector<InfoSection> sections; // empty when nothing was read (a run is going)
    QString note;                      // a word for the window; empty when media facts were read
    bool operator==(const MediaInfoAnswer&) const = default;
};

class MediaInfoRequest {
public:
    using ShouldStop = std::function<bool()>;
    using Gather = std::function<std::vector<InfoSection>(const QString& path, const ShouldStop& shouldStop)>;
    using Answered = std::function<void(const MediaInfoAnswer&)>;

    static inline const QString runningNote =
        QStringLiteral("A run is going, so Clipfolio is waiting. Open this file again when it finishes.");
    // Only the file system's facts could be had.
    static inline const QString unreadableNote =
        QStringLiteral("No media streams readable \u2014 showing the file system's facts only.");

    MediaInfoRequest(MainQueue& main, Background& background, Gather gather, Answered answered);
    ~MediaInfoRequest();

    // The request for what is selected. False when nothing was asked: no clip
    // selected, or the first selected clip has no file (later ones are not tried).
    bool request(const std::vector<MediaClip>& clipsInListOrder, const QSet<QUuid>& selectedIDs, bool runGoing);
    // Reads one file; false when the path is empty.
    bool load(const QString& path, bool runGoing);
    void cancel();
    bool busy() const { return busy_; }

    // Clipfolio's own facts: ffprobe given up after timeout or when the
    // request is cancelled.
    static Gather clipfolioFacts(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    MainQueue& main_;
    Background& background_;
    Gather gather_;
    Answered answered_;
    quint64 generation_ = 0;
    bool busy_ = false;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<MediaInfoRequest*> self_;
};

} // namespace tolvane::app::well
