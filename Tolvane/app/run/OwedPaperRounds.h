#pragma once

#include "foundation/SerialQueue.h"
#include "proofs/OwedPaperFiling.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace tolvane::app {

// Files the papers finished runs still owe to their drives, away from the
// deck: one round when the deck first shows, and one after every mount, on
// a thread of the rounds' own so that a slow or hung drive never holds the
// window. Rounds run one at a time; a mount while a round is waiting to
// start asks for nothing more, a mount while one runs asks for one more.
// Before its first round it reads what an earlier launch left owed, so that
// what it tells comes before anything that round files.
class OwedPaperRounds {
public:
    using StillOwed = std::vector<OwedPaperFiling::StillOwed>;
    // still: told, on the rounds' thread, of the records still owed as the
    // rounds begin.
    explicit OwedPaperRounds(OwedPaperFiling& filing, std::function<void(StillOwed)> still = {});
    ~OwedPaperRounds();
    OwedPaperRounds(const OwedPaperRounds&) = delete;
    OwedPaperRounds& operator=(const OwedPaperRounds&) = delete;

    // The first round; later calls do nothing.
    void start();
    // A volume was mounted: a drive that was owed papers may be back.
    void volumeMounted();
    // Waits for the rounds asked for so far.
    void drain();
    bool started() const { return started_; }

private:
    void ask();
    OwedPaperFiling& filing_;
    std::function<void(StillOwed)> still_;
    std::shared_ptr<std::atomic<bool>> waiting_ = std::make_shared<std::atomic<bool>>(false);
    bool started_ = false;
    SerialQueue queue_{QStringLiteral("tolv-owed")};
};

} // namespace tolvane::app
