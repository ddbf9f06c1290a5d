#pragma once

#include "app/base/Ports.h"
#include "app/picons/PiconLadder.h"
#include "app/base/Observed.h"
#include "app/base/RunPorts.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>

// Which files of the seated card get a picon, in which order and how many at
// once, and the result for each. Lives on the deck's thread; each file's
// ladder runs its rungs one after another on background threads and comes
// back to the deck's thread between them. At most three ladders run at once,
// at most 600 files of a card are taken eagerly, hovering puts a file first,
// stills next to each other in the queue ask their first rung together (one
// ladder, one picture child for up to eight of them),
// and a copy run makes the pipeline step aside (its children are killed) while
// pictures of the landed copies arrive through a few backfill slots.
namespace tolvane::app {

class PiconPipeline {
public:
    enum class Kind { ready, unavailable, pending, working };
    struct State {
        Kind kind = Kind::pending;
        QImage image;   // ready
        QString rung;   // ready: what made it
        QString reason; // unavailable
        bool operator==(const State& o) const
        {
            return kind == o.kind && rung == o.rung && reason == o.reason && image.cacheKey() == o.image.cacheKey();
        }
    };

    static constexpr int poolWidth = 3;
    static constexpr int stillsPerLadder = 8;
    static constexpr int eagerCap = 600;
    static constexpr int backfillCap = 300;
    static constexpr int backfillWidth = 2;
    static constexpr int evictionThreshold = 1200;
    inline static const QString unavailableReason = QStringLiteral("codec not installed");

    PiconPipeline(std::shared_ptr<PiconLadder> ladder, MainQueue& main, Background& background, Journal& journal);
    ~PiconPipeline();
    PiconPipeline(const PiconPipeline&) = delete;
    PiconPipeline& operator=(const PiconPipeline&) = delete;

    // A new card's files, clips first then stills: every earlier result and
    // ladder is dropped, the pipeline opens again.
    void enqueue(const QStringList& paths);
    void pump();
    // A copy run starts: no ladder starts, every registered child is killed
    // and its file queued first again.
    void yieldToRun();
    // The run is over: ladders start again.
    void reopen();
    void hover(const std::optional<QString>& path);
    void promote(const std::optional<QString>& path);
    // The card left the deck (Clear All, eject, clear, the AUTO hand-off).
    void reset();

    std::optional<QImage> image(const std::optional<QString>& path) const;
    bool isUnavailable(const std::optional<QString>& path) const;
    std::optional<State> state(const QString& path) const;

    // Pictures of landed copies during a run.
    bool claimBackfill(const std::optional<QString>& path);
    void backfillDone();
    void adoptLanded(const QString& path, const QImage& image);

    // Read-outs.
    const QStringList& queue() const { return queue_; }
    int active() const { return active_; }
    bool yielded() const { return yielded_; }
    qint64 generation() const { return generation_; }
    int backfilled() const { return backfilled_; }
    int backfillInFlight() const { return backfillInFlight_; }
    int stateCount() const { return int(states_.size()); }
    const QStringList& hoverOrder() const { return hoverOrder_; }
    // Files whose ladder runs a child the pipeline may kill.
    int registeredChildren() const { return int(processes_.size()); }

    // Bumped whenever a state changes; the preview monitor redraws on it.
    Observed<qint64> revision;

private:
    struct Task;
    using Stop = std::shared_ptr<std::atomic<bool>>;
    using Rung = PiconLadder::Rung;

    void cancelAll();
    void setState(const QString& key, State state);
    std::shared_ptr<Task> open(const QString& path);
    bool asksPreview(const QString& path) const;
    void startTask(const QString& path);
    void startStills(const QStringList& paths);
    void stillsDone(const std::vector<std::shared_ptr<Task>>& tasks, std::vector<PiconLadder::Answer> answers);
    void runRung(const std::shared_ptr<Task>& task, Rung rung);
    void rungDone(const std::shared_ptr<Task>& task, Rung rung, PiconLadder::Answer answer);
    void next(const std::shared_ptr<Task>& task, Rung after);
    bool gate(const std::shared_ptr<Task>& task);
    void giveUp(const std::shared_ptr<Task>& task);
    void store(const std::shared_ptr<Task>& task, QImage image, const QString& rung);
    void finish(const std::shared_ptr<Task>& task);
    bool current(const std::shared_ptr<Task>& task) const;

    std::shared_ptr<PiconLadder> ladder_;
    MainQueue& main_;
    Background& background_;
    Journal& journal_;

    QHash<QString, State> states_;
    QStringList queue_;
    int active_ = 0;
    std::set<QString> backfilling_;
    int backfilled_ = 0;
    int backfillInFlight_ = 0;
    std::map<QString, std::shared_ptr<Task>> tasks_;
    std::map<QString, Stop> processes_;
    bool yielded_ = false;
    qint64 generation_ = 0;
    QStringList hoverOrder_;
    // Stills whose picture the tool declined in a shared run: their ladder
    // goes on from the thumbnail cache when they next start.
    std::set<QString> previewDeclined_;
    std::shared_ptr<PiconPipeline*> alive_;
};

} // namespace tolvane::app
