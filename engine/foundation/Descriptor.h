/*
 * Gives a file descriptor exactly one owner: copying is deleted, and a move empties the source
 * through release() before the target takes the number, so it is not closed twice.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace tolvane {

// One open file descriptor, closed when its owner goes; -1 holds none.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    // Lends the number only; the caller must not close it.
    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Gives up ownership without closing; from here the caller must close it.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

} // namespace tolvane
