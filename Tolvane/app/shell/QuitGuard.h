#pragma once
#include "app/base/Ports.h"

#include <QString>

#include <functional>

namespace tolvane {
class ScanwiseActivity;
}

namespace tolvane::app {

// The question asked before quitting while the runs' after-work is under
// way: it names the work that is running — a Scanwise check decoding every
// frame, QC opening each clip once, or the papers still being filed with
// QC (if any) to follow them.
struct ClipCheckQuestion {
    enum class Work { scanwise, quickCheck, papers };
    int checks = 0;
    Work work = Work::scanwise;

    // The work under way as the clip checks' activity holds it.
    static ClipCheckQuestion of(const ScanwiseActivity& activity);
    QString message() const;
    QString text() const;
    QString keepButton() const;
    QString quitButton() const;
    bool operator==(const ClipCheckQuestion&) const = default;
};

// Answers "may the application quit now?". With a copy running it asks the
// user, stops the copy and quits once the stop has landed (or 15 s on); with
// clip checks running it asks, cancels them and quits once they have ended
// (or 20 s on); otherwise it quits at once. A deferred answer is given once:
// when the application asks again on its way out, the answer is "now" and no
// alert shows a second time.
class QuitGuard {
public:
    enum class Answer { cancel, now, later };
    struct Ports {
        Clock* clock = nullptr;
        Scheduler* scheduler = nullptr;
        Journal* journal = nullptr;
        std::function<bool()> isCopying;
        std::function<ClipCheckQuestion()> clipChecks;
        // Cancels every clip check and calls back once the last has ended.
        std::function<void(std::function<void()> onAllDone)> cancelClipChecks;
        // The deck's STOP; empty while no deck has installed it.
        std::function<void()> stopCopy;
        // The two questions; true is "Quit Anyway" / "Stop and Quit". The
        // copy's question closes as "Keep Copying" when the run ends before
        // it is answered: the question no longer stands.
        std::function<bool()> askCopy;
        std::function<bool(const ClipCheckQuestion& question)> askClipChecks;
        // Ends the process (the application's quit).
        std::function<void()> terminate;
        // Ends every clip-check decoder child on the way out, so none
        // outlives the application (paused ones included).
        std::function<void()> stopCheckProcesses = {};
    };
    explicit QuitGuard(Ports ports);

    Answer shouldTerminate();
    // The last step before the process ends: no clip-check child left
    // running, every journal line on disk.
    void willTerminate();
    bool replied() const { return replied_; }

    // The informative words of the Scanwise question.
    static QString clipCheckText(int checks);
    static constexpr int pollMs = 250;
    static constexpr int copyStopLimitMs = 15000;
    static constexpr int clipCheckLimitMs = 20000;

private:
    void replyOnce();
    void pollCopyStop();
    Ports p_;
    bool replied_ = false;
    // A question is open: a second request (a signal, the session ending)
    // waits for its answer instead of opening another.
    bool asking_ = false;
    QDateTime stopAsked_;
    Scheduler::Token poll_;
    Scheduler::Token deadline_;
};

} // namespace tolvane::app
