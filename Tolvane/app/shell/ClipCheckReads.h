#pragma once
#include "app/shell/CopyActivity.h"
#include "clipcheck/ScreeningSchedule.h"
#include "proofs/ScanwiseActivity.h"

#include <functional>
#include <optional>
#include <vector>

namespace tolvane::app {

// The clip-check reads of this process as the copy activity asks about them:
// the one clip-check activity holds the reads, the drives they read and the
// read on show, and it takes the copy's answer (wait or run). The decoders
// pause on its waiting flag.
class ClipCheckReads final : public SideReaderHost {
public:
    explicit ClipCheckReads(ScanwiseActivity& activity) : a_(activity) {}
    ~ClipCheckReads() override { a_.updateSideReader = nullptr; }
    ClipCheckReads(const ClipCheckReads&) = delete;
    ClipCheckReads& operator=(const ClipCheckReads&) = delete;
    // The activity tells of every read that starts or ends; the copy
    // activity weighs the reads again then. Empty: no one hears any more.
    void followReads(std::function<void()> changed) override { a_.updateSideReader = std::move(changed); }
    std::vector<SideRead> liveReads() const override
    {
        std::vector<SideRead> out;
        for (const auto& [id, read] : a_.liveReads())
            out.push_back({read.volume.value_or(QString()), drive(read.drive), read.name});
        return out;
    }
    std::optional<SideRead> readOnShow() const override
    {
        if (!a_.readVolume() && a_.readName().isEmpty())
            return std::nullopt;
        return SideRead{a_.readVolume().value_or(QString()), drive(a_.readDrive()), a_.readName()};
    }
    int count() const override { return int(a_.count()); }
    bool waiting() const override { return a_.waiting(); }
    bool decisionLogged() const override { return a_.decisionLogged; }
    void setDecisionLogged(bool logged) override { a_.decisionLogged = logged; }
    bool deep() const override { return a_.isDeep(); }
    void applyWaiting(bool wait) override { a_.updateWaiting(wait); }
    // The decoders of every check pause on the one process-wide gate.
    void setHeld(bool held) override
    {
        held_ = held;
        ScreeningGate::setHeld(held);
    }
    bool held() const { return held_; }

private:
    static std::optional<ReadDrive> drive(const std::optional<tolvane::ReadDrive>& d)
    {
        if (!d)
            return std::nullopt;
        return ReadDrive{d->solid, d->mbs};
    }
    ScanwiseActivity& a_;
    bool held_ = false;
};

} // namespace tolvane::app
