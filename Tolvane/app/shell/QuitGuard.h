#pragma once
#include "app/base/Ports.h"
#include <functional>

namespace tolvane::app {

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
        std::function<int()> clipChecks;
        // Cancels every clip check and calls back once the last has ended.
        std::function<void(std::function<void()> onAllDone)> cancelClipChecks;
        // The deck's STOP; empty while no deck has installed it.
        std::function<void()> stopCopy;
        // The two questions; true is "Quit Anyway" / "Stop and Quit". The
        // copy's question closes as "Keep Copying" when the run ends before
        // it is answered: the question no longer stands.
        std::function<bool()> askCopy;
        std::function<bool(int checks)> askClipChecks;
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
