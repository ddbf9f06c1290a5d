#pragma once
#include "app/base/Ports.h"
#include "app/base/RunPorts.h"
#include "app/base/Signal.h"
#include "app/run/DeckUndo.h"
#include "app/run/DeckViewState.h"
#include "app/run/GoKnob.h"
#include "app/run/RoadSignals.h"
#include "app/run/RunSession.h"
#include "app/seats/DeckSeats.h"
#include "app/seats/UnwrapSwitch.h"
#include "foundation/DestinationDrive.h"
#include "foundation/SourceCard.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <set>

namespace tolvane {
class RenamerModel;
}

namespace tolvane::app {

// Tells whether a remembered drive is still the one it was: none when its
// folder is gone (unmounted, pulled), else a key that changes when another
// device now sits at that place.
class DrivePresence {
public:
    virtual ~DrivePresence() = default;
    virtual std::optional<QString> identity(const QString& path) const = 0;
};

// This machine: the folder's mount, its device number and its volume UUID.
class MachineDrivePresence final : public DrivePresence {
public:
    std::optional<QString> identity(const QString& path) const override;
};

// The deck's set-up as CLEAR ALL found it, with the identity of every drive it
// names, so that an undo puts back only the drives that are still there.
struct ClearAllSnapshot {
    std::optional<SourceCard> card;
    std::array<std::optional<DestinationDrive>, 3> copies;
    QString client;
    QString project;
    QDateTime date;
    QString alpha;
    std::optional<QString> reelUsed;
    qint64 startNumber = 1;
    qint64 sessionCards = 0;
    std::set<QString> copiedCardIDs;
    UnwrapFlags unwrap;
    // Identity of the card's folder and of each slot's folder when taken.
    std::optional<QString> cardIdentity;
    std::array<std::optional<QString>, 3> copyIdentity;
};

// CLEAR ALL: the deck back to a fresh session in one step (card off, slots
// empty, names blank, letter A, session forgotten, readouts and knob reset),
// and its Undo. Nothing is unmounted. Deck thread only.
//
// The Undo brings back the set-up as it was, except what the machine no
// longer has: a slot whose drive has been unmounted, or whose place now holds
// another device, stays empty (and says so), and a drive always comes back
// idle, never in the middle of a test that is no longer running.
class ClearAll {
public:
    struct Services {
        Clock& clock;
        MainQueue& main;
        GlassNotices& notices;
        Journal& journal;
        const DrivePresence& drives;
    };
    // The deck's shared models CLEAR ALL empties and puts back, and the road
    // where it tells the deck was cleared.
    struct Deck {
        GoKnob& go;
        RunSession& run;
        DeckSeats& seats;
        DeckViewState& view;
        RenamerModel& renamer;
        RoadSignals& road;
    };
    // undo may be null: CLEAR ALL then clears and keeps nothing to undo.
    // target marks the undo steps so that a run start can take them away.
    ClearAll(Services services, Deck deck, DeckUndo* undo, const void* target);
    ~ClearAll();
    ClearAll(const ClearAll&) = delete;
    ClearAll& operator=(const ClearAll&) = delete;

    // The CLEAR key's CLEAR ALL: snapshot, clear, one undo step "Clear All".
    void clearAll();
    // File ▸ Clear All: refused during a run; no snapshot, no undo step.
    void newSession();
    // The clearing both share.
    void clearDeck();
    // Whether CLEAR ALL would change anything but the card.
    bool hasClearAllWork() const;

    ClearAllSnapshot takeSnapshot() const;
    // The undo step's work; runs on a later turn of the deck thread.
    void undoClearAll(const ClearAllSnapshot& snapshot);
    // Writes the snapshot back, leaving out what is no longer there.
    void restoreClearAllSnapshot(const ClearAllSnapshot& snapshot);
    // The deck brought to a restored card: arms the knob when a drive is
    // seated and the card holds clips or stills.
    void applyLoadedCard();

    // Told after an undo's restore (or its refusal) ran, for the views.
    Signal<> undone;
    // The intake's part: called as the clearing begins (its speed tests and
    // drive checks stop) and once an undo has written the snapshot back (its
    // drives are seated again and checked afresh).
    std::function<void()> clearing;
    std::function<void()> restored;

private:
    Services s_;
    Deck deck_;
    DeckSeats& seats_;
    DeckViewState& view_;
    RenamerModel& renamer_;
    DeckUndo* undo_;
    const void* target_;
    // Undo steps posted to the deck thread hold this weakly.
    std::shared_ptr<ClearAll*> alive_;
};

} // namespace tolvane::app
