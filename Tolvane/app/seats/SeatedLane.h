#pragma once
#include "foundation/DestinationDrive.h"

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane::app {

class SeatedLanes;

// One copy lane on the deck: the drive seated there, or none, with a count
// of its changes. Reading never moves the count; a drive seated, the lane
// emptied or the drive changed through `edit()` always does, and then the
// lanes' observers hear which lane it was, after the change, so what they
// read is already the new drive.
class SeatedLane {
public:
    SeatedLane(const SeatedLane&) = delete;
    SeatedLane& operator=(const SeatedLane&) = delete;

    SeatedLane& operator=(std::optional<DestinationDrive> drive)
    {
        drive_ = std::move(drive);
        changed();
        return *this;
    }
    SeatedLane& operator=(DestinationDrive drive)
    {
        drive_ = std::move(drive);
        changed();
        return *this;
    }
    SeatedLane& operator=(std::nullopt_t)
    {
        reset();
        return *this;
    }
    void reset()
    {
        drive_.reset();
        changed();
    }

    // Changes the seated drive in place through `change(DestinationDrive&)`;
    // the observers hear once it has returned. An empty lane has no drive to
    // change: nothing is called and nobody hears.
    template <class F>
    void edit(F&& change)
    {
        if (!drive_)
            return;
        std::forward<F>(change)(*drive_);
        changed();
    }

    bool has_value() const { return drive_.has_value(); }
    explicit operator bool() const { return drive_.has_value(); }
    const DestinationDrive* operator->() const { return &*drive_; }
    const DestinationDrive& operator*() const { return *drive_; }
    const std::optional<DestinationDrive>& get() const { return drive_; }
    operator const std::optional<DestinationDrive>&() const { return drive_; }

    // Moves on with every assignment, reset or edit, never backwards.
    unsigned long long version() const { return version_; }

    bool operator==(const std::optional<DestinationDrive>& other) const { return drive_ == other; }

private:
    friend class SeatedLanes;
    using Observers = std::vector<std::function<void(size_t lane)>>;
    SeatedLane(const Observers& observers, size_t lane) : observers_(&observers), lane_(lane) {}

    void changed()
    {
        ++version_;
        for (const auto& heard : *observers_)
            heard(lane_);
    }

    std::optional<DestinationDrive> drive_;
    unsigned long long version_ = 0;
    const Observers* observers_;
    size_t lane_;
};

// The deck's three copy lanes, each told to the same observers when it
// changes. They stay where they are: a lane knows its observers by address.
class SeatedLanes {
public:
    SeatedLanes() : lanes_{SeatedLane(observers_, 0), SeatedLane(observers_, 1), SeatedLane(observers_, 2)} {}
    SeatedLanes(const SeatedLanes&) = delete;
    SeatedLanes& operator=(const SeatedLanes&) = delete;

    SeatedLane& operator[](size_t lane) { return lanes_[lane]; }
    const SeatedLane& operator[](size_t lane) const { return lanes_[lane]; }
    auto begin() { return lanes_.begin(); }
    auto end() { return lanes_.end(); }
    auto begin() const { return lanes_.begin(); }
    auto end() const { return lanes_.end(); }
    static constexpr size_t size() { return 3; }

    // The drives as they stand now, kept apart from the lanes.
    std::array<std::optional<DestinationDrive>, 3> drives() const
    {
        return {lanes_[0].get(), lanes_[1].get(), lanes_[2].get()};
    }
    bool operator==(const std::array<std::optional<DestinationDrive>, 3>& other) const { return drives() == other; }

    // Each lane takes the drive given for it, or is emptied; each is heard
    // as a change of its own.
    SeatedLanes& operator=(const std::array<std::optional<DestinationDrive>, 3>& drives)
    {
        for (size_t lane = 0; lane < size(); ++lane)
            lanes_[lane] = drives[lane];
        return *this;
    }
    // Every lane emptied, each heard as a change of its own.
    void clear()
    {
        for (auto& lane : lanes_)
            lane.reset();
    }

    // Told the lane's number after each change of a lane.
    void observe(std::function<void(size_t lane)> heard) { observers_.push_back(std::move(heard)); }

private:
    SeatedLane::Observers observers_;
    std::array<SeatedLane, 3> lanes_;
};

} // namespace tolvane::app
