#pragma once

#include "copy/BlockDeviceOpener.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace tolvane::linuxdesk {

// The desktop's disk service (udisks2) opens a block device for the user at
// the console: Block.OpenDevice("r") answers a descriptor of it, where the
// device node itself would refuse. The engine asks for one when it empties
// the device cache behind a drive served by a driver program, so its
// read-back reaches the device.
//
// The device's object is found through the service's ResolveDevice, or, on
// an older service, by its Device property (or device number) in the
// object listing. Descriptors (and refusals) are kept a few seconds per
// device, so a run's read-backs do not each cost a round trip to the
// service, and closed once idle, so nothing holds a removable drive open.
// Never asks the user for a password mid-run: a refusal leaves the copies
// marked as read through the drive's software.
class UDisksBlockOpener final : public BlockDeviceOpener {
public:
    using Clock = std::chrono::steady_clock;
    struct Options {
        enum class Bus { system, session };
        Bus bus = Bus::system; // tests point it at a private session bus
        std::chrono::milliseconds keep{3000};
        std::chrono::milliseconds callTimeout{10000};
        // A clock of the test's own, which then calls closeIdle itself (with
        // closesIdleItself off); none: the steady clock.
        std::function<Clock::time_point()> now;
        bool closesIdleItself = true; // a thread of its own closes what went idle
    };

    UDisksBlockOpener();
    explicit UDisksBlockOpener(Options options);
    ~UDisksBlockOpener() override;
    UDisksBlockOpener(const UDisksBlockOpener&) = delete;
    UDisksBlockOpener& operator=(const UDisksBlockOpener&) = delete;

    int open(const QString& device) override;

    // Closes every kept descriptor (and forgets every refusal) unused for
    // `keep`; the opener's own thread calls it when one is due.
    void closeIdle();
    // Descriptors held open now.
    int keptOpen() const;

private:
    struct Kept {
        int fd = -1; // or the negated errno of a refusal
        Clock::time_point lastUsed;
    };
    Clock::time_point now() const;
    int fromService(const QString& device);
    void watchIdle();

    Options options_;
    QString connectionName_;
    mutable std::mutex lock_;
    std::map<QString, Kept> kept_;
    std::condition_variable wake_;
    bool leaving_ = false;
    std::thread janitor_;
};

} // namespace tolvane::linuxdesk
