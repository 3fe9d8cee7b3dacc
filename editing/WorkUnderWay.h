#pragma once
// Whether long work is under way: the window's thread then waits for a worker
// thread in an event loop of its own, and whatever that loop runs (paints,
// timers) may read the editing model but must not change it, since the work
// may share its pictures. The code that runs the work holds one of these for
// as long as it waits; the model checks it in debug builds. Used on the
// window's thread only.
class WorkUnderWay {
public:
    WorkUnderWay() { ++depth_; }
    ~WorkUnderWay() { --depth_; }
    WorkUnderWay(const WorkUnderWay&) = delete;
    WorkUnderWay& operator=(const WorkUnderWay&) = delete;

    static bool now() { return depth_ > 0; }

private:
    static inline int depth_ = 0;
};
