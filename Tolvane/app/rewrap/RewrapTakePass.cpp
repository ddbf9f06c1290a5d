/*
 * Shares the takes of a pass between short-lived threads and one result loop. The calling thread
 * prepares each take and starts its thread. That thread rewraps the take and pushes one verdict
 * into a shared queue. The loop pops the verdicts in order of arrival, books and journals them,
 * and is the only writer of the book, which therefore needs no lock. Knob moves are posted to the
 * main queue from both sides, through a progress box they share.
 */
#include "app/rewrap/RewrapTakePass.h"

#include "app/base/Ports.h"
#include "app/rewrap/RewrapProgressBox.h"
#include "app/base/RunPorts.h"

#include "foundation/PathText.h"

#include <QFile>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace tolvane::app {

namespace {

// Verdicts handed from the take threads to the result loop.
struct VerdictQueue {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<TakeVerdict> verdicts;

    void push(TakeVerdict v)
    {
        {
            std::lock_guard guard(lock);
            verdicts.push_back(std::move(v));
        }
        arrived.notify_one();
    }
    TakeVerdict pop()
    {
        std::unique_lock guard(lock);
        // The predicate is tested before sleeping and after each wake, so a verdict pushed before
        // the wait began is found and a spurious wake-up takes nothing from an empty deque.
        arrived.wait(guard, [this] { return !verdicts.empty(); });
        TakeVerdict v = std::move(verdicts.front());
        verdicts.pop_front();
        return v;
    }
};

} // namespace

bool RewrapTakePass::halted() const
{
    return (ports_.cancelled && ports_.cancelled()) || (ports_.engineStopped && ports_.engineStopped());
}

RewrapPassBook RewrapTakePass::run(const RewrapPassPlan& plan)
{
    RewrapPassBook book;
    const int total = int(plan.takes.size());
    if (total == 0)
        return book;

    // One weight per take, in the order of plan.takes, because the box is addressed by take index.
    // A part the plan doesn't know adds 0 bytes, but its take keeps its slot.
    std::vector<qint64> bytes;
    for (const LogicalClip& take : plan.takes) {
        qint64 sum = 0;
        for (const QString& part : take.parts) {
            if (const auto p = plan.plannedFor(part))
                sum += p->sizeBytes;
        }
        bytes.push_back(sum);
    }
    auto box = std::make_shared<RewrapProgressBox>(std::move(bytes), ports_.clock);
    auto queue = std::make_shared<VerdictQueue>();
    std::vector<std::thread> children;
    const double knobBase = plan.knobBase;

    // Copied because the closures posted below may still be waiting in the main queue after run()
    // has returned.
    const auto stoppedNow = ports_.engineStopped;
    MainQueue& main = ports_.main;
    const auto tick = ports_.tick;
    auto start = [&](int idx) {
        TakeInputs in = prepareTake(plan, idx);
        auto progress = [box, idx, knobBase, &main, tick, stoppedNow](double fraction) {
            if (const std::optional<double> agg = box->update(idx, fraction)) {
                const double at = RewrapProgressBox::knobPosition(knobBase, *agg);
                main.post([tick, stoppedNow, at] {
                    // The stop is asked when the closure runs, not when it is posted, so a move
                    // queued just before a STOP no longer turns the knob.
                    if (!(stoppedNow && stoppedNow()) && tick)
                        tick(at);
                });
            }
        };
        children.emplace_back([rewrap = ports_.rewrap, in = std::move(in), progress, queue]() {
            TakeVerdict v = TakeVerdict::failed(in.idx, RewrapWords::notStaged);
            try {
                if (rewrap)
                    v = rewrap(in, progress);
            } catch (...) {
                // A take that breaks is a failed take, never a lost pass.
                v = TakeVerdict::failed(in.idx, QStringLiteral("the rewrap ended unexpectedly"));
            }
            // The result loop indexes plan.takes and the book with this number, so it is set here
            // whatever the rewrap returned.
            v.idx = in.idx;
            queue->push(std::move(v));
        });
    };

    // A pass stopped before its first take (STOP while its originals were
    // staged) starts none: a take never begun is not a take that failed.
    int next = 0;
    // With 5 takes and a width of 2, takes 0 and 1 start here; a width of 0 still starts one.
    for (; next < std::min(total, std::max(ports_.width, 1)) && !halted(); ++next)
        start(next);

    int handled = 0;
    // `next` counts the started takes, and each owes one verdict. With 3 takes and a width of 2,
    // the first pop raises next to 3 and the loop ends after three verdicts; if halted by then,
    // next stays 2 and it ends after two.
    while (handled < next) {
        const TakeVerdict v = queue->pop();
        ++handled;
        // Started before this verdict is landed, since landing blocks the loop and the freed slot
        // would stand idle meanwhile.
        if (next < total && !halted())
            start(next++);

        const LogicalClip& take = plan.takes[size_t(v.idx)];
        if (take.isSpanned()) {
            // The staged originals have served, whatever the verdict.
            for (const QString& part : take.parts) {
                if (const auto copy = plan.stagedCopies.find(RewrapPaths::resolved(part)); copy != plan.stagedCopies.end())
                    QFile::remove(copy->second);
            }
        }
        // A movie whose name a drive holds with other bytes goes nowhere:
        // its take delivers its original instead.
        const std::optional<QString> held = v.output && ports_.nameHeld ? ports_.nameHeld(v) : std::nullopt;
        if (!v.output || held) {
            book.failed.push_back(v.idx);
            ports_.journal.line(RewrapWords::failedLine(take.name, held ? *held : v.cause));
        } else {
            book.outputs[v.idx] = *v.output;
            book.checks[v.idx] = v.check;
            book.outputHashes[v.idx] = v.outputHash;
            ports_.journal.line(RewrapWords::checkedLine(take.name, PathText::lastComponent(*v.output), v.check,
                                                         !take.isSpanned()));
            // The output is booked before this point, so a movie that is not landed still reaches
            // the rewritten job.
            if (!halted() && ports_.land) {
                if (const std::optional<Landing> landed = ports_.land(v)) {
                    book.landed[v.idx] = landed->clean;
                    book.landedOn[v.idx] = landed->verifiedOn;
                }
            }
        }

        const double agg = box->finish(v.idx);
        const qint64 done = qint64(book.outputs.size() + book.failed.size());
        const double at = RewrapProgressBox::knobPosition(knobBase, agg);
        main.post([setWord = ports_.setPhaseWord, tick, stoppedNow, done, total, at] {
            if (stoppedNow && stoppedNow())
                return;
            if (setWord)
                setWord(RewrapWords::rewrappingWord(done, total));
            if (tick)
                tick(at);
        });
    }
    // Every thread has already pushed its verdict, so this waits only for their last instructions.
    // A std::thread destroyed while still joinable would end the program.
    for (std::thread& child : children)
        child.join();
    return book;
}

} // namespace tolvane::app
