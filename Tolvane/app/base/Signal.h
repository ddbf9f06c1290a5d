#pragma once
#include <functional>
#include <utility>
#include <vector>

namespace tolvane::app {

// A named event of a model: any number of listeners, heard in the order they
// connected. A listener connected while the event is told hears the next one,
// not this one. (Told with tell(): Qt keeps "emit" as a word of its own.)
// Deck thread only.
template <class... Args>
class Signal {
public:
    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    void connect(std::function<void(Args...)> listener) { listeners_.push_back(std::move(listener)); }
    void tell(Args... args) const
    {
        // A listener may connect another; the ones told are those connected now.
        const auto listeners = listeners_;
        for (const auto& listener : listeners)
            listener(args...);
    }
    bool heard() const { return !listeners_.empty(); }

private:
    std::vector<std::function<void(Args...)>> listeners_;
};

} // namespace tolvane::app
