#pragma once

#include "copy/FileFlush.h"

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tolvane {

class FileSystem;

// Flushes written copies behind the copy: a card of small stills would
// otherwise wait for one flush per copy before reading the next file. Each
// copy's flush outcome is a future its verification waits for: no copy is
// read back, let alone called verified, before a flush that covered it has
// succeeded.
//
// On drives whose file system can be flushed whole (FileSystem::
// flushesWholeDrive), copies are flushed together: their write-back is
// started a few copies at a time as they are handed in, and the copies of a
// drive gather until there are `batch` of them (or the first has waited
// `gatherFor`, or room is needed); then one drive flush covers every copy
// whose write-back it waited for. A copy counts as flushed only when its own write-back reported no
// error and the drive flush that followed succeeded; a failed drive flush
// fails every copy it was to cover. Elsewhere several copies are flushed at
// once, each with its own flush.
class FlushPool {
public:
    // `maxInFlight`: copies handed in and not yet flushed and closed (each
    // holds its descriptor open until then).
    FlushPool(FileSystem& fs, int threads, int maxInFlight, int batch = 64,
              std::chrono::milliseconds gatherFor = std::chrono::milliseconds(200));
    ~FlushPool(); // waits for every flush handed in
    FlushPool(const FlushPool&) = delete;
    FlushPool& operator=(const FlushPool&) = delete;

    // Flushes the descriptor, drops the copy from the page cache and closes
    // it. Waits while too many flushes are in flight.
    std::shared_future<FileFlush::Outcome> flushAndClose(int fd);
    // Waits until every flush handed in so far is done.
    void drain();

private:
    using Clock = std::chrono::steady_clock;
    struct Copy {
        int fd = -1;
        std::promise<FileFlush::Outcome> promise;
        enum class WriteBack { waiting, starting, settled } writeBack = WriteBack::waiting;
    };
    using CopyPtr = std::shared_ptr<Copy>;
    struct Drive {
        std::vector<CopyPtr> gathering; // waiting for the next drive flush
        std::vector<CopyPtr> unstarted; // their write-back not yet asked for
        Clock::time_point since;        // when the first of them came
    };
    struct Job {
        enum class Kind { single, startWriteBack, batch } kind = Kind::single;
        std::vector<CopyPtr> copies;
    };

    void loop();
    void dispatchLocked(Drive& d);
    void dispatchAllLocked();
    // Dispatches the gatherings that waited long enough; returns when the
    // next one will have.
    std::optional<Clock::time_point> dispatchDueLocked();
    void runSingle(const CopyPtr& copy);
    void runStartWriteBack(const std::vector<CopyPtr>& copies);
    void runBatch(const std::vector<CopyPtr>& copies);
    void settle(const CopyPtr& copy, FileFlush::Outcome out);

    FileSystem& fs_;
    const int maxInFlight_;
    const size_t batch_;
    const std::chrono::milliseconds gatherFor_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable room_;
    std::condition_variable writeBackDone_;
    std::deque<Job> jobs_;
    std::map<quint64, Drive> drives_;
    int inFlight_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace tolvane
