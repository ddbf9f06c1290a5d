/*
 * Polls the seated drives on a background thread and passes on only the readings that differ from
 * what was last reported. The timer and setDrives() both enter through readNow(), which copies the
 * drive list, reads it in the background and posts the result back to landed(). All members are
 * changed on the main queue's side, so the background job works on copies and on the volume facts
 * alone. driveRead() then applies one reported reading to the seats.
 */
#include "app/lanes/DestinationWatch.h"

#include "app/seats/SeatedLane.h"

#include <QFileInfo>

#include <cmath>

namespace tolvane::app::lanes {

DestinationWatch::DestinationWatch(const VolumeFacts& volumes, Scheduler& scheduler, MainQueue& main,
                                   Background& background, Changed changed, Exists exists)
    : volumes_(volumes), scheduler_(scheduler), main_(main), background_(background), changed_(std::move(changed)),
      exists_(exists ? std::move(exists) : Exists([](const QString& p) { return QFileInfo::exists(p); })),
      self_(std::make_shared<DestinationWatch*>(this))
{
    tick_ = scheduler_.every(intervalMs, [this] { readNow(); });
}

DestinationWatch::~DestinationWatch()
{
    // A reading that lands after this finds nobody to tell.
    *self_ = nullptr;
}

DriveReading DestinationWatch::read(const WatchedDrive& drive, const VolumeFacts& volumes, const Exists& exists)
{
    DriveReading r;
    r.id = drive.id;
    r.present = exists(drive.path);
    if (r.present && drive.volumeUUID) {
        // Another drive mounted under the same name is not this drive.
        const auto now = volumes.volumeUUID(drive.path);
        // A volume that no longer gives a UUID counts as absent too, because a drive seated with
        // one can't be confirmed without it.
        r.present = now && now->compare(*drive.volumeUUID, Qt::CaseInsensitive) == 0;
    }
    if (r.present) {
        // No answer leaves freeGB empty, which is distinct from 0, the reading of a full drive.
        if (const auto room = volumes.seatedRoom(drive.path, drive.seatedAs))
            r.freeGB = double(*room) / 1e9;
    }
    return r;
}

void DestinationWatch::setDrives(std::vector<WatchedDrive> drives)
{
    if (drives == drives_)
        return;
    drives_ = std::move(drives);
    // Marks any reading under way as stale; landed() compares this number with the one the reading
    // started with.
    ++generation_;
    std::map<QUuid, DriveReading> kept;
    // Drives that stay seated keep their last reading, so rearranging lanes doesn't report them
    // again as news.
    for (const auto& d : drives_)
        if (auto it = last_.find(d.id); it != last_.end())
            kept.insert(*it);
    last_ = std::move(kept);
    readNow();
}

void DestinationWatch::readNow()
{
    if (drives_.empty())
        return;
    // A request during a reading is only remembered. However many arrive, landed() starts one
    // further reading for them.
    if (reading_) {
        again_ = true;
        return;
    }
    reading_ = true;
    again_ = false;
    std::weak_ptr<DestinationWatch*> weak = self_;
    // The job holds a weak pointer and never touches the watch itself; the owner is looked up only
    // in the posted call.
    background_.start([weak, drives = drives_, generation = generation_, &volumes = volumes_, exists = exists_,
                       &main = main_] {
        std::vector<DriveReading> readings;
        readings.reserve(drives.size());
        for (const auto& d : drives)
            readings.push_back(read(d, volumes, exists));
        main.post([weak, generation, readings = std::move(readings)]() mutable {
            if (auto owner = weak.lock(); owner && *owner)
                (*owner)->landed(generation, std::move(readings));
        });
    });
}

void DestinationWatch::landed(quint64 generation, std::vector<DriveReading> readings)
{
    reading_ = false;
    if (generation == generation_) {
        for (const auto& r : readings) {
            auto it = last_.find(r.id);
            // The comparison is with the last reported reading, so slow drift adds up: from
            // 100.000 GB, 100.006 is skipped but 100.012 is reported. The has_value() test must
            // come before the freeGB dereferences, as it ensures that both sides hold a value.
            bool news = it == last_.end() || it->second.present != r.present
                        || it->second.freeGB.has_value() != r.freeGB.has_value()
                        || (r.freeGB && std::abs(*r.freeGB - *it->second.freeGB) >= freeStepGB)
                        // A drive that fills up or gets room back is news however little moved.
                        || (r.freeGB && (*r.freeGB == 0) != (*it->second.freeGB == 0));
            if (!news)
                continue;
            last_[r.id] = r;
            if (changed_)
                changed_(r);
        }
    } else {
        again_ = true; // the lanes changed while this one read: read the new set
    }
    if (again_)
        readNow();
}

std::optional<DriveReading> DestinationWatch::last(const QUuid& id) const
{
    if (auto it = last_.find(id); it != last_.end())
        return it->second;
    return std::nullopt;
}

bool driveRead(SeatedLanes& copies, const DriveReading& reading)
{
    bool changed = false;
    for (auto& drive : copies) {
        if (!drive || drive->id != reading.id)
            continue;
        if (!reading.present) {
            // Missing is final here: a later reading that finds the drive present doesn't clear
            // the verdict.
            if (drive->verdict != DriveVerdict::missing()) {
                drive.edit([](DestinationDrive& gone) { gone.verdict = DriveVerdict::missing(); });
                changed = true;
            }
        } else if (reading.freeGB && drive->freeGB != *reading.freeGB && drive->verdict != DriveVerdict::missing()) {
            // A drive known to be gone keeps no room: what lies under its
            // empty mount folder is another disk.
            drive.edit([&](DestinationDrive& seated) { seated.freeGB = *reading.freeGB; });
            changed = true;
        }
    }
    return changed;
}

} // namespace tolvane::app::lanes
