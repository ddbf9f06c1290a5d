#pragma once
#include "app/base/Observed.h"
#include "app/base/RunPorts.h"
#include "app/seats/SeatedCard.h"
#include "app/seats/SeatedLane.h"
#include "app/seats/UnwrapSwitch.h"
#include "copy/CopyEngine.h"
#include "foundation/DestinationDrive.h"
#include "papers/ManifestWriter.h"

#include <QString>
#include <QUuid>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tolvane::app {

// What sits on the deck: the card, the three copy lanes, the deck's switches
// and what the intake found of the seated card, with the questions the run
// asks of them. Deck thread only.
class DeckSeats {
public:
    DeckSeats();
    ~DeckSeats();
    DeckSeats(const DeckSeats&) = delete;
    DeckSeats& operator=(const DeckSeats&) = delete;

    SeatedCard card;
    SeatedLanes copies;
    std::optional<QString> mediaKey; // the card's key in the card history
    bool imagesOn = true;
    // UNWRAP for this card and the cards that follow: its one switch.
    UnwrapSwitch unwrap;
    // The UNWRAP key: with a card on the deck it flips this card's switch
    // (kept for the cards that follow); on an empty deck the next card's.
    void toggleUnwrap();
    // The format check of the seated card is still running.
    bool unknownSentryPending = false;
    std::optional<QString> unknownFormatNote;
    QString cardKindWord = QStringLiteral("CARD");
    std::set<QString> copiedCardIDs;
    // The cards of this session: once one is counted, an empty deck asks
    // for the next card.
    qint64 sessionCards = 0;
    // An unfinished run of the seated card found on a drive through its
    // live manifest (the card intake finds it).
    struct StoppedJobSeen {
        qint64 present = 0;
        qint64 total = 0;
        QString drive;
        QString lane; // the drive's folder where it was found
        ManifestWriter::InterruptedOnDrive papers;
    };
    std::optional<StoppedJobSeen> destInterrupted;

    // A lane's seat has read its drive (seatedAs): the lane stops reading and
    // whoever waits for a seat hears of it.
    void laneRead(size_t lane);
    // Told each time a lane's seat has read its drive.
    void observeLaneReads(std::function<void()> heard);
    // Told which lane changed, after any change of a lane: a drive seated or
    // taken away, or a seated drive changed.
    void observeLanes(std::function<void(size_t lane)> heard);

    // destInterrupted while its drive is still seated.
    std::optional<StoppedJobSeen> seatedInterruptedJob() const;
    bool isInterruptedJobDrive(const std::optional<DestinationDrive>& drive) const;
    bool hasSource() const;
    // The seated copies with a folder and the identity their seat read, in
    // slot order. A copy whose seat has not read its drive is left out.
    std::vector<EngineDestination> engineDestinations() const;
    std::vector<DestinationDrive> seatedCopies() const;
    // No result is held and no job of the seated card is planned: GO starts
    // the card afresh.
    bool startsFresh(bool resultHeld, bool jobPlanned, const std::optional<QUuid>& jobCard) const;
    std::optional<DestinationDrive> roomlessDestination() const;
    bool copyLacksRoom(const DestinationDrive& drive, double needGB) const;
    // Reads each seated drive's room on a worker and gives it to the drive
    // still seated there.
    void refreshSeatedFreeSpace(const VolumeFacts& volumes, MainQueue& main, Background& background);

private:
    // Moves on each time a lane's seat has read its drive.
    Observed<unsigned long long> lanesRead_;
    // Lives as long as the seats; a worker's answer finds out through it
    // whether they are still there.
    std::shared_ptr<DeckSeats*> alive_;
};

} // namespace tolvane::app
