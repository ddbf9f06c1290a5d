#pragma once
#include "app/base/Ports.h"
#include "app/base/RunPorts.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tolvane::app {
class SeatedLanes;
}

// Keeps the seated destination drives' room and presence current while they
// sit in their lanes: every few seconds, away from the deck's thread, it asks
// the volume layer whether each drive is still the one that was seated (its
// path exists and, when the drive had a volume UUID, the volume there still
// has it) and the room left on it (only while the folder there is the file
// system the drive was seated as; a full drive reads 0). Only changes reach
// the deck, posted to its thread. One reading runs at a time, so a drive
// whose volume hangs never piles up readers; a reading taken before the
// lanes changed is dropped. The volume facts and the main queue are the
// program's own and outlive any reading under way; a reading that lands
// after the watch is gone is ignored.
namespace tolvane::app::lanes {

struct WatchedDrive {
    QUuid id;
    QString path;
    std::optional<QString> volumeUUID;
    // The file system the drive was seated as; none until its seat has read it.
    std::optional<DriveIdentity> seatedAs = std::nullopt;
    bool operator==(const WatchedDrive&) const = default;
};

struct DriveReading {
    QUuid id;
    bool present = false;
    std::optional<double> freeGB; // 0 when the drive is full; none when the volume gave no reading
    bool operator==(const DriveReading&) const = default;
};

class DestinationWatch {
public:
    static constexpr int intervalMs = 2000;
    // A change in free space smaller than this is not worth a redraw.
    static constexpr double freeStepGB = 0.01;
    using Exists = std::function<bool(const QString& path)>;
    using Changed = std::function<void(const DriveReading&)>;

    DestinationWatch(const VolumeFacts& volumes, Scheduler& scheduler, MainQueue& main, Background& background,
                     Changed changed, Exists exists = {});
    ~DestinationWatch();

    // The drives now seated, in lane order. A new set reads at once and drops
    // any reading still under way for the old one.
    void setDrives(std::vector<WatchedDrive> drives);
    void readNow();
    // The last reading the deck was given for a drive.
    std::optional<DriveReading> last(const QUuid& id) const;

    // One drive as the volume layer sees it now. Touches the file system.
    static DriveReading read(const WatchedDrive& drive, const VolumeFacts& volumes, const Exists& exists);

private:
    void landed(quint64 generation, std::vector<DriveReading> readings);

    const VolumeFacts& volumes_;
    Scheduler& scheduler_;
    MainQueue& main_;
    Background& background_;
    Changed changed_;
    Exists exists_;
    std::vector<WatchedDrive> drives_;
    std::map<QUuid, DriveReading> last_;
    quint64 generation_ = 0;
    bool reading_ = false;
    bool again_ = false;
    Scheduler::Token tick_;
    std::shared_ptr<DestinationWatch*> self_;
};

// What one reading changes on the deck's seats: a drive gone is marked
// missing, and a drive still there takes its new room. True when a seat
// changed.
bool driveRead(SeatedLanes& copies, const DriveReading& reading);

} // namespace tolvane::app::lanes
