#pragma once
// Long work on a picture (reading and decoding a file, encoding and writing
// one, converting for the clipboard) says how far it has got, so that the
// window can show a busy cursor and a progress dialog, and stops when the user
// cancels. The work reports to the listener set for the current thread;
// without one a report costs a test and nothing more.
#include <cstdint>
#include <exception>

// Thrown by ReportProgress when the listener asks the work to stop. Not an
// Error: cancelling is no failure, and no message is shown for it.
class WorkCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

class ProgressListener {
public:
    virtual ~ProgressListener() = default;
    // `done` is the share of the whole work done so far, from 0 to 1.
    // Returns false to stop the work.
    virtual bool Progressed(double done) = 0;
};

// Sets the current thread's listener for its lifetime; the previous one
// comes back after.
class ProgressListenerScope {
public:
    explicit ProgressListenerScope(ProgressListener& listener);
    ~ProgressListenerScope();
    ProgressListenerScope(const ProgressListenerScope&) = delete;
    ProgressListenerScope& operator=(const ProgressListenerScope&) = delete;

private:
    ProgressListener* previous_;
};

// One step of a longer piece of work: while it lives, reports count as the
// share [from, to) of the step around it (at first the whole work), so that
// reading a file and then decoding it make one steady progress.
class ProgressStep {
public:
    ProgressStep(double from, double to);
    ~ProgressStep();
    ProgressStep(const ProgressStep&) = delete;
    ProgressStep& operator=(const ProgressStep&) = delete;

private:
    double previousBase_, previousSpan_;
};

// Reports that `done` of `total` units of the current step are done; throws
// WorkCancelled when the listener says stop.
void ReportProgress(std::uint64_t done, std::uint64_t total);

// The same for code that must not throw (libjpeg's callbacks): false means
// stop.
bool ProgressContinues(std::uint64_t done, std::uint64_t total) noexcept;
