// The launcher's reads of the store off the window's thread, and its last known menu kept up to
// date beside them. A file server that stops answering holds a read in the kernel for as long as
// it likes: each read runs on a thread of its own that is left to the kernel (never joined, also
// not at the program's end), and the window waits for it only as long as the grace time allows.
// Nothing here touches a widget: a read's end is told through a callback on its own thread.
#pragma once

#include "launcher/menucache.h"
#include "platform/files/filesystem.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace orvalin {

using SteadyTime = std::chrono::steady_clock::time_point;

// The grace time's default and its most: a window within a second.
inline constexpr std::chrono::milliseconds kMaxGrace{1000};

// The errors that tell of a share that does not answer (a dead connection, a server gone),
// rather than of what the store holds: the ones the last known menu stands in for.
bool ShareGoneError(int err);

// A file system over another that notes the first share-gone error any of its reads gave (from
// any thread: the store's reads ahead run on threads of their own).
class ShareWatch : public orva::files::FileSystemWrapper {
public:
    using FileSystemWrapper::FileSystemWrapper;
    int ShareError() const { return error_.load(); }

    orva::files::FsResult<int> Open(int dirFd, const std::string& path, int flags,
                                    mode_t mode) override;
    orva::files::FsResult<struct ::stat> Stat(int dirFd, const std::string& path,
                                              bool followLinks) override;
    orva::files::FsResult<struct ::stat> StatKnown(int dirFd, const std::string& path) override;
    orva::files::FsResult<struct ::stat> StatOpen(int fd, bool known) override;
    orva::files::FsResult<bool> ReadDir(int fd, std::vector<orva::files::DirEntry>& out) override;
    orva::files::FsResult<std::size_t> Read(int fd, void* buf, std::size_t size) override;
    orva::files::FsResult<std::size_t> ReadAt(int fd, void* buf, std::size_t size,
                                              off_t offset) override;

private:
    template <class R> R note(R result) {
        if (!result && ShareGoneError(result.err())) {
            int none = 0;
            error_.compare_exchange_strong(none, result.err());
        }
        return result;
    }
    std::atomic<int> error_{0};
};

// One read of the store on a thread of its own. The thread owns what it uses (the read, this
// object), so that the window and the program may go while it is held in the kernel; fs must
// outlive every read (the program's never goes).
template <class T> class ShareRead {
public:
    using Reader = std::function<T(orva::files::FileSystem& fs)>;

    // done is called on the read's thread once its result is there.
    static std::shared_ptr<ShareRead> Start(orva::files::FileSystem& fs, Reader read,
                                            std::function<void()> done) {
        auto job = std::shared_ptr<ShareRead>(new ShareRead());
        std::thread([job, &fs, read = std::move(read), done = std::move(done)] {
            ShareWatch watch(fs);
            T result = read(watch);
            {
                const std::lock_guard<std::mutex> lock(job->mutex_);
                job->result_ = std::move(result);
                job->shareError_ = watch.ShareError();
            }
            job->cv_.notify_all();
            if (done) done();
        }).detach();
        return job;
    }

    // Waits until the result is there or until the time; true when it is there.
    bool WaitUntil(SteadyTime until) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_until(lock, until, [this] { return result_.has_value(); });
    }
    bool Done() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return result_.has_value();
    }
    // Once Done: what was read, and the first share-gone error of its calls (0: none).
    const T& Result() const { return *result_; }
    int ShareError() const { return shareError_; }

private:
    ShareRead() = default;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<T> result_;
    int shareError_ = 0;
};

// Whether two menus hold the same title, tabs and pages, whenever each was read.
bool SameMenu(const LastKnownMenu& a, const LastKnownMenu& b);

// The last known menu of one store: read from the user's cache when first asked for, updated
// with what the live reads found, and written to the cache on a thread of its own (left to the
// kernel at the end, as a kill during a write leaves the old file or the new) only when what was
// read differs from what the file holds, or the file's menu is older than kRewriteAfter: a start
// that finds the menu as it was costs no write.
class MenuCacheKeeper {
public:
    static constexpr std::chrono::hours kRewriteAfter{1};

    // cacheDir: the user's cache directory of the launcher (nullopt: none, nothing is kept);
    // fs: the file system of the cache (the POSIX one; it must outlive the program).
    MenuCacheKeeper(std::optional<std::string> cacheDir, std::string storePath,
                    orva::files::FileSystem& fs);

    // The menu as last known: what the file held, with what the live reads found since.
    std::optional<LastKnownMenu> Known();
    // What a live start-up read: its title and tabs, and the first tab's page (none: no tab).
    void TakeStartup(const orva::store::Str255& title, std::vector<StartupTab> tabs,
                     std::optional<CachedPage> firstPage);
    // What a live page build read of the tab of that group.
    void TakePage(std::string name, CachedPage page);
    // Waits until what was taken is written (or its write failed), at most for the time given;
    // true when it is.
    bool WaitWritten(std::chrono::milliseconds atMost);

private:
    struct State;
    void update(std::function<void(LastKnownMenu&)> change);
    std::shared_ptr<State> state_;
};

} // namespace orvalin
