#include "imaging/codecs/JpegTasks.h"

#include <QThreadPool>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace {

// What helpers share with the run; a helper that starts after the run has
// returned finds it closed and does nothing.
struct Run {
    std::mutex mutex;
    std::condition_variable finished;
    const std::function<void(int)>* task = nullptr;  // null once closed
    int count = 0;
    int next = 0;
    int running = 0;
    int done = 0;
    bool stop = false;
    std::exception_ptr failure;

    // Takes the next task, or -1 when there is none to take.
    int take(std::unique_lock<std::mutex>&) {
        if (!task || stop || next >= count) return -1;
        ++running;
        return next++;
    }
    // Runs task i with the lock released.
    void run(std::unique_lock<std::mutex>& lock, int i) {
        const std::function<void(int)>& work = *task;
        lock.unlock();
        std::exception_ptr thrown;
        try {
            work(i);
        } catch (...) {
            thrown = std::current_exception();
        }
        lock.lock();
        if (thrown) {
            stop = true;
            if (!failure) failure = thrown;
        }
        --running;
        ++done;
        finished.notify_all();
    }
};

void help(const std::shared_ptr<Run>& run) {
    std::unique_lock<std::mutex> lock(run->mutex);
    for (int i; (i = run->take(lock)) >= 0;) run->run(lock, i);
}

}  // namespace

bool runJpegTasks(int count, int threads, const std::function<void(int)>& task,
                  const std::function<bool(int)>& report) {
    auto run = std::make_shared<Run>();
    run->task = &task;
    run->count = count;
    for (int h = 0; h < threads - 1 && h < count - 1; ++h) QThreadPool::globalInstance()->start([run] { help(run); });
    std::unique_lock<std::mutex> lock(run->mutex);
    int reported = 0;
    for (;;) {
        const int i = run->take(lock);
        if (i >= 0) {
            run->run(lock, i);
        } else if (run->running > 0 && (reported == run->done || run->stop)) {
            run->finished.wait(lock);  // for a helper to finish one
        }
        // Every task finished, on whichever thread, is reported here.
        while (!run->stop && reported < run->done) {
            ++reported;
            lock.unlock();
            std::exception_ptr thrown;
            bool goOn = false;
            try {
                goOn = report(reported);
            } catch (...) {
                thrown = std::current_exception();
            }
            lock.lock();
            if (!goOn) run->stop = true;
            if (thrown && !run->failure) run->failure = thrown;
        }
        if (i < 0 && run->running == 0) break;
    }
    run->task = nullptr;
    if (run->failure) std::rethrow_exception(run->failure);
    return !run->stop;
}
