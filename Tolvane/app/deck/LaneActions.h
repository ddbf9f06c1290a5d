#pragma once
#include "app/run/GoKnob.h"
#include "app/base/RunPorts.h"
#include "app/seats/SeatedLane.h"
#include "foundation/DestinationDrive.h"

#include <QString>
#include <QUuid>

#include <array>
#include <functional>
#include <memory>
#include <optional>

// What the destination lanes ask of the deck: seat a dropped or remembered
// drive, clear a lane, eject its drive, stop its write-speed test. Every
// action that seats, clears or ejects is refused while the knob runs. Deck
// thread only.
namespace tolvane::app::deck {

class LaneActions {
public:
    // The main view's copy slots and knob.
    struct Deck {
        SeatedLanes& copies;
        const GoKnob& go;
    };
    // Drive intake and the speed tests, as the deck assembly hands them in.
    struct Hooks {
        // Seats the drive for the lane (role 1 to 3); intake may still refuse it.
        std::function<void(DestinationDrive, int role)> seat;
        // A drive record of a folder (its volume's name, room and identity).
        std::function<DestinationDrive(const QString& folder)> describe = [](const QString& folder) {
            return DestinationDrive::at(folder);
        };
        // Stops, by hand, every running write-speed test of the drive.
        std::function<void(const QUuid& driveID)> stopDriveTests;
        // Stops every running write-speed test and drops the speed note.
        std::function<void()> stopAllTests;
        // Drops the speed note when it was measured on the drive.
        std::function<void(const QUuid& driveID)> dropSpeedNoteOf;
    };

    LaneActions(Deck deck, Hooks hooks, GlassNotices& notices, CardEject& eject, MainQueue& main, Journal& journal);

    // The folder a dropped item stands for: a link resolves to its target,
    // and anything that is not a folder to the folder holding it.
    static QString droppedFolder(const QString& path);

    void dropDriveOnLane(const QString& path, int role);
    void seatRecentDestination(const QString& path, int role);
    void clearLaneByHand(int slot);
    // The unmount runs away from the deck; the lane shows it ejecting until
    // the answer comes, and is emptied only if it still holds that drive.
    void ejectLaneDrive(int slot);
    bool ejecting(int slot) const;
    void stopLaneSpeedTest(int slot);
    // Empties one slot (0 to 2); any other number does nothing.
    void clearLane(int slot);
    void clearDestinations();

    // Called after every change of a slot or of the ejecting marks.
    std::function<void()> changed;

private:
    bool refusedDuringRun();
    void notify();

    Deck deck_;
    Hooks hooks_;
    GlassNotices& notices_;
    CardEject& eject_;
    MainQueue& main_;
    Journal& journal_;
    std::array<std::optional<QUuid>, 3> ejecting_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tolvane::app::deck
