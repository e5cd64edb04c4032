// A side worker: a second thread that runs one task at a time for the
// thread that posts them, so that a decoder can split a fork's work in two.
//
// Contract:
// - kSideWorkers workers per process (sideWorker(i)), each thread started on
//   first use by open() and reused; a process whose thread cannot be started
//   gets false from open() and does the work itself.
// - post() hands over a task while none is pending; wait() returns once it
//   has run. Only the posting thread calls post and wait.
// - The thread runs with every signal blocked, so signals reach the posting
//   thread as before. It is joined at exit (also through the console's fatal
//   end) and when the worker is destroyed, after the task in hand has run.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/loopthread.h"

class Worker : LoopThread {
public:
    using Task = void (*)(void* context);

    Worker() = default;
    ~Worker();

    // Ready to take tasks: the thread running.
    bool open();
    // Runs task(context) on the thread; a task posted earlier is waited for
    // first.
    void post(Task task, void* context);
    // Waits until the task posted last has run (at once when there is none).
    void wait();
    // Waits for the task in hand and joins the thread; open() starts a new one.
    void shutdown();

private:
    void loop() override;

    std::condition_variable done_; // the poster: the task has run
    Task task_ = nullptr;          // pending or running
    void* context_ = nullptr;
};

// The process's side workers.
constexpr int kSideWorkers = 2;
Worker& sideWorker(int index);
