#pragma once

#include "copy/FileFlush.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvane {

class FileSystem;

// Flushes written copies behind the copy: a card of small stills would
// otherwise wait for one journal commit per copy before reading the next file.
// Several flushes run at once, so the file system commits them together. Each
// copy's flush outcome is a future its verification waits for: no copy is read
// back, let alone called verified, before its flush has succeeded.
class FlushPool {
public:
    FlushPool(FileSystem& fs, int threads, int maxInFlight);
    ~FlushPool(); // waits for every flush handed in
    FlushPool(const FlushPool&) = delete;
    FlushPool& operator=(const FlushPool&) = delete;

    // Flushes the descriptor (the full-flush rule), drops the copy from the
    // page cache and closes it. Waits while too many flushes are in flight.
    std::shared_future<FileFlush::Outcome> flushAndClose(int fd);
    // Waits until every flush handed in so far is done.
    void drain();

private:
    void loop();

    FileSystem& fs_;
    const int maxInFlight_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable room_;
    std::deque<std::pair<int, std::promise<FileFlush::Outcome>>> tasks_;
    int inFlight_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace tolvane
