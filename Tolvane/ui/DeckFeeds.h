#pragma once
#include "app/base/Ports.h"
#include "app/deck/DriveHealthCheck.h"
#include "app/deck/HeaderBar.h"
#include "app/deck/SpeedNotes.h"
#include "app/lanes/DestinationWatch.h"
#include "app/lanes/LaneWords.h"
#include "app/lanes/RecentDestinations.h"
#include "app/lanes/RecentsRefresh.h"
#include "app/run/GoKnob.h"
#include "app/base/RunPorts.h"
#include "app/well/RunMarks.h"
#include "foundation/SourceCard.h"
#include "ui/TurnFold.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tolvane {
class FileLedger;
class RenamerModel;
class UserDefaults;
} // namespace tolvane

namespace tolvane::app {
class DeckRoot;
class OdometerStore;
} // namespace tolvane::app

namespace tolvane::app::well {
class MediaInfoRequest;
}

namespace tolvane::app::deck {
struct DeckSnapshot;
}

namespace tolvane::ui {
namespace feeds {
struct SnapshotWords;
}
namespace instruments {
class DeckHeader;
class EnginePillsView;
}
class LaneView;
class WellView;
struct WellMarks;

// Feeds the deck's painted widgets from the live models: the header bar,
// the three lanes and the source well are drawn afresh from one snapshot of
// the deck on every change, and the watches that keep them true (the seated
// drives' room, the recents of an empty lane, the drive-health checks, the
// speed notes) live here. The deck window only creates it; the feeds follow
// the knob, the run and the deck's undo by themselves and redraw once per
// turn of the event loop however many of them changed.
class DeckWidgetFeeds : public QObject {
    Q_OBJECT
public:
    struct Ports {
        app::Clock& clock;
        app::Scheduler& scheduler;
        app::Journal& journal;
        app::MainQueue& main;
        app::Background& background;
        const app::VolumeFacts& volumes;
        UserDefaults& settings;
        const RenamerModel& renamer;
        // Opens the run's report from the header's verdict chip; none: no report opens.
        app::UrlOpener* opener = nullptr;
        // The machine's odometer; none: the lockups count no copied cards.
        const app::OdometerStore* odometer = nullptr;
        // A volume's health reading (blocks); empty: the system's (smartctl).
        std::function<SmartReading(const QString&)> healthReading = {};
        // The volume UUID of a path for the recents; empty: the system's.
        app::lanes::RecentDestinations::VolumeUuid volumeUuid = {};
        // Whether a remembered destination still exists; empty: the file system's.
        app::lanes::DestinationWatch::Exists exists = {};
        // The card history, where every final speed result is kept as a
        // sighting; none: no sightings are kept.
        FileLedger* ledger = nullptr;
        // Adds to a snapshot what the deck's other roads know beyond the
        // models (the card road's scan, the card's profile and history
        // check); empty: nothing is added.
        std::function<void(app::deck::DeckSnapshot&)> complete = {};
        // The card label the header's REEL names: the letter GO will deliver
        // the card under; empty: the naming's own.
        std::function<QString()> cardLabel = {};
    };
    struct Widgets {
        instruments::DeckHeader* header = nullptr;
        std::vector<LaneView*> lanes; // in slot order, at most three
        WellView* well = nullptr;
        // The engine pills laid over the header.
        instruments::EnginePillsView* pills = nullptr;
    };

    DeckWidgetFeeds(app::DeckRoot& root, Ports ports, Widgets widgets, QObject* parent = nullptr);
    ~DeckWidgetFeeds() override;

    // Draws every widget from the deck as it is now. The feeds call it
    // themselves after the knob, the run or the undo steps change; the window
    // calls it after a change of the deck's plain fields (a card or drive
    // seated, a command performed).
    void refresh();
    // The same for a change that may come in a burst (the knob's ticks as
    // files land): the marks of the well read every file of the card, so a
    // burst is drawn at most twice per turn of the event loop.
    void refreshFolded() { refreshFold_.ask(); }

    // Everything the deck's words read, as of now: the models, the speed
    // note on show and what the deck's other roads add. The one snapshot the
    // header, the lanes and the knob are drawn from.
    app::deck::DeckSnapshot snapshot();

    void setReduceMotion(bool on);
    // Ctrl+I in the well: the selected clip's media facts. False when
    // nothing was asked.
    bool requestMediaInfo(app::well::MediaInfoRequest& request) const;

    // The run's marks for the well: its verified and flagged files, by the
    // card's clip and by source path (the rows of a drop).
    WellMarks wellMarks() const;

    app::deck::SpeedNotes& speedNotes() { return notes_; }
    app::deck::SpeedHistory& speedHistory() { return history_; }
    app::lanes::DriveHealthBoard& healthBoard() { return board_; }
    app::lanes::RecentDestinations& recents() { return recents_; }

private:
    void refreshSoon();
    void feedHeaderNow();
    void feedHeader(const app::deck::DeckSnapshot& s, const feeds::SnapshotWords& words);
    void feedLanes(const app::deck::DeckSnapshot& s, const feeds::SnapshotWords& words);
    void feedWell(const app::deck::DeckSnapshot& s);
    app::deck::HeaderBar::EtaPhase etaPhase() const;
    void watchDrives();
    void driveRead(const app::lanes::DriveReading& reading);
    void noteSighting(const app::deck::SpeedNotes::Sighting& sighting);
    std::optional<qint64> cardsCopied() const;

    app::DeckRoot& root_;
    Ports p_;
    QPointer<instruments::DeckHeader> header_;
    std::vector<QPointer<LaneView>> lanes_;
    QPointer<WellView> well_;
    QPointer<instruments::EnginePillsView> pills_;
    // What the header shows beyond the observed models (the card's history
    // check, the naming model's label, the settings' switches) is read again
    // on this beat.
    QTimer headerBeat_;
    QElapsedTimer headerFed_;      // since the header was last handed its bar
    app::GoState headerFedGo_ = app::GoState::rest;
    bool reduceMotion_ = false;
    bool pending_ = false;
    TurnFold refreshFold_{this, [this] { refresh(); }};

    app::deck::SpeedHistory history_;
    app::deck::SpeedNotes notes_;
    app::lanes::DriveHealthBoard board_;
    app::deck::DriveHealthCheck healthCheck_;
    app::deck::DriveHealthWatch healthWatch_;
    app::lanes::RecentDestinations recents_;
    std::array<std::unique_ptr<app::lanes::RecentsRefresh>, 3> recentsFeeds_;
    std::array<bool, 3> laneWasEmpty_{false, false, false};
    app::lanes::DestinationWatch watch_;
    std::vector<app::lanes::WatchedDrive> watched_;
    app::GoState lastGo_ = app::GoState::rest;
    std::shared_ptr<const SourceCard> wellCard_;
    unsigned long long wellCardVersion_ = ~0ULL; // the deck's card count when last looked at
    // The run's marks on the well, moved on by the files that landed since
    // the last look.
    mutable app::well::RunMarks runMarks_{app::well::RunMarks::ClipRule::firstClipAtPath};
    quint64 dropGeneration_ = 0;
    // Outlives the feeds in the observers they leave on the deck's models.
    std::shared_ptr<DeckWidgetFeeds*> alive_;
};

} // namespace tolvane::ui
