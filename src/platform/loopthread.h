// A thread that runs one object's loop: started with every signal blocked,
// so that Ctrl-C and the termination signals keep reaching the thread that
// handled them before there were two; ended by a request the loop watches
// for (stopping_, set under mutex_, with wake_ told).
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class LoopThread {
public:
    LoopThread() = default;
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

protected:
    ~LoopThread() = default;
    // Starts loop() on the thread; false when no thread can be had.
    bool startLoop();
    // Asks the loop to end and joins the thread (nothing when none runs);
    // the loop finishes what it has in hand first.
    void endLoop();
    virtual void loop() = 0;

    std::mutex mutex_;
    std::condition_variable wake_; // the thread: work or the end
    bool running_ = false;
    bool stopping_ = false;

private:
    std::thread thread_;
};
