#pragma once
// The real copy engine behind a card reader of a set speed. The engine copies
// and verifies as fast as this machine does; the deck hears each of its steps
// only when the test hands it over, and the deck's clock has moved on by then
// by what reading those bytes off the card (or back off the drives) takes at
// the set speeds. So a run lasts on the deck's clock what it would on set,
// however quickly this machine copies.
#include "Fakes.h"
#include "copy/CopyEngine.h"

#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace tolvane::app::testapp {

class PacedCard final : public CopyEngine {
public:
    PacedCard(std::shared_ptr<CopyEngine> engine, double cardMBs, double driveMBs)
        : engine_(std::move(engine)), cardMBs_(cardMBs), driveMBs_(driveMBs)
    {
    }

    EventStream<CopyEvent> run(CopyJob job) override
    {
        bytes_ = 0;
        for (const PlannedFile& file : job.files)
            bytes_ += file.sizeBytes;
        copies_ = std::max<qint64>(1, qint64(job.destinations.size()));
        fraction_ = 0;
        stopped_ = false;
        ++launches_;
        inner_ = engine_->run(std::move(job));
        outer_ = std::make_shared<EventChannel<CopyEvent>>();
        return EventStream<CopyEvent>(outer_);
    }

    // STOP: the deck's clock has not moved since the last step handed over,
    // so nothing more was read off the card; what the engine did meanwhile
    // never reaches the deck.
    void cancel() override
    {
        stopped_ = true;
        engine_->cancel();
        if (outer_)
            outer_->finish();
    }

    // How many runs the deck has launched on it.
    int launches() const { return launches_; }

    // Hands the engine's next step to the deck, first moving the deck's clock
    // on by the time its bytes take at the set speeds. False when there is no
    // step to hand over now.
    bool handOne(fakes::VirtualTime& time)
    {
        if (!outer_ || stopped_)
            return false;
        std::optional<CopyEvent> event = inner_.tryNext();
        if (!event) {
            if (inner_.isDone())
                outer_->finish();
            return false;
        }
        if (const auto* progress = std::get_if<CopyEvents::Progress>(&*event)) {
            const double from = fraction_;
            const double to = std::max(from, progress->fraction);
            fraction_ = to;
            const double read = std::clamp(std::min(to, 0.5) - std::min(from, 0.5), 0.0, 0.5) * 2 * double(bytes_);
            const double readBack =
                std::clamp(std::max(to, 0.5) - std::max(from, 0.5), 0.0, 0.5) * 2 * double(bytes_ * copies_);
            const double seconds = read / (cardMBs_ * 1e6) + readBack / (driveMBs_ * 1e6);
            time.advance(qint64(seconds * 1000));
        }
        outer_->push(std::move(*event));
        return true;
    }
    // The engine has given every step it will give.
    bool engineDone() { return !outer_ || stopped_ || inner_.isDone(); }

private:
    std::shared_ptr<CopyEngine> engine_;
    double cardMBs_;
    double driveMBs_;
    qint64 bytes_ = 0;
    qint64 copies_ = 1;
    double fraction_ = 0;
    bool stopped_ = false;
    int launches_ = 0;
    EventStream<CopyEvent> inner_;
    std::shared_ptr<EventChannel<CopyEvent>> outer_;
};

} // namespace tolvane::app::testapp
