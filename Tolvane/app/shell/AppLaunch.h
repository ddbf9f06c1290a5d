#pragma once
#include "app/base/Ports.h"
#include "history/MemoraGuardian.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tolvane {
class UserDefaults;
}

namespace tolvane::app {

class MemoraSync;

// What the application does once when it starts, before and after its first
// window: the first-run snapshot, the journal's opening line, the update and
// crash-report services, the move from the older product name, the launch
// count and the card-history check.
class AppLaunch {
public:
    struct Ports {
        UserDefaults* defaults = nullptr;
        Journal* journal = nullptr;
        Updater* updater = nullptr;
        CrashReporter* crashReporter = nullptr;
        // The folder that holds the application's support folder
        // (~/.local/share); the older product's folder sits beside it.
        QString dataRoot;
        // The older product's settings, when it left any; none otherwise.
        UserDefaults* oldProductDefaults = nullptr;
        // The card history's sync between computers, which the first-run
        // answer may switch; none where the build has none.
        MemoraSync* sync = nullptr;
    };
    explicit AppLaunch(Ports ports);

    // The demonstration snapshot put in place from outside ("demo.firstRunSnapshot").
    void restoreFirstRunSnapshot();
    // Journal line, services, migration, launch count. The card-history check
    // runs apart (guardCardHistory), off the main thread.
    void run();
    void applyCrashReportChoice();
    // The first-run intro's answer: the crash-report choice stored and
    // applied, sync switched to the choice when the build syncs and the
    // switch stands elsewhere, the questions marked answered.
    void answerIntro(bool shareCrashReports, bool turnSyncOn);
    bool crashReporterRunning() const { return crashRunning_; }

    // The deck line and whether the alert is due, for a guardian outcome.
    struct HistoryNotice {
        std::optional<QString> deckLine;
        bool alert = false;
        std::optional<QString> banner;
    };
    static HistoryNotice noticeFor(const MemoraGuardian::Outcome& outcome);
    // An argument after the program path that begins with "--" marks an
    // unattended run: no alerts.
    static bool unattended(const QStringList& arguments);
    // The files the application was started with (the desktop hands them over
    // when files are dropped on its launcher or opened with it): every
    // argument after the program path that is no option nor an option's
    // value, as an absolute path; "file:" addresses are taken as the files
    // they name on this computer, and one naming another host gives nothing.
    static QStringList handedFiles(const QStringList& arguments);
    // What a second start sends the running one: bring the deck forward,
    // then one line per file, its address percent-encoded so that no name
    // (not even one holding a line feed) can make a line of its own.
    static QByteArray handOverMessage(const QStringList& files);
    // The files of a hand-over message, cleaned as handedFiles cleans them;
    // lines of any other kind, and addresses that are no local file, give
    // nothing.
    static QStringList filesInHandOver(const QByteArray& message);

    static constexpr const char* journalOpening = "READOUT LANGUAGE v2.0";
    static constexpr int launchCountCap = 1000;

private:
    void migrateOldProductName();
    Ports p_;
    bool crashRunning_ = false;
};

} // namespace tolvane::app
