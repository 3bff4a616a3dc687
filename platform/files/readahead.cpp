#include "platform/files/readahead.h"

namespace orva::files {

ReadAhead::~ReadAhead() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear(); // their results are no longer wanted
    }
    ready_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void ReadAhead::post(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    jobs_.push_back(std::move(job));
    // A thread per read until the limit: each read waits on the file server, not on the CPU.
    if (idle_ == 0 && static_cast<int>(threads_.size()) < maxThreads_) {
        threads_.emplace_back([this] { work(); });
    } else {
        lock.unlock();
        ready_.notify_one();
    }
}

void ReadAhead::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (stopping_) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

bool WorthReadingAhead(std::chrono::steady_clock::duration took) {
    // A listing from a local disk takes some microseconds, a round trip to a server at least
    // a few hundred.
    return took > std::chrono::microseconds(300);
}

} // namespace orva::files
