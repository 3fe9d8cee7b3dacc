#pragma once
// Long work on a picture (reading and decoding a file, encoding and writing
// one, converting for the clipboard) says how far it has got, so that the
// window can show a busy cursor and a progress dialog, and stops when the user
// cancels. The work gets a WorkProgress to report to; the window reads it and
// cancels through it from its own thread while the work runs on a worker
// thread. Work given no WorkProgress (a null pointer) reports to nobody and
// is never cancelled.
#include <atomic>
#include <cstdint>
#include <exception>

// Thrown by a report once the work was cancelled. Not an Error: cancelling is
// no failure, and no message is shown for it.
class WorkCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

class WorkProgress {
public:
    WorkProgress() = default;
    virtual ~WorkProgress() = default;
    WorkProgress(const WorkProgress&) = delete;
    WorkProgress& operator=(const WorkProgress&) = delete;

    // Any thread: the share of the whole work done so far, from 0 to 1, and
    // whether the work was asked to stop.
    double share() const { return share_.load(std::memory_order_relaxed); }
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    // Any thread: asks the work to stop at its next report.
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }

    // The work's thread: `done` of `total` units of the current step are
    // done. False once the work is to stop; never throws (for libjpeg's
    // callbacks).
    bool continues(std::uint64_t done, std::uint64_t total) noexcept;

protected:
    // Called on the work's thread with the share of each report, before the
    // cancel is looked at (tests record reports and cancel at one).
    virtual void reported(double) {}

private:
    friend class ProgressStep;
    std::atomic<double> share_{0.0};
    std::atomic<bool> cancelled_{false};
    // The share of the whole work that the current step covers (the work's
    // thread only).
    double stepBase_ = 0.0;
    double stepSpan_ = 1.0;
};

// One step of a longer piece of work: while it lives, reports count as the
// share [from, to) of the step around it (at first the whole work), so that
// reading a file and then decoding it make one steady progress.
class ProgressStep {
public:
    ProgressStep(WorkProgress* progress, double from, double to);
    ~ProgressStep();
    ProgressStep(const ProgressStep&) = delete;
    ProgressStep& operator=(const ProgressStep&) = delete;

private:
    WorkProgress* progress_;
    double previousBase_ = 0.0, previousSpan_ = 1.0;
};

// Reports that `done` of `total` units of the current step are done; throws
// WorkCancelled once the work is to stop. Does nothing without a progress.
void reportProgress(WorkProgress* progress, std::uint64_t done, std::uint64_t total);

// The same for code that must not throw: false means stop.
inline bool progressContinues(WorkProgress* progress, std::uint64_t done, std::uint64_t total) noexcept {
    return !progress || progress->continues(done, total);
}
