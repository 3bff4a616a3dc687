// Reads done ahead on worker threads, within one operation of a program (a start-up, a page
// build), so that the round trips to a file server overlap. The operation's own steps still run
// in their order on the calling thread and take each result when they reach it; a step whose
// read ahead did not simply succeed does its own read then, so every error is the one the step
// gives, at its place. Nothing outlives the operation: the object is made inside it, and when
// it goes, reads not yet started are dropped and running ones are waited for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orva::files {

class ReadAhead {
public:
    // maxThreads 0: every read runs at once on the calling thread, as where nothing waits on
    // a file server there is no latency to hide, and threads would only cost.
    explicit ReadAhead(int maxThreads) : maxThreads_(maxThreads) {}
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Runs read on a worker; the future gives its result.
    template <class F> auto Submit(F read) -> std::future<decltype(read())> {
        using R = decltype(read());
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(read));
        std::future<R> result = task->get_future();
        if (maxThreads_ <= 0)
            (*task)();
        else
            post([task] { (*task)(); });
        return result;
    }

private:
    void post(std::function<void()> job);
    void work();

    const int maxThreads_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    int idle_ = 0;
    bool stopping_ = false;
};

// Whether what took this long was served by a file server rather than from a local disk or the
// kernel's cache: worth reading ahead for.
bool WorthReadingAhead(std::chrono::steady_clock::duration took);

} // namespace orva::files
