#pragma once

#include <QUuid>

#include <atomic>
#include <memory>
#include <optional>

namespace tolvane {

// The cancel token shared between the deck and one background walk or
// measurement. The deck sets it; the worker only asks it. A cancelled flag is
// never reused: every walk makes its own.
class ScanFlag {
public:
    explicit ScanFlag(std::optional<QUuid> driveID = std::nullopt) : driveID_(driveID) {}

    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool byHand() const { return byHand_.load(std::memory_order_acquire); }
    void markByHand() { byHand_.store(true, std::memory_order_release); }
    const std::optional<QUuid>& driveID() const { return driveID_; }

    static std::shared_ptr<ScanFlag> make(std::optional<QUuid> driveID = std::nullopt)
    {
        return std::make_shared<ScanFlag>(driveID);
    }

private:
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> byHand_{false};
    std::optional<QUuid> driveID_;
};

using ScanFlagPtr = std::shared_ptr<ScanFlag>;

} // namespace tolvane
