#pragma once
#include <QString>

#include <functional>
#include <vector>

namespace tolvane::app {

// The deck window's undo steps, newest last. Each step has a target that
// finds it again: a run that begins takes away every step of the deck's set-up,
// so nothing of an earlier set-up can be undone into a running deck. A step
// is used up when it is undone; nothing is redone. Deck thread only.
class DeckUndo {
public:
    struct Step {
        QString name; // what Edit ▸ Undo names
        const void* target = nullptr;
        std::function<void()> undo;
    };

    void push(Step step);
    bool canUndo() const { return !steps_.empty(); }
    // The newest step's name; empty when there is none.
    QString undoName() const;
    // Takes the newest step off and runs it.
    void undo();
    void removeAll(const void* target);
    qsizetype count() const { return qsizetype(steps_.size()); }

    void observe(std::function<void()> changed) { observers_.push_back(std::move(changed)); }

private:
    void notify();
    std::vector<Step> steps_;
    std::vector<std::function<void()>> observers_;
};

} // namespace tolvane::app
