#pragma once
// Wakes a transport's thread from its poll() when it has work or must stop:
// an eventfd of the thread's own (Linux), which it watches beside its
// connection.
#include <unistd.h>

#include <cstdint>

class PollWakeup {
public:
    // Takes the eventfd (made with EFD_NONBLOCK) over.
    explicit PollWakeup(int fd) : fd_(fd) {}
    ~PollWakeup() { ::close(fd_); }
    PollWakeup(const PollWakeup&) = delete;
    PollWakeup& operator=(const PollWakeup&) = delete;

    int fd() const { return fd_; }
    void wake() const {
        const std::uint64_t one = 1;
        // A full counter already means "wake up": nothing to do on failure.
        [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
    }
    void clear() const {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(fd_, &count, sizeof count);
    }

private:
    int fd_;
};
