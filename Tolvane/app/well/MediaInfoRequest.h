#pragma once
#include "app/run/RunPorts.h"
#include "foundation/MediaClip.h"
#include "recognition/MediaInfo.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// "Clipfolio…" for the well's selection: the first selected clip in list
// order is read for its technical facts away from the deck's thread (clips by
// ffprobe in its child program, stills from their first megabytes) and the
// answer is handed back on the deck's thread. A newer request, or a cancel,
// makes any answer still under way stale: it is dropped when it lands and its
// probe is told to stop. While a run is going nothing is read; the window
// only says why.
namespace tolvane::app::well {

struct MediaInfoAnswer {
    QString path;
    std::optional<MediaInfo> info; // none when the file gave no facts
    QString note;                  // a word for the window instead of facts; empty with facts
    bool operator==(const MediaInfoAnswer&) const = default;
};

class MediaInfoRequest {
public:
    using ShouldStop = std::function<bool()>;
    using Probe = std::function<std::optional<MediaInfo>(const QString& path, const ShouldStop& shouldStop)>;
    using Answered = std::function<void(const MediaInfoAnswer&)>;

    static inline const QString runningNote =
        QStringLiteral("A run is going, so Clipfolio is waiting. Open this file again when it finishes.");
    static inline const QString unreadableNote = QStringLiteral("No technical facts could be read from this file.");

    MediaInfoRequest(MainQueue& main, Background& background, Probe probe, Answered answered);
    ~MediaInfoRequest();

    // The request for what is selected. False when nothing was asked: no clip
    // selected, or the first selected clip has no file (later ones are not tried).
    bool request(const std::vector<MediaClip>& clipsInListOrder, const QSet<QUuid>& selectedIDs, bool runGoing);
    // Reads one file; false when the path is empty.
    bool load(const QString& path, bool runGoing);
    void cancel();
    bool busy() const { return busy_; }

    // The engine's readers, chosen by the file's kind.
    static Probe engineProbe();

private:
    MainQueue& main_;
    Background& background_;
    Probe probe_;
    Answered answered_;
    quint64 generation_ = 0;
    bool busy_ = false;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<MediaInfoRequest*> self_;
};

} // namespace tolvane::app::well
