#pragma once
#include <functional>
#include <utility>
#include <vector>

namespace tolvane::app {

// One observed field of a model. set() stores an equal value silently and
// tells the observers once about a different one; mutate() changes the value
// in place and always tells them; assign() stores and always tells them.
template <class T>
class Observed {
public:
    Observed() = default;
    explicit Observed(T value) : value_(std::move(value)) {}

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    void set(T value)
    {
        if (value == value_)
            return;
        value_ = std::move(value);
        notify();
    }
    void assign(T value)
    {
        value_ = std::move(value);
        notify();
    }
    template <class F>
    void mutate(F&& change)
    {
        change(value_);
        notify();
    }
    void observe(std::function<void()> changed) { observers_.push_back(std::move(changed)); }

private:
    void notify()
    {
        for (const auto& changed : observers_)
            changed();
    }
    T value_{};
    std::vector<std::function<void()>> observers_;
};

} // namespace tolvane::app
