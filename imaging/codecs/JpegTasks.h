#pragma once
// Runs a decode's independent tasks on the calling thread and helpers from
// the global thread pool. The calling thread takes tasks too, so the work
// goes on when the pool is busy, and it alone reports progress, between its
// own tasks (WorkProgress is reported to from the work's thread).
#include <functional>

// Runs task(0) … task(count − 1), in that order of starting, on the calling
// thread and at most threads − 1 helpers, and returns once every task taken
// has finished. As tasks finish, on whichever thread, the calling thread
// calls report(1), report(2) … report(tasks finished), between tasks of its
// own or while it waits; once report returns false no more tasks start and
// runJpegTasks returns false. What a task throws stops the others from
// starting and is thrown here once the running ones are done.
bool runJpegTasks(int count, int threads, const std::function<void(int)>& task, const std::function<bool(int)>& report);
