#pragma once
#include "app/base/Ports.h"
#include "app/base/RunPorts.h"
#include "app/run/GoKnob.h"
#include "app/run/RunSession.h"
#include "app/seats/SeatedCard.h"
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

// The deck's state the chain reads and writes; the deck owns it.
struct AutoChainDeck {
    GoKnob& go;
    RunSession& run;
    SeatedCard& card;
    const std::set<QString>& copiedCardIDs;
    const bool& awaitingReportBanner;
    bool& autoChain;
    bool& autoStartPending;
    bool& autoLastCard;
    bool& runInChain;
    bool& awaitingSessionEntry;
    bool& sessionPending;
    bool& ejectRetrying;
    std::vector<SessionRun>& sessionLog;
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
};

// What goes back through the deck: GO, its seats, its notice line and the
// clearing of the card.
struct AutoChainHands {
    std::function<void()> pressGo;
    std::function<std::vector<DestinationDrive>()> seatedCopies;
    std::function<void(const QString& line)> notice;
    std::function<void(bool settle, bool forNextCard)> clearDeck;
};

// AUTO: the chain of cards, the next card started on insert, the eject of a
// verified card with its retries, and the session report of the chain.
// Deck thread only.
class AutoChain {
public:
    AutoChain(AutoChainDeck deck, AutoChainServices services, AutoChainHands hands);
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
    void noteSessionRun(const std::optional<SessionRun>& sessionRun);
    void fileSessionReportWhenReady();
    void fileSessionReport(qint64 minimum, bool keep);
    // The operator's EJECT: the seated card's volume.
    void ejectCard();
    void ejectCard(EjectRequest request);

private:
    void notice(const QString& line);

    AutoChainDeck d_;
    AutoChainServices s_;
    AutoChainHands hands_;
    // Lives as long as the chain; work handed to the scheduler or a worker
    // holds it weakly to find out whether the chain is still there.
    std::shared_ptr<AutoChain*> alive_;
    std::vector<Scheduler::Token> oneShots_;
};

} // namespace tolvane::app
