#pragma once
#include "app/base/Ports.h"
#include "app/base/RunPorts.h"
#include "app/run/DeckSettle.h"
#include "app/run/GoKnob.h"
#include "app/run/RoadHandoffs.h"
#include "app/run/RoadSignals.h"
#include "app/run/RunSession.h"
#include "app/seats/DeckSeats.h"
#include "foundation/DestinationDrive.h"
#include "report/SessionReport.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tolvane {
class RenamerModel;
class UserDefaults;
} // namespace tolvane

namespace tolvane::app {

struct EjectRequest {
    int attempt = 0;
    std::optional<QString> target;
    std::optional<QString> expectedVolume;
    bool settle = false;
    bool ejected = false;
    std::optional<QString> outcome;
    bool inUse = false; // the refusal says something holds the card open
    bool fromChain = false; // the AUTO chain's eject: the deck is readied for the next card
};

// The deck's shared models the chain reads, the road whose events it hears
// (a launch, a settled run, its filed papers, STOP, CLEAR ALL) and where it
// presses GO, and the settle that readies the deck for the next card.
struct AutoChainDeck {
    GoKnob& go;
    RunSession& run;
    // The card, and the cards already copied.
    const DeckSeats& seats;
    RoadSignals& road;
    ChainHandoffs& handoffs;
    DeckSettle& settle;
};

// AUTO's own state, read by the deck's pictures through the chain's view.
struct AutoChainState {
    // The chain runs: each verified card ejects and the next starts on insert.
    bool autoChain = false;
    // A seated card waits its two seconds before the chain presses GO.
    bool autoStartPending = false;
    // AUTO was switched off mid-run: this card ejects if verified, then the chain ends.
    bool autoLastCard = false;
    // The run going now was launched with AUTO on.
    bool runInChain = false;
    // That run's papers (its line in the session report) are still to come.
    bool awaitingSessionEntry = false;
    // The session report waits for that line before it is filed.
    bool sessionPending = false;
    // An eject is under way or waits to be retried.
    bool ejectRetrying = false;
    // Each chained card with its filed papers.
    std::vector<SessionRun> sessionLog;
};

// The services the chain reaches.
struct AutoChainServices {
    UserDefaults& settings;
    Journal& journal;
    Scheduler& scheduler;
    MainQueue& main;
    Background& background;
    VolumeFacts& volumes;
    CardEject& eject;
    SessionReportWriter& sessionReport;
    RenamerModel& renamer;
    // The deck's notice line, where the chain says what it did.
    GlassNotices& notices;
};

// AUTO: the chain of cards, the next card started on insert, the eject of a
// verified card with its retries, and the session report of the chain.
// Deck thread only.
class AutoChain {
public:
    AutoChain(AutoChainDeck deck, AutoChainServices services);
    ~AutoChain();
    AutoChain(const AutoChain&) = delete;
    AutoChain& operator=(const AutoChain&) = delete;

    bool autoOn() const;
    void toggleAuto();
    // A card was scanned and seated: the knob arms and a chain may start it.
    void cardArmed();
    void scheduleAutoStart();
    void autoStartNextCard(std::optional<QUuid> cardID);
    void autoAfterRun(int polls);
    void noteSessionRun(const SessionRun& sessionRun);
    void fileSessionReportWhenReady();
    void fileSessionReport(qint64 minimum, bool keep);
    // The operator's EJECT: the seated card's volume.
    void ejectCard();
    void ejectCard(EjectRequest request);
    // STOP ends the chain and files its session report; true when there
    // was a chain to end.
    bool endedByStop();

    // AUTO's state, read only.
    const AutoChainState& state() const { return st_; }

private:
    void notice(const QString& line);
    // The road's events the chain hears. inChain: AUTO was on at the launch.
    void runLaunched(bool inChain);
    void runSettled(const RunSettled& settled);
    // STOP: a last card called for when AUTO went off mid-run is no longer.
    void stopPressed();
    void cleared();

    AutoChainDeck d_;
    AutoChainState st_;
    AutoChainServices s_;
    // Lives as long as the chain; work handed to the scheduler or a worker
    // holds it weakly to find out whether the chain is still there.
    std::shared_ptr<AutoChain*> alive_;
    std::vector<Scheduler::Token> oneShots_;
};

} // namespace tolvane::app
