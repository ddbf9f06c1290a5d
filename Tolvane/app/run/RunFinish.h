#pragma once
#include "app/base/Ports.h"
#include "app/base/RunPorts.h"
#include "app/run/FinishPapersInput.h"
#include "app/run/GoKnob.h"
#include "app/run/RoadHandoffs.h"
#include "app/run/RoadSignals.h"
#include "app/run/RunAnnouncements.h"
#include "app/run/RunSession.h"
#include "app/seats/DeckSeats.h"
#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "devices/DriveCheck.h"
#include "foundation/DestinationDrive.h"
#include "foundation/SourceCard.h"
#include "records/RunLogger.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tolvane {
class PendingStore;
class RenamerModel;
class UserDefaults;
} // namespace tolvane

namespace tolvane::app {

// What the deck knows about a finished run, handed to its finish.
struct FinishContext {
    std::optional<SourceCard> card;
    QString cardKind;
    bool reportingOn = true;
    bool jobNamesOn = false;
    bool copyClone = false;
    QString unknownFormatNote;
};

struct FinishOutcome {
    bool report = false; // the run had a volume destination and gets papers
    qint64 verifiedFiles = 0;
    qint64 verifiedBytes = 0;
    std::optional<QString> cardID;
};

// The deck's half of a run's finish: the result held and shown, the run
// record, the speeds learnt, the verdict, and everything the papers' worker
// is handed, made from the deck's state as it is at the finish; a stopped
// run's record; and the run's announcement. Deck thread only; drive work
// goes to workers.
class RunFinish {
public:
    // The services the finish reaches.
    struct Ports {
        Clock& clock;
        Journal& journal;
        MainQueue& main;
        Background& background;
        VolumeFacts& volumes;
        RunHistory& history;
        Notifier& notifier;
        UserDefaults& settings;
        ClipCheck& clipCheck;
        PrintedReport& printedReport;
        PendingStore& owedPapers;
        GlassNotices& notices;
        TextSender& text;
    };
    // The deck's state the finish reads and moves, owned by the deck.
    struct Deck {
        GoKnob& go;
        RunSession& run;
        // The card and the lanes with their switches; the finish notes the
        // cards it copied there.
        DeckSeats& seats;
        RenamerModel& renamer;
        const RunLogger& runLogger;
        // The road's events: the run settled, was counted, its papers filed
        // or owed, a stopped run's results heard; the papers are handed on
        // to their worker by name.
        RoadSignals& road;
        RoadHandoffs& handoffs;
    };
    RunFinish(Ports ports, Deck deck);
    ~RunFinish();
    RunFinish(const RunFinish&) = delete;
    RunFinish& operator=(const RunFinish&) = delete;

    // A finished run settles on the deck: its finish, the knob's end state
    // (told on the road for AUTO to hear), the reel mark, the run count and
    // the card history's visit.
    void settle(JobResult result);
    FinishOutcome finish(JobResult finished, FinishContext context);
    // The session's announcement of the run's end.
    void announceRunFinish();
    void announce(const RunAnnouncements::Announcement& announcement, const std::optional<QString>& reportPath);
    // A stopped run's verified files go to the card history, under the
    // card's identity word, or under `sourceWord` when one is given (the
    // word a rewrap pass knows its source's movies by, a folder's too).
    // Heard on the road (runStoppedWith).
    void recordStoppedRun(const CopyJob& job, const std::vector<EngineFileResult>& results,
                          const QString& sourceWord = QString());

private:
    // On the deck's thread, while this finish lasts: the run's papers are
    // filed (token: the run's finish token).
    void papersFiled(const QUuid& token, PapersFiled filed);
    // The drives the run's papers missed are said in the journal and on the glass.
    void sayPapersOwed(const QUuid& token, const std::vector<QString>& drives);
    void papersFiled(const QUuid& token, const std::vector<QString>& receipts, const std::optional<QString>& firstPaper,
                     const std::vector<QString>& mhls, RunAnnouncements::PapersLine line, const SessionRun& sessionRun);
    // The card history learns the copy's and the read-back's speed of a
    // clean run on every drive, for the next run's estimate.
    void learnRunSpeeds(const JobResult& result, const QString& cardKind);
    // The finished result, shown on the deck and held for the workers with
    // the run's plan, card and live manifests.
    std::shared_ptr<const FinishedRun> holdRun(std::shared_ptr<FinishedRun> finishing, FinishContext& context,
                                               bool volumeJob);
    // The run record, made away from the deck's thread.
    void recordRun(const std::shared_ptr<const FinishedRun>& held, const QString& cardKind);
    // The verdict and the session's marks of a finished run.
    RunVerdict settleVerdict(const FinishedRun& held, const FinishContext& context);
    // Everything the papers' worker needs, from the deck as it is now.
    FinishPapersInput papersInput(const std::shared_ptr<const FinishedRun>& held, RunVerdict verdict,
                                  const FinishContext& context, const QUuid& owedID);
    // The files verified and their bytes, for the machine's counters.
    static FinishOutcome outcomeOf(const FinishedRun& held);

    Ports s_;
    Deck d_;
    // Lives as long as the finish; work posted back holds it weakly to find
    // out whether the deck is still there when it comes back.
    std::shared_ptr<RunFinish*> alive_;
};

} // namespace tolvane::app
