#include "platform/asyncwrite.h"

#include <cerrno>

#include "platform/console.h"
#include "platform/largemem.h"

namespace {

bool gHooked = false;

// The console's fatal end and the normal end both come here before the
// process goes: no thread may be left writing while the exit functions
// after this one remove unfinished output, nor be running when the
// process's objects are destroyed.
void shutdownAtExit() {
    gHooked = false;
    const int saved = errno; // the failed call's, for whoever reports it
    writeBehind().shutdown();
    errno = saved;
}

} // namespace

WriteBehind& writeBehind() {
    static WriteBehind writer;
    return writer;
}

WriteBehind::~WriteBehind() {
    shutdown();
    for (uint8_t*& b : buffers_) {
        std::free(b);
        b = nullptr;
    }
}

bool WriteBehind::open() {
    if (running_) return true;
    for (int i = 0; i < kBuffers; ++i) {
        if (buffers_[i]) continue;
        buffers_[i] = static_cast<uint8_t*>(allocLarge(kBufferBytes));
        if (!buffers_[i]) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        free_[i] = true;
    }
    if (!startLoop()) return false;
    if (!gHooked) {
        conAtExit(shutdownAtExit);
        gHooked = true;
    }
    return true;
}

int WriteBehind::take() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (failed_) return -1;
        for (int i = 0; i < usable_; ++i)
            if (free_[i]) {
                free_[i] = false;
                return i;
            }
        done_.wait(lock);
    }
}

void WriteBehind::useBuffers(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    usable_ = n < 1 ? 1 : n > kBuffers ? kBuffers : n;
}

void WriteBehind::giveBack(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_[index] = true;
    done_.notify_all();
}

void WriteBehind::submit(int index, uint32_t size, JobFn run, void* context) {
    std::unique_lock<std::mutex> lock(mutex_);
    Job job{run, context, index, buffers_[index], size, 0};
    if (failed_) {
        finished(job, true, false);
        return;
    }
    if (!running_) {
        // The thread was joined under a holder of a buffer (a fatal end
        // that unwinds): its jobs run here, after everything queued before.
        lock.unlock();
        const bool ok = run(job);
        lock.lock();
        finished(job, ok, true);
        return;
    }
    queue_[(head_ + count_) % kBuffers] = job;
    ++count_;
    wake_.notify_one();
}

uint64_t WriteBehind::jobsRun() {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobsRun_;
}

void WriteBehind::finished(const Job& job, bool ok, bool ran) {
    if (ran) ++jobsRun_;
    free_[job.buffer] = true;
    if (!ok && !failed_) {
        failed_ = true;
        failure_ = job;
        // What waits behind a failed job never reaches the output.
        while (count_ > 0) {
            free_[queue_[head_].buffer] = true;
            head_ = (head_ + 1) % kBuffers;
            --count_;
        }
    }
    done_.notify_all();
}

void WriteBehind::settle() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return count_ == 0 && !busy_; });
}

const WriteBehind::Job* WriteBehind::failedJob() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_ ? &failure_ : nullptr;
}

void WriteBehind::clearFailure() {
    std::lock_guard<std::mutex> lock(mutex_);
    failed_ = false;
}

void WriteBehind::shutdown() { endLoop(); }

void WriteBehind::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return count_ > 0 || stopping_; });
        if (count_ == 0) return; // stopping, and nothing left to run
        Job job = queue_[head_];
        head_ = (head_ + 1) % kBuffers;
        --count_;
        bool ok = true;
        const bool run = !failed_;
        if (run) {
            busy_ = true;
            lock.unlock();
            ok = job.run(job);
            lock.lock();
            busy_ = false;
        }
        finished(job, ok, run);
    }
}
