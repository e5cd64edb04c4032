// Write-behind: a second thread that runs output jobs in the order they were
// handed to it, so that the thread producing the bytes goes on while the
// kernel takes the previous ones.
//
// Contract:
// - One writer per process (writeBehind()), its thread started on first use
//   by open() and reused. A process whose thread cannot be started (or whose
//   buffers cannot be had) gets false from open() and writes itself.
// - kBuffers buffers of kBufferBytes each. The producer takes a free one
//   (take), fills it and submits it with a job function; the writer calls
//   the function on its thread with the buffer and gives the buffer back to
//   the free ones. take hands out the first kCommonBuffers unless the
//   producer allows more (useBuffers), and blocks only while every buffer it
//   may hand out is queued or held.
// - A job function that returns false stops the writer: the jobs queued
//   behind it are dropped unrun (their buffers freed), later submissions
//   are dropped as they come, and take() answers -1, until the producer has
//   read the failure (failedJob) and called clearFailure.
// - settle() waits until nothing is queued or running. The thread runs with
//   every signal blocked, so signals reach the producing thread as before.
// - The thread is joined by shutdown(): at exit (also an exit through the
//   console's fatal end, which runs its exit functions) and when the writer
//   object is destroyed; a queue still holding jobs then is run out first.
//   The next open() starts a fresh thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/loopthread.h"

class WriteBehind : LoopThread {
public:
    // One held by the producer, one by a side thread decoding ahead for it
    // (the run-length method), two written or waiting: with three, the
    // producer waited for the writer between segments. A producer with two
    // side threads may use a fifth (useBuffers); the others leave it
    // untouched, as fresh memory costs its first touch.
    static constexpr int kCommonBuffers = 4;
    static constexpr int kBuffers = 5;
    static constexpr size_t kBufferBytes = size_t{2} << 20;

    struct Job;
    // Runs one job on the writer thread; false stops the writer.
    using JobFn = bool (*)(Job& job);
    struct Job {
        JobFn run = nullptr;
        void* context = nullptr; // the producer's, for run
        int buffer = -1;
        uint8_t* data = nullptr;
        uint32_t size = 0;
        // Set by run: the bytes it wrote.
        uint64_t written = 0;
    };

    WriteBehind() = default;
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Ready to take jobs: the thread running, the buffers allocated.
    bool open();
    // A free buffer's index (waits for one), or -1 while a failure is unread.
    int take();
    // take() hands out the first n buffers only (kCommonBuffers until told
    // otherwise); those beyond still come back as their jobs end.
    void useBuffers(int n);
    uint8_t* buffer(int index) const { return buffers_[index]; }
    // Gives back a taken buffer that carries no job.
    void giveBack(int index);
    // Queues the first `size` bytes of taken buffer `index` for run(job).
    void submit(int index, uint32_t size, JobFn run, void* context);
    // Waits until no job is queued or running.
    void settle();
    // The job that returned false (its fields as run left them), or null.
    const Job* failedJob();
    void clearFailure();
    // Runs out the queue and joins the thread; open() starts a new one.
    void shutdown();
    // How many jobs have been run (on the thread or, after a shutdown, by
    // submit), for tests that must know the path was taken.
    uint64_t jobsRun();

private:
    void loop() override;
    // Frees a run (or dropped) job's buffer; a failure stops the writer.
    // Called with mutex_ held.
    void finished(const Job& job, bool ok, bool ran);

    std::condition_variable done_; // the producer: a buffer free, or idle
    bool busy_ = false;            // a job is being run
    uint8_t* buffers_[kBuffers] = {};
    bool free_[kBuffers] = {};
    int usable_ = kCommonBuffers;
    // The queue, in submission order: a ring of at most kBuffers jobs.
    Job queue_[kBuffers];
    int head_ = 0;
    int count_ = 0;
    bool failed_ = false;
    uint64_t jobsRun_ = 0;
    Job failure_;
};

// The process's writer.
WriteBehind& writeBehind();
