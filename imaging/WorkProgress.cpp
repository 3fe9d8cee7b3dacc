/*
 * Maps each report to a share of the whole work through the current step's base and span.
 * ProgressStep narrows these while it lives and restores them when destroyed, so steps must end in
 * the reverse order they began.
 */
#include "imaging/WorkProgress.h"

#include <algorithm>

bool WorkProgress::continues(std::uint64_t done, std::uint64_t total) noexcept {
    // Done is clamped to total, and a total of 0 counts as finished.
    const double share = total == 0 ? 1.0 : static_cast<double>(std::min(done, total)) / static_cast<double>(total);
    const double whole = stepBase_ + share * stepSpan_;
    share_.store(whole, std::memory_order_relaxed);
    reported(whole);
    return !cancelled();
}

ProgressStep::ProgressStep(WorkProgress* progress, double from, double to) : progress_(progress) {
    if (!progress_) return;
    previousBase_ = progress_->stepBase_;
    previousSpan_ = progress_->stepSpan_;
    // Example: inside a step [0, 0.5), a nested step [0.5, 1) gets base 0.25 and span 0.25, so a
    // report of 2 of 4 gives 0.375.
    progress_->stepBase_ = previousBase_ + from * previousSpan_;
    progress_->stepSpan_ = (to - from) * previousSpan_;
}

ProgressStep::~ProgressStep() {
    if (!progress_) return;
    progress_->stepBase_ = previousBase_;
    progress_->stepSpan_ = previousSpan_;
}

void reportProgress(WorkProgress* progress, std::uint64_t done, std::uint64_t total) {
    if (!progressContinues(progress, done, total)) throw WorkCancelled();
}
