#include "imaging/WorkProgress.h"

#include <algorithm>

namespace {

// The current thread's listener and the share of the whole work that the
// current step covers.
thread_local ProgressListener* listener = nullptr;
thread_local double stepBase = 0.0;
thread_local double stepSpan = 1.0;

}  // namespace

ProgressListenerScope::ProgressListenerScope(ProgressListener& l) : previous_(listener) { listener = &l; }

ProgressListenerScope::~ProgressListenerScope() { listener = previous_; }

ProgressStep::ProgressStep(double from, double to) : previousBase_(stepBase), previousSpan_(stepSpan) {
    stepBase = previousBase_ + from * previousSpan_;
    stepSpan = (to - from) * previousSpan_;
}

ProgressStep::~ProgressStep() {
    stepBase = previousBase_;
    stepSpan = previousSpan_;
}

bool ProgressContinues(std::uint64_t done, std::uint64_t total) noexcept {
    if (!listener) return true;
    const double share = total == 0 ? 1.0 : static_cast<double>(std::min(done, total)) / static_cast<double>(total);
    try {
        return listener->Progressed(stepBase + share * stepSpan);
    } catch (...) {
        return false;  // a listener that fails cannot show the work any more: stop it
    }
}

void ReportProgress(std::uint64_t done, std::uint64_t total) {
    if (!ProgressContinues(done, total)) throw WorkCancelled();
}
