#pragma once
#include "app/run/DeckViewState.h"
#include "app/run/GoKnob.h"
#include "app/seats/DeckSeats.h"

#include <QString>

#include <functional>
#include <optional>

namespace tolvane::app {

// "That looks like a whole drive": a source of more than 5,000 files is held
// back until the operator confirms it. Two ways lead here: a scan of one
// dropped folder stopped when its count reached 5,000 (the folder is named,
// nothing was seated), or a finished scan of 5,001 files or more (the card
// waits in pendingCard). Deck thread only.
class WholeDriveAlert {
public:
    static constexpr qint64 runningLimit = SourceCard::cardFileLimit;      // a running scan stops here
    static constexpr qint64 finishedLimit = SourceCard::cardFileLimit + 1; // a finished scan is held from here

    // What the alert reaches on the deck; the intake hands them in.
    struct Intake {
        // Starts a scan of the folder without the whole-drive guard; false
        // when a scan is still running and nothing was started.
        std::function<bool(const QString& folder)> rescanUnguarded;
        // Settles the deck after the run before a new card is seated.
        std::function<void()> settleAfterRun;
        // Brings the deck to the card just seated (knob, thumbnails, history).
        std::function<void()> applyLoadedCard;
        // The drive-life check of the card's volume, marked as the source.
        std::function<void(const SourceCard& card)> checkSourceHealth;
    };

    WholeDriveAlert(DeckSeats& seats, const GoKnob& go, DeckViewState& view, Intake intake);

    // The intake's two roads in.
    void scanStoppedAtLimit(const QString& folder, qint64 count);
    // True when the card is held back (the alert asks); false when it may be seated.
    bool holdFinishedScan(SourceCard card);

    static qint64 fileCount(const SourceCard& card);
    QString message() const;
    void copyAnyway();
    void cancel();
    // The intake's scan has let go: an owed rescan starts now.
    void scanEnded();

    static inline const QString title = QStringLiteral("That looks like a whole drive");
    static inline const QString anywayButton = QStringLiteral("Copy + Verify Anyway");
    static inline const QString cancelButton = QStringLiteral("Cancel");

private:
    void releasePendingCard();

    DeckSeats& seats_;
    const GoKnob& go_;
    DeckViewState& view_;
    Intake intake_;
};

} // namespace tolvane::app
