#pragma once
#include "app/Ports.h"
#include "copy/RunVerdict.h"
#include <QString>
#include <optional>

namespace tolvane {
class UserDefaults;
}

namespace tolvane::app {

// The notification that tells a user away from the deck how a run ended,
// composed from the line its papers were filed with.
struct FiledRun {
    RunVerdict verdict = RunVerdict::didNotVerify;
    qint64 files = 0;
    qint64 verified = 0;
    qint64 drives = 0;
    bool sourceIsCard = true;
    std::optional<QString> reportPath; // the run's report file, when it has one
};

namespace RunDoneNotice {

Notifier::Note compose(const FiledRun& run);
// Posts the run's notification when the user asked for one ("notifyOnFinish");
// false when nothing was posted.
bool announce(const FiledRun& run, const UserDefaults& defaults, Notifier& notifier);

} // namespace RunDoneNotice

} // namespace tolvane::app
