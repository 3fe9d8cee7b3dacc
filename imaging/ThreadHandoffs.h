#pragma once
// Work handed between threads through Qt's thread pool and futures, marked
// for ThreadSanitizer. Qt is not built with it, so the locks and atomics with
// which Qt hands a task to a pool thread, and its result back, are invisible
// to it: it would take every such hand-off for a data race. What a thread did
// before handOver(key) happens, for the sanitizer, before what another thread
// does after takeOver(key) with the same key. Qt's own hand-off guarantees
// that order where they are placed: handOver before the work is started and
// takeOver first thing in it (a WorkHandoff does both ends inside the work),
// handOver last thing in the work and takeOver once its future has finished.
// Outside a ThreadSanitizer build they are nothing.

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>

inline void handOver(const void* key) { __tsan_release(const_cast<void*>(key)); }
inline void takeOver(const void* key) { __tsan_acquire(const_cast<void*>(key)); }
#else
inline void handOver(const void*) {}
inline void takeOver(const void*) {}
#endif

// Inside the work: takes over what its starter handed over under `key`, and
// hands over under it when destroyed, the work's last step however it ends.
class WorkHandoff {
public:
    explicit WorkHandoff(const void* key) : key_(key) { takeOver(key_); }
    ~WorkHandoff() { handOver(key_); }
    WorkHandoff(const WorkHandoff&) = delete;
    WorkHandoff& operator=(const WorkHandoff&) = delete;

private:
    const void* key_;
};
