/*
 * Answers the run's questions about the seated card and the three copy lanes, and takes in what
 * workers read of the drives. Lane changes go through SeatedLane::edit, so the lanes' observers
 * hear them. A stopped job counts only while its drive is seated, and the room check builds on
 * that: roomlessDestination asks copyLacksRoom, which takes its credit from seatedInterruptedJob.
 */
#include "app/seats/DeckSeats.h"

#include "app/seats/SeatRules.h"

#include <tuple>

namespace tolvane::app {

DeckSeats::DeckSeats() : alive_(std::make_shared<DeckSeats*>(this)) {}

DeckSeats::~DeckSeats() = default;

void DeckSeats::toggleUnwrap()
{
    unwrap.toggle(card.has_value());
}

void DeckSeats::laneRead(size_t lane)
{
    // An answer for a lane emptied meanwhile is dropped, and lanesRead_ stays where it was.
    if (lane >= copies.size() || !copies[lane])
        return;
    // The flag goes down before the count moves, so whoever reacts to lanesRead_ finds seatReading
    // already false.
    copies[lane].edit([](DestinationDrive& drive) { drive.seatReading = false; });
    lanesRead_.mutate([](unsigned long long& reads) { ++reads; });
}

void DeckSeats::observeLaneReads(std::function<void()> heard)
{
    lanesRead_.observe(std::move(heard));
}

void DeckSeats::observeLanes(std::function<void(size_t lane)> heard)
{
    copies.observe(std::move(heard));
}

bool DeckSeats::hasSource() const
{
    if (!card)
        return false;
    // A list of files that is present but empty is no source.
    return card->rootURL.has_value() || (card->sourceFiles && !card->sourceFiles->isEmpty());
}

std::vector<EngineDestination> DeckSeats::engineDestinations() const
{
    std::vector<EngineDestination> out;
    for (size_t slot = 0; slot < copies.size(); ++slot) {
        const auto& drive = copies[slot];
        if (!drive || !drive->volumeURL || !drive->seatedAs)
            continue;
        // The role follows the slot, not the position in the list: with only slots 0 and 2 ready,
        // the roles are 1 and 3.
        out.emplace_back(drive->id, DestinationRole{qint64(slot + 1)}, drive->name, drive->volumeURL, *drive->seatedAs);
    }
    return out;
}

std::vector<DestinationDrive> DeckSeats::seatedCopies() const
{
    return DeckRules::seatedCopies(copies.drives());
}

bool DeckSeats::startsFresh(bool resultHeld, bool jobPlanned, const std::optional<QUuid>& jobCard) const
{
    if (resultHeld)
        return false;
    // Only a planned job that names the very card on the deck is carried on; a job without a card
    // id, or an empty deck, counts as fresh.
    return !jobPlanned || !jobCard || !card || *jobCard != card->id;
}

std::optional<DeckSeats::StoppedJobSeen> DeckSeats::seatedInterruptedJob() const
{
    if (!destInterrupted || !DeckRules::seatsStoppedJob(copies.drives(), destInterrupted->lane))
        return std::nullopt;
    return destInterrupted;
}

bool DeckSeats::isInterruptedJobDrive(const std::optional<DestinationDrive>& drive) const
{
    const auto stopped = seatedInterruptedJob();
    return stopped && DeckRules::holdsStoppedJob(drive, stopped->lane);
}

bool DeckSeats::copyLacksRoom(const DestinationDrive& drive, double needGB) const
{
    // What the stopped job already delivered there needs no room again.
    const auto stopped = seatedInterruptedJob();
    // Decimal gigabytes, like freeGB: with 200 GB needed and 150,000,000,000 bytes delivered, 50
    // GB are still asked for, so a drive with 60 GB free passes.
    const double credit = stopped && isInterruptedJobDrive(drive) ? double(stopped->papers.presentBytes) / 1e9 : 0;
    if (!drive.volumeURL)
        return false;
    return drive.freeGB > 0 && drive.freeGB < needGB - credit;
}

std::optional<DestinationDrive> DeckSeats::roomlessDestination() const
{
    if (!card)
        return std::nullopt;
    const double need = card->totalGB() + card->imageGB + card->audioGB + card->otherGB;
    if (need <= 0)
        return std::nullopt;
    for (const DestinationDrive& drive : seatedCopies()) {
        if (copyLacksRoom(drive, need))
            return drive;
    }
    return std::nullopt;
}

void DeckSeats::refreshSeatedFreeSpace(const VolumeFacts& volumes, MainQueue& main, Background& background)
{
    std::vector<std::tuple<size_t, QString, std::optional<DriveIdentity>>> seated;
    for (size_t slot = 0; slot < copies.size(); ++slot) {
        if (copies[slot] && copies[slot]->volumeURL)
            seated.emplace_back(slot, *copies[slot]->volumeURL, copies[slot]->seatedAs);
    }
    if (seated.empty())
        return;
    // The worker carries copies of the lanes' facts and this weak handle, never the seats
    // themselves. The volumes and the queue travel as bare pointers, so both must outlive the
    // work.
    std::weak_ptr<DeckSeats*> weak = alive_;
    const VolumeFacts* facts = &volumes;
    MainQueue* deck = &main;
    background.start([weak, seated, facts, deck] {
        std::vector<std::tuple<size_t, QString, std::optional<qint64>>> read;
        for (const auto& [slot, url, seatedAs] : seated)
            read.emplace_back(slot, url, facts->seatedRoom(url, seatedAs));
        deck->post([weak, read] {
            // Looked up on the deck thread, where the lanes may be touched.
            const auto seats = weak.lock();
            if (!seats)
                return;
            DeckSeats& v = **seats;
            for (const auto& [slot, url, bytes] : read) {
                // Only the drive still seated there gets its own reading; a
                // full drive's is 0.
                if (!bytes || slot >= v.copies.size() || !v.copies[slot] || v.copies[slot]->volumeURL != url
                    || v.copies[slot]->verdict == DriveVerdict::missing())
                    continue;
                v.copies[slot].edit([&](DestinationDrive& drive) { drive.freeGB = double(*bytes) / 1e9; });
            }
        });
    });
}

} // namespace tolvane::app
