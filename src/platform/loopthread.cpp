/*
 * Runs a derived object's loop on its own thread; running_ is touched outside mutex_, so startLoop
 * and endLoop must not overlap.
 */
#include "platform/loopthread.h"

#include <csignal>
#include <pthread.h>
#include <system_error>

bool LoopThread::startLoop() {
    if (running_) return true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Clears the request left by an earlier endLoop, which would otherwise end a restarted
        // loop.
        stopping_ = false;
    }
    // The thread inherits the mask in force when it is made.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    bool started = true;
    try {
        thread_ = std::thread([this] { loop(); });
    } catch (const std::system_error&) {
        started = false;
    }
    // Reached after a failed start too, so the caller never keeps every signal blocked.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    running_ = started;
    return started;
}

void LoopThread::endLoop() {
    if (!running_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        wake_.notify_one();
    }
    // The lock is released by now; the loop needs mutex_ to see stopping_.
    thread_.join();
    running_ = false;
}
