#pragma once
#include <functional>
#include <utility>
#include <vector>

namespace tolvane::app {

// One observed field of a model. set() stores an equal value silently and
// tells the observers once about a different one; mutate() changes the value
// in place and always tells them; assign() stores and always tells them.
// version() moves on with every change, before the observers hear of it, so a
// reader that keeps a figure made from the value can tell it is still true.
// A field is never copied nor assigned: a copy would start without the
// observers, and an assignment would drop them without a word, so a value
// changes through the writers above alone.
template <class T>
class Observed {
public:
    Observed() = default;
    explicit Observed(T value) : value_(std::move(value)) {}
    Observed(const Observed&) = delete;
    Observed& operator=(const Observed&) = delete;

    const T& get() const { return value_; }
    unsigned long long version() const { return version_; }
    operator const T&() const { return value_; }

    void set(T value)
    {
        if (value == value_)
            return;
        ++version_;
        value_ = std::move(value);
        notify();
    }
    void assign(T value)
    {
        ++version_;
        value_ = std::move(value);
        notify();
    }
    template <class F>
    void mutate(F&& change)
    {
        ++version_;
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
    unsigned long long version_ = 0;
    std::vector<std::function<void()>> observers_;
};

} // namespace tolvane::app
