/*
 * Keeps undo steps as a stack and tells the observers after each change to it; a removal that
 * matches nothing stays silent.
 */
#include "app/run/DeckUndo.h"

#include <algorithm>

namespace tolvane::app {

void DeckUndo::push(Step step)
{
    steps_.push_back(std::move(step));
    notify();
}

QString DeckUndo::undoName() const { return steps_.empty() ? QString() : steps_.back().name; }

void DeckUndo::undo()
{
    if (steps_.empty())
        return;
    // Taken off the list before it runs, so the step may itself push or remove steps.
    Step step = std::move(steps_.back());
    steps_.pop_back();
    notify();
    if (step.undo)
        step.undo();
}

void DeckUndo::removeAll(const void* target)
{
    const auto before = steps_.size();
    std::erase_if(steps_, [target](const Step& step) { return step.target == target; });
    if (steps_.size() != before)
        notify();
}

void DeckUndo::notify()
{
    for (const auto& changed : observers_)
        changed();
}

} // namespace tolvane::app
