#pragma once
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

namespace tolvane::ui {

// Work asked for in bursts (a run's file results, the knob's ticks), done at
// most twice per turn of the event loop: the first ask of a turn at once, so
// a lone change shows as before, and every later ask of that turn folded into
// one more run at the next turn. Work that reads every file of a card, asked
// once per file, would otherwise cost a card of n files n times n.
class TurnFold {
public:
    TurnFold(QObject* owner, std::function<void()> work) : owner_(owner), work_(std::move(work)) {}

    void ask()
    {
        if (state_->inTurn) {
            state_->owed = true;
            return;
        }
        state_->inTurn = true;
        work_();
        // The turn ends when the queue reaches this; what came since runs now.
        QTimer::singleShot(0, owner_, [this, state = std::weak_ptr<State>(state_)] {
            const auto alive = state.lock();
            if (!alive)
                return;
            alive->inTurn = false;
            if (std::exchange(alive->owed, false))
                ask();
        });
    }

private:
    struct State {
        bool inTurn = false;
        bool owed = false;
    };
    QObject* owner_;
    std::function<void()> work_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace tolvane::ui
