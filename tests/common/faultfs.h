// A file system for tests, in process, over another (the POSIX one): it fails chosen calls
// with a chosen errno, can wait before each call, can list without entry types, and counts
// the calls by kind. Descriptors it hands out are the real ones; it remembers the path each
// was opened at, so a fault can name a file also for a read, a write or a sync, and a name
// given relative to an open directory is told by its whole path. A test hands it to what it
// makes (a form, the store's menu) as that one's file system.
#pragma once

#include "platform/files/filesystem.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orva::test {

class FaultFs : public files::FileSystemWrapper {
public:
    explicit FaultFs(files::FileSystem& target = files::PosixFileSystem());

    // Every call of kind op whose path ends with pathSuffix ("" for any; a directory's with or
    // without its final '/') fails with err: the times-th such call from now on only (0: every
    // one).
    void Fail(files::FsOp op, std::string pathSuffix, int err, int times = 0);
    // The n-th call from now on (1: the next), whatever it is, fails with err.
    void FailCall(int n, int err);
    // From the n-th call counted (1: the first since the last reset) on, every call fails with
    // EIO, as a process killed there would make no more; 0: none.
    void FailFrom(int n) { failFrom_ = n; }
    // Runs before each call with its number (as Calls() counts), kind and whole path ("" for
    // a descriptor it does not know): to pause the call, or to change the store under it.
    std::function<void(int n, files::FsOp op, const std::string& path)> before;
    // No fault any more; the counts stay.
    void ClearFaults();
    // Each call waits this long first.
    void SetDelay(std::chrono::microseconds delay) { delayMicros_ = delay.count(); }
    // Listings give no entry types (DT_UNKNOWN), as some file systems do.
    void ReportNoEntryTypes(bool on) { noEntryTypes_ = on; }

    // Calls since the last reset: of one kind, and of all kinds.
    int Count(files::FsOp op) const;
    int Calls() const;
    // The calls since the last reset, each as "kind path".
    std::vector<std::string> Log() const;
    void ResetCounts();

    files::FsResult<int> Open(int dirFd, const std::string& path, int flags, mode_t mode) override;
    files::FsStatus Close(int fd) override;
    files::FsResult<struct ::stat> Stat(int dirFd, const std::string& path,
                                        bool followLinks) override;
    files::FsResult<struct ::stat> StatKnown(int dirFd, const std::string& path) override;
    files::FsResult<struct ::stat> StatOpen(int fd, bool known) override;
    files::FsStatus SetBlocking(int fd) override;
    files::FsResult<bool> ReadDir(int fd, std::vector<files::DirEntry>& out) override;
    files::FsResult<std::size_t> Read(int fd, void* buf, std::size_t size) override;
    files::FsResult<std::size_t> ReadAt(int fd, void* buf, std::size_t size, off_t offset) override;
    files::FsResult<std::size_t> Write(int fd, const void* data, std::size_t size) override;
    files::FsResult<std::size_t> WriteAt(int fd, const void* data, std::size_t size,
                                         off_t offset) override;
    files::FsStatus Sync(int fd) override;
    files::FsStatus Truncate(int fd, off_t length) override;
    files::FsStatus Rename(int fromDir, const std::string& from, int toDir,
                           const std::string& to) override;
    files::FsStatus Link(int fromDir, const std::string& from, int toDir,
                         const std::string& to) override;
    files::FsStatus Unlink(int dirFd, const std::string& path) override;
    files::FsStatus MkDir(int dirFd, const std::string& path, mode_t mode) override;
    files::FsStatus MakeFile(int dirFd, const std::string& path, mode_t mode) override;
    files::FsStatus RmDir(int dirFd, const std::string& path) override;
    files::FsStatus ChDir(const std::string& path) override;
    files::FsResult<std::string> GetCwd() override;
    files::FsStatus SetMode(int fd, const std::string& path, mode_t mode) override;
    files::FsStatus SetGroup(int fd, const std::string& path, gid_t group) override;
    files::FsStatus Access(const std::string& path, int mode) override;
    files::FsResult<std::string> ReadLink(const std::string& path) override;

private:
    struct Rule {
        files::FsOp op;
        std::string suffix;
        int err;
        int times; // 0: every matching call; else the one that brings seen to times
        int seen = 0;
    };

    // Counts the call and answers the fault it meets, if any.
    std::optional<files::FsError> enter(files::FsOp op, const std::string& path);
    std::string pathOf(int fd) const;
    std::string pathAt(int dirFd, const std::string& path) const;

    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
    int failCall_ = 0, failCallErr_ = 0;
    std::atomic<int> failFrom_{0};
    std::array<int, files::kFsOpCount> counts_{};
    int calls_ = 0;
    std::vector<std::string> log_;
    std::unordered_map<int, std::string> paths_;
    // Read by every thread that calls, without the lock.
    std::atomic<std::int64_t> delayMicros_{0};
    std::atomic<bool> noEntryTypes_{false};
};

} // namespace orva::test
