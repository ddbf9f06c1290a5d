#include "app/shell/FirstRunIntro.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"

namespace tolvane::app {

FirstRunIntro::FirstRunIntro(const UserDefaults& defaults, bool syncAvailable, Answer answer)
    : answer_(std::move(answer)),
      syncAvailable_(syncAvailable),
      share_(SettingsKeys::flag(defaults, QStringLiteral("shareCrashReports"))),
      sync_(SettingsKeys::flag(defaults, QStringLiteral("memoraSyncEnabled"))) {}

void FirstRunIntro::start() { give(share_, syncAvailable_ && sync_); }
void FirstRunIntro::skip() { give(false, false); }

void FirstRunIntro::give(bool share, bool sync) {
    if (answered_)
        return;
    answered_ = true;
    if (answer_)
        answer_(share, sync);
}

bool FirstRunIntro::showAtLaunch(const UserDefaults& defaults, bool unattended) {
    return !unattended && !SettingsKeys::flag(defaults, QStringLiteral("crashAskAnswered"));
}

} // namespace tolvane::app
