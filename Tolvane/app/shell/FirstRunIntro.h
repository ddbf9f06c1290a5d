#pragma once
#include <functional>

namespace tolvane {
class UserDefaults;
}

namespace tolvane::app {

// The first-run questions shown over the deck until they are answered. The
// switches start where the stored settings are, and the intro answers its
// owner exactly once: LET'S GO with the switches' positions, Escape with
// both declined. It never stores anything itself.
class FirstRunIntro {
public:
    using Answer = std::function<void(bool shareCrashReports, bool turnSyncOn)>;
    FirstRunIntro(const UserDefaults& defaults, bool syncAvailable, Answer answer);

    bool share() const { return share_; }
    bool sync() const { return sync_; }
    bool syncAvailable() const { return syncAvailable_; }
    bool answered() const { return answered_; }
    void setShare(bool on) { share_ = on; }
    void setSync(bool on) { sync_ = on; }

    void start(); // LET'S GO
    void skip();  // Escape

    // Whether the intro stands over the deck at launch: the questions are
    // unanswered ("crashAskAnswered") and the launch is not unattended.
    static bool showAtLaunch(const UserDefaults& defaults, bool unattended);

private:
    void give(bool share, bool sync);
    Answer answer_;
    bool syncAvailable_;
    bool share_;
    bool sync_;
    bool answered_ = false;
};

} // namespace tolvane::app
