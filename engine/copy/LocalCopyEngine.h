#pragma once

#include "copy/CopyEngine.h"

#include <QString>

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <atomic>
#include <mutex>
#include <optional>

namespace tolvane {

class FileSystem;
class UserDefaults;

struct CopyEngineOptions {
    // Absent: read "engine.pipelinedVerify" / "engine.concurrentFanout" from
    // the user defaults at each run (absent there too: on).
    std::optional<bool> pipelinedVerify;
    std::optional<bool> concurrentFanout;
    UserDefaults* defaults = nullptr; // none: UserDefaults::standard()

    std::chrono::milliseconds gateTimeout{30000};
    // Pause before the second and the third pass of a file.
    std::array<std::chrono::microseconds, 3> retryPauses{std::chrono::microseconds(0),
                                                         std::chrono::microseconds(500000),
                                                         std::chrono::microseconds(1500000)};
    qint64 pipelineHandoffBytes = 4294967296; // 4 GiB more landed before a copy is read back on its queue
    qint64 progressStep = 33554432;           // 32 MiB between two progress events
    // Flush written copies on a few threads behind the copy instead of
    // waiting for each flush before the next file; a copy is still never
    // read back before its flush has succeeded.
    bool flushBehind = true;

    // A destination whose writes or flushes make no progress for this long
    // is dropped from the run as not responding; the other drives go on.
    std::chrono::milliseconds driveTimeout{60000};
    // Long before that, a destination silent this long lags behind: nothing
    // the other drives need waits for it any more (the card's reads, the
    // copies in flight, the verification). What it missed is copied or
    // verified once it answers again, after the other drives are done. A
    // drive that is only slow answers every block and is never lagging.
    std::chrono::milliseconds driveLag{5000};
    // How long a hard stop waits for a drive in the middle of a call before
    // it leaves the drive, and the temporaries on it for the next run to
    // clear; none: the watch's own.
    std::optional<std::chrono::milliseconds> stopGrace;

    std::shared_ptr<FileSystem> fileSystem; // none: the real one
    // The machine-local folder where live runs name the folders they write,
    // so a run clears only the temporaries of runs that are over; empty:
    // RunClaims::defaultRegistry().
    QString runRegistry;
    // Names the physical disk behind a volume path; none: physicalDiskKey.
    std::function<std::optional<QString>(const QString&)> diskKey;
    // Whether the disk behind a volume path spins (unknown: it does not);
    // none: what the volume's facts report. A spinning disk's copies are not
    // read back while later files are written there: each read between its
    // writes costs it a seek.
    std::function<std::optional<bool>(const QString&)> rotational;
};

// Copies jobs between volumes mounted on this machine. Runs are serialised by
// a gate; each run takes a generation number and a stop request stops every
// run started so far and none started later. Create it with create(): a run
// keeps the engine alive until it ends, and the engine never waits for a run
// (a run stuck on a hung drive is never joined, not even at quit).
class LocalCopyEngine : public CopyEngine, public std::enable_shared_from_this<LocalCopyEngine> {
public:
    static constexpr qint64 blockSize = 8388608;

    static std::shared_ptr<LocalCopyEngine> create(CopyEngineOptions options = {});
    ~LocalCopyEngine() override;

    EventStream<CopyEvent> run(CopyJob job) override;
    // Hard stop of every run started so far.
    void cancel() override;
    // No new work; without Double Check the copies already written are still
    // verified and published.
    void softStop();

    struct CancelState {
        qint64 generation = 0;
        qint64 cancelledThrough = -1;
        qint64 softThrough = -1;
        bool operator==(const CancelState&) const = default;
    };
    CancelState cancelState() const;

    bool pipelinedVerifyEnabled(const CopyJob& job) const;
    bool concurrentFanoutEnabled() const;
    const CopyEngineOptions& options() const { return options_; }
    FileSystem& fileSystem() const { return *fs_; }
    // For threads that may come back from a hung drive after the run is gone.
    std::shared_ptr<FileSystem> sharedFileSystem() const { return fs_; }

private:
    explicit LocalCopyEngine(CopyEngineOptions options);
    void gateAndRun(std::shared_ptr<EventChannel<CopyEvent>> channel, CopyJob job, qint64 generation);
    bool takeGate();
    void releaseGate();

    CopyEngineOptions options_;
    std::shared_ptr<FileSystem> fs_;

    // Written under the lock; read without it, since every thread of a run
    // asks for it before each step.
    mutable std::mutex cancelLock_;
    std::atomic<qint64> generation_{0};
    std::atomic<qint64> cancelledThrough_{-1};
    std::atomic<qint64> softThrough_{-1};

    std::mutex gateLock_;
    std::condition_variable gateWake_;
    bool gateHeld_ = false;
};

} // namespace tolvane
