#pragma once
// A WorkProgress that records every report, its share and the thread it came
// from, and asks the work to stop at a given report.
#include "imaging/WorkProgress.h"

#include <thread>
#include <vector>

class ProgressRecorder : public WorkProgress {
public:
    // Asks to stop at report number `stopAt` (the first is 1); never at -1.
    explicit ProgressRecorder(int stopAt = -1) : stopAt_(stopAt) {}

    std::vector<double> shares;
    std::vector<std::thread::id> threads;
    int reports() const { return static_cast<int>(shares.size()); }

protected:
    void reported(double share) override {
        shares.push_back(share);
        threads.push_back(std::this_thread::get_id());
        if (reports() == stopAt_) cancel();
    }

private:
    int stopAt_;
};
