#include "platform/files/timedfs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>
#include <utility>

namespace orva::files {

namespace {

thread_local std::size_t t_unanswered = 0;
thread_local std::string t_lastUnanswered;

// A read is made into a buffer of the call's own, which the caller copies only once it has its
// answer: a call given up on may still be answered into it later. One read takes at most this
// much, as a read may give fewer bytes than asked for.
constexpr std::size_t kReadChunk = std::size_t{1} << 20;
constexpr std::size_t kWorkerStack = std::size_t{256} * 1024;
// A call of a local disk or the kernel's cache takes microseconds, less than putting a thread
// to sleep and waking it: the caller, and a worker that has just answered, look again for this
// long before they sleep.
constexpr std::chrono::microseconds kSpin{50};

// Whether ready() holds within kSpin, looked at without sleeping.
template <class Ready> bool spinFor(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    do {
        if (ready()) return true;
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// One call as a worker makes it: its answer is kept here until the caller takes it, or, for a
// call given up on, until the worker is done with it.
struct CallBase {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::atomic<bool> told{false}; // done, seen without the mutex
    bool givenUp = false;
    virtual ~CallBase() = default;
    // The call made; its answer kept, not yet told.
    virtual void make() = 0;
    // The answer told to the caller, or, where it gave up, dealt with: whether it gave up.
    virtual bool tell() = 0;
};

template <class R> struct Call : CallBase {
    std::function<R()> work;
    std::function<void(R&)> late; // for an answer that came after the caller gave up
    std::optional<R> result;
    void make() override { result.emplace(work()); }
    bool tell() override {
        std::unique_lock lock(mutex);
        if (givenUp) {
            lock.unlock();
            if (late) late(*result);
            return true;
        }
        done = true;
        told.store(true, std::memory_order_release);
        answered.notify_all();
        return false;
    }
};

} // namespace

struct TimedFileSystem::Pool {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::shared_ptr<CallBase>> calls;
    std::atomic<std::size_t> waiting{0}; // calls.size(), seen without the mutex
    int idle = 0;
    int left = 0; // calls given up on and not answered yet
    bool stopping = false;

    // A worker started, detached, on a small stack (it makes one call at a time): whether one
    // could be. Called with the mutex held.
    static bool start(const std::shared_ptr<Pool>& pool) {
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0) return false;
        pthread_attr_setstacksize(&attr, kWorkerStack);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        auto* arg = new std::shared_ptr<Pool>(pool);
        pthread_t thread;
        const int started = pthread_create(
            &thread, &attr,
            [](void* p) -> void* {
                const std::unique_ptr<std::shared_ptr<Pool>> own(
                    static_cast<std::shared_ptr<Pool>*>(p));
                work(*own);
                return nullptr;
            },
            arg);
        pthread_attr_destroy(&attr);
        if (started != 0) delete arg;
        return started == 0;
    }

    static void work(const std::shared_ptr<Pool>& pool) {
        std::unique_lock lock(pool->mutex);
        ++pool->idle;
        for (;;) {
            if (pool->calls.empty()) {
                lock.unlock();
                spinFor([&] { return pool->waiting.load(std::memory_order_acquire) > 0; });
                lock.lock();
            }
            pool->ready.wait(lock, [&] { return pool->stopping || !pool->calls.empty(); });
            if (pool->calls.empty()) { // stopping
                --pool->idle;
                return;
            }
            std::shared_ptr<CallBase> call = std::move(pool->calls.front());
            pool->calls.pop_front();
            pool->waiting.store(pool->calls.size(), std::memory_order_release);
            --pool->idle;
            lock.unlock();
            call->make();
            // Free again before the caller hears, so that its next call finds this worker
            // rather than starting another.
            lock.lock();
            ++pool->idle;
            lock.unlock();
            const bool wasGivenUp = call->tell();
            lock.lock();
            if (wasGivenUp) --pool->left;
        }
    }
};

std::size_t UnansweredOnThisThread() {
    return t_unanswered;
}

const std::string& LastUnansweredPathOnThisThread() {
    return t_lastUnanswered;
}

TimedFileSystem::TimedFileSystem(FileSystem& target, std::chrono::milliseconds timeout)
    : target_(target), timeout_(timeout), pool_(std::make_shared<Pool>()) {}

TimedFileSystem::~TimedFileSystem() {
    // Idle workers end; one the kernel holds ends when it is let go. None is joined.
    const std::lock_guard lock(pool_->mutex);
    pool_->stopping = true;
    pool_->ready.notify_all();
}

bool TimedFileSystem::WorkersLeft() const {
    const std::lock_guard lock(pool_->mutex);
    return pool_->left > 0;
}

template <class R, class Work>
R TimedFileSystem::timed(FsOp op, const std::string& path, Work work,
                         std::function<void(R&)> late) {
    auto call = std::make_shared<Call<R>>();
    call->work = std::move(work);
    call->late = std::move(late);
    std::chrono::milliseconds wait = timeout_;
    std::unique_lock lock(pool_->mutex);
    if (pool_->left >= kMaxLeft) {
        lock.unlock();
        ++t_unanswered;
        t_lastUnanswered = path;
        return FsError{op, path, kNoAnswer};
    }
    if (pool_->left > 0) wait = std::min(wait, kLaterWait);
    // A worker for each call waiting to be made: none waits behind another.
    if (pool_->calls.size() >= static_cast<std::size_t>(pool_->idle) && !Pool::start(pool_)) {
        // No thread to be had (the address space is short): made here, untimed, rather than
        // not at all.
        lock.unlock();
        call->make();
        return std::move(*call->result);
    }
    pool_->calls.push_back(call);
    pool_->waiting.store(pool_->calls.size(), std::memory_order_release);
    pool_->ready.notify_one();
    lock.unlock();
    spinFor([&] { return call->told.load(std::memory_order_acquire); });
    std::unique_lock callLock(call->mutex);
    if (!call->answered.wait_for(callLock, wait, [&] { return call->done; })) {
        call->givenUp = true;
        {
            // Counted before the worker can see it given up, which it does under callLock.
            const std::lock_guard poolLock(pool_->mutex);
            ++pool_->left;
        }
        ++t_unanswered;
        t_lastUnanswered = path;
        return FsError{op, path, kNoAnswer};
    }
    return std::move(*call->result);
}

FsResult<int> TimedFileSystem::Open(int dirFd, const std::string& path, int flags, mode_t mode) {
    // A descriptor opened after its caller gave up is closed again.
    return timed<FsResult<int>>(
        FsOp::Open, path,
        [&t = target_, dirFd, path, flags, mode] { return t.Open(dirFd, path, flags, mode); },
        [&t = target_](FsResult<int>& fd) {
            if (fd) (void)t.Close(*fd);
        });
}

FsStatus TimedFileSystem::Close(int fd) {
    return timed<FsStatus>(FsOp::Close, {}, [&t = target_, fd] { return t.Close(fd); });
}

FsResult<struct ::stat> TimedFileSystem::Stat(int dirFd, const std::string& path,
                                              bool followLinks) {
    return timed<FsResult<struct ::stat>>(
        FsOp::Stat, path,
        [&t = target_, dirFd, path, followLinks] { return t.Stat(dirFd, path, followLinks); });
}

FsResult<struct ::stat> TimedFileSystem::StatKnown(int dirFd, const std::string& path) {
    return timed<FsResult<struct ::stat>>(
        FsOp::Stat, path, [&t = target_, dirFd, path] { return t.StatKnown(dirFd, path); });
}

FsResult<struct ::stat> TimedFileSystem::StatOpen(int fd, bool known) {
    return timed<FsResult<struct ::stat>>(
        FsOp::StatOpen, {}, [&t = target_, fd, known] { return t.StatOpen(fd, known); });
}

FsStatus TimedFileSystem::SetBlocking(int fd) {
    return timed<FsStatus>(FsOp::SetBlocking, {}, [&t = target_, fd] { return t.SetBlocking(fd); });
}

FsResult<bool> TimedFileSystem::ReadDir(int fd, std::vector<DirEntry>& out) {
    auto entries = std::make_shared<std::vector<DirEntry>>();
    FsResult<bool> more = timed<FsResult<bool>>(
        FsOp::ReadDir, {}, [&t = target_, fd, entries] { return t.ReadDir(fd, *entries); });
    if (more)
        out.insert(out.end(), std::make_move_iterator(entries->begin()),
                   std::make_move_iterator(entries->end()));
    return more;
}

FsResult<std::size_t> TimedFileSystem::Read(int fd, void* buf, std::size_t size) {
    auto own = std::make_shared<std::vector<char>>(std::min(size, kReadChunk));
    FsResult<std::size_t> n = timed<FsResult<std::size_t>>(
        FsOp::Read, {}, [&t = target_, fd, own] { return t.Read(fd, own->data(), own->size()); });
    if (n && *n > 0) std::memcpy(buf, own->data(), *n);
    return n;
}

FsResult<std::size_t> TimedFileSystem::ReadAt(int fd, void* buf, std::size_t size, off_t offset) {
    auto own = std::make_shared<std::vector<char>>(std::min(size, kReadChunk));
    FsResult<std::size_t> n =
        timed<FsResult<std::size_t>>(FsOp::ReadAt, {}, [&t = target_, fd, own, offset] {
            return t.ReadAt(fd, own->data(), own->size(), offset);
        });
    if (n && *n > 0) std::memcpy(buf, own->data(), *n);
    return n;
}

FsResult<std::size_t> TimedFileSystem::Write(int fd, const void* data, std::size_t size) {
    auto own =
        std::make_shared<std::string>(static_cast<const char*>(data), std::min(size, kReadChunk));
    return timed<FsResult<std::size_t>>(
        FsOp::Write, {}, [&t = target_, fd, own] { return t.Write(fd, own->data(), own->size()); });
}

FsResult<std::size_t> TimedFileSystem::WriteAt(int fd, const void* data, std::size_t size,
                                               off_t offset) {
    auto own =
        std::make_shared<std::string>(static_cast<const char*>(data), std::min(size, kReadChunk));
    return timed<FsResult<std::size_t>>(FsOp::WriteAt, {}, [&t = target_, fd, own, offset] {
        return t.WriteAt(fd, own->data(), own->size(), offset);
    });
}

FsStatus TimedFileSystem::Sync(int fd) {
    return timed<FsStatus>(FsOp::Sync, {}, [&t = target_, fd] { return t.Sync(fd); });
}

FsStatus TimedFileSystem::Truncate(int fd, off_t length) {
    return timed<FsStatus>(FsOp::Truncate, {},
                           [&t = target_, fd, length] { return t.Truncate(fd, length); });
}

FsStatus TimedFileSystem::Rename(int fromDir, const std::string& from, int toDir,
                                 const std::string& to) {
    return timed<FsStatus>(FsOp::Rename, to, [&t = target_, fromDir, from, toDir, to] {
        return t.Rename(fromDir, from, toDir, to);
    });
}

FsStatus TimedFileSystem::Link(int fromDir, const std::string& from, int toDir,
                               const std::string& to) {
    return timed<FsStatus>(FsOp::Link, to, [&t = target_, fromDir, from, toDir, to] {
        return t.Link(fromDir, from, toDir, to);
    });
}

FsStatus TimedFileSystem::Unlink(int dirFd, const std::string& path) {
    return timed<FsStatus>(FsOp::Unlink, path,
                           [&t = target_, dirFd, path] { return t.Unlink(dirFd, path); });
}

FsStatus TimedFileSystem::MkDir(int dirFd, const std::string& path, mode_t mode) {
    return timed<FsStatus>(FsOp::MkDir, path, [&t = target_, dirFd, path, mode] {
        return t.MkDir(dirFd, path, mode);
    });
}

FsStatus TimedFileSystem::MakeFile(int dirFd, const std::string& path, mode_t mode) {
    return timed<FsStatus>(FsOp::MakeFile, path, [&t = target_, dirFd, path, mode] {
        return t.MakeFile(dirFd, path, mode);
    });
}

FsStatus TimedFileSystem::RmDir(int dirFd, const std::string& path) {
    return timed<FsStatus>(FsOp::RmDir, path,
                           [&t = target_, dirFd, path] { return t.RmDir(dirFd, path); });
}

FsStatus TimedFileSystem::ChDir(const std::string& path) {
    return timed<FsStatus>(FsOp::ChDir, path, [&t = target_, path] { return t.ChDir(path); });
}

FsResult<std::string> TimedFileSystem::GetCwd() {
    return timed<FsResult<std::string>>(FsOp::GetCwd, {}, [&t = target_] { return t.GetCwd(); });
}

FsStatus TimedFileSystem::SetMode(int fd, const std::string& path, mode_t mode) {
    return timed<FsStatus>(FsOp::SetMode, path,
                           [&t = target_, fd, path, mode] { return t.SetMode(fd, path, mode); });
}

FsStatus TimedFileSystem::SetGroup(int fd, const std::string& path, gid_t group) {
    return timed<FsStatus>(FsOp::SetGroup, path,
                           [&t = target_, fd, path, group] { return t.SetGroup(fd, path, group); });
}

FsStatus TimedFileSystem::Access(const std::string& path, int mode) {
    return timed<FsStatus>(FsOp::Access, path,
                           [&t = target_, path, mode] { return t.Access(path, mode); });
}

FsResult<std::string> TimedFileSystem::ReadLink(const std::string& path) {
    return timed<FsResult<std::string>>(FsOp::ReadLink, path,
                                        [&t = target_, path] { return t.ReadLink(path); });
}

} // namespace orva::files
