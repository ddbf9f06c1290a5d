#pragma once
#include "app/base/RunPorts.h"
#include "clipcheck/ScreeningSchedule.h"
#include "proofs/PendingPaper.h"

#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace tolvane::app {

// One destination drive a run's clip check may read from.
struct ScreenRead {
    ScreeningSchedule::Drive drive;
    std::optional<QString> volume; // the mount that holds it
    QString name;
};

// The clip check that follows a run's finish, on the finish's worker: it
// reads every delivered clip from the best drive that holds a verified copy,
// keeps the run's owed-paper record current clip by clip (so a quit loses no
// finished clip), shows its read and progress on the deck's thread, and
// stores what it found in the card history and the journal.
class AfterRunCheck {
public:
    struct Facts {
        QUuid id;          // the owed-paper record; also names the read
        QString cardLabel;
        QString jobID;
        bool deep = false; // Scanwise: every frame of every clip
        bool reportingOn = true;
        std::optional<CopyJob> job;
        std::optional<JobResult> result;
        std::vector<ScreenRead> plan; // the seated destinations, in lane order
    };
    struct Services {
        ClipCheck& check;
        MainQueue& main;
        Journal& journal;
        PendingStore& owed;
        RunHistory& history;
    };
    // Deck-thread reports: the check's progress, then its report.
    struct Deck {
        std::function<void(qint64 done, qint64 total)> progress;
        std::function<void(const ScreeningReport& report)> ended;
    };

    AfterRunCheck(Services services, Facts facts, Deck deck, std::stop_token stop);

    // The destinations that are no longer the drives seated for the run,
    // asked before the check and again after it.
    using Away = std::function<std::set<QUuid>()>;

    // Runs the check of the media files of `working` (whose screening it
    // sets); `record` is the owed-paper record as the finish left it. Only
    // the drives still seated are read: a clip read from a drive that left
    // while the check ran is read again from one that is still there, and a
    // clip that only a drive away holds waits for that drive's own papers.
    ScreeningReport run(ReportData& working, PendingPaper record, const Away& away);

    // The journal's one line for a finished check.
    static QString summaryLine(const ScreeningReport& report, double seconds, bool deep, const ReportData& working);
    // The words for the check of a run whose papers were filed without it.
    static QString closingWords(bool reportingOn);
    // The journal's line for a check that could read no copy at all: every
    // drive that holds one is away.
    static QString nothingReadLine();

private:
    Services s_;
    Facts f_;
    Deck deck_;
    std::stop_token stop_;
};

} // namespace tolvane::app
