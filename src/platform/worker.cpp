#include "platform/worker.h"

#include <cerrno>

#include "platform/console.h"

namespace {

bool gHooked = false;

// No task may still be running while the exit functions after this one
// remove unfinished output or the process's objects are destroyed.
void shutdownAtExit() {
    gHooked = false;
    const int saved = errno; // the failed call's, for whoever reports it
    for (int i = 0; i < kSideWorkers; ++i) sideWorker(i).shutdown();
    errno = saved;
}

} // namespace

Worker& sideWorker(int index) {
    static Worker workers[kSideWorkers];
    return workers[index];
}

Worker::~Worker() { shutdown(); }

bool Worker::open() {
    if (!startLoop()) return false;
    if (!gHooked) {
        conAtExit(shutdownAtExit);
        gHooked = true;
    }
    return true;
}

void Worker::post(Task task, void* context) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return task_ == nullptr; });
    if (!running_) {
        // Joined under the poster (an exit that unwinds): it runs here.
        lock.unlock();
        task(context);
        return;
    }
    task_ = task;
    context_ = context;
    wake_.notify_one();
}

void Worker::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return task_ == nullptr; });
}

void Worker::shutdown() { endLoop(); }

void Worker::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return task_ != nullptr || stopping_; });
        if (task_ == nullptr) return; // stopping, and nothing left to run
        const Task task = task_;
        void* const context = context_;
        lock.unlock();
        task(context);
        lock.lock();
        task_ = nullptr;
        done_.notify_all();
    }
}
