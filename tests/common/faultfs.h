// A file system for tests, in process, over another (the POSIX one): it fails chosen calls
// with a chosen errno, can wait before each call, can list without entry types, and counts
// the calls by kind. Descriptors it hands out are the real ones; it remembers the path each
// was opened at, so a fault can name a file also for a read, a write or a sync.
#pragma once

#include "platform/filesystem.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orva::test {

class FaultFs : public dos::FileSystemWrapper {
public:
    explicit FaultFs(dos::FileSystem& target = dos::PosixFileSystem());

    // Every call of kind op whose path ends with pathSuffix ("" for any) fails with err: the
    // times-th such call from now on only (0: every one).
    void Fail(dos::FsOp op, std::string pathSuffix, int err, int times = 0);
    // The n-th call from now on (1: the next), whatever it is, fails with err.
    void FailCall(int n, int err);
    // No fault any more; the counts stay.
    void ClearFaults();
    // Each call waits this long first.
    void SetDelay(std::chrono::microseconds delay) { delayMicros_ = delay.count(); }
    // Listings give no entry types (DT_UNKNOWN), as some file systems do.
    void ReportNoEntryTypes(bool on) { noEntryTypes_ = on; }

    // Calls since the last reset: of one kind, and of all kinds.
    int Count(dos::FsOp op) const;
    int Calls() const;
    // The calls since the last reset, each as "kind path".
    std::vector<std::string> Log() const;
    void ResetCounts();

    dos::FsResult<int> Open(int dirFd, const std::string& path, int flags, mode_t mode) override;
    dos::FsStatus Close(int fd) override;
    dos::FsResult<struct ::stat> Stat(int dirFd, const std::string& path,
                                      bool followLinks) override;
    dos::FsResult<struct ::stat> StatOpen(int fd, bool known) override;
    dos::FsStatus SetBlocking(int fd) override;
    dos::FsResult<bool> ReadDir(int fd, std::vector<dos::DirEntry>& out) override;
    dos::FsStatus ListDir(const std::string& path, const dos::EachEntry& each) override;
    dos::FsResult<std::size_t> Read(int fd, void* buf, std::size_t size) override;
    dos::FsResult<std::size_t> ReadAt(int fd, void* buf, std::size_t size, off_t offset) override;
    dos::FsResult<std::size_t> Write(int fd, const void* data, std::size_t size) override;
    dos::FsResult<std::size_t> WriteAt(int fd, const void* data, std::size_t size,
                                       off_t offset) override;
    dos::FsStatus Sync(int fd) override;
    dos::FsStatus Truncate(int fd, off_t length) override;
    dos::FsStatus Rename(const std::string& from, const std::string& to) override;
    dos::FsStatus Link(const std::string& from, const std::string& to) override;
    dos::FsStatus Unlink(const std::string& path) override;
    dos::FsStatus MkDir(const std::string& path, mode_t mode) override;
    dos::FsStatus RmDir(const std::string& path) override;
    dos::FsStatus ChDir(const std::string& path) override;
    dos::FsResult<std::string> GetCwd() override;
    dos::FsStatus SetMode(int fd, const std::string& path, mode_t mode) override;
    dos::FsStatus SetGroup(int fd, const std::string& path, gid_t group) override;
    dos::FsStatus Access(const std::string& path, int mode) override;

private:
    struct Rule {
        dos::FsOp op;
        std::string suffix;
        int err;
        int times; // 0: every matching call; else the one that brings seen to times
        int seen = 0;
    };

    // Counts the call and answers the fault it meets, if any.
    std::optional<dos::FsError> enter(dos::FsOp op, const std::string& path);
    std::string pathOf(int fd) const;
    std::string pathAt(int dirFd, const std::string& path) const;

    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
    int failCall_ = 0, failCallErr_ = 0;
    std::array<int, dos::kFsOpCount> counts_{};
    int calls_ = 0;
    std::vector<std::string> log_;
    std::unordered_map<int, std::string> paths_;
    // Read by every thread that calls, without the lock.
    std::atomic<std::int64_t> delayMicros_{0};
    std::atomic<bool> noEntryTypes_{false};
};

// Makes fs the process's file system for a scope, and puts the former one back after.
class ScopedProcessFileSystem {
public:
    explicit ScopedProcessFileSystem(dos::FileSystem& fs) : former_(dos::ProcessFileSystem()) {
        dos::SetProcessFileSystem(fs);
    }
    ~ScopedProcessFileSystem() { dos::SetProcessFileSystem(former_); }
    ScopedProcessFileSystem(const ScopedProcessFileSystem&) = delete;
    ScopedProcessFileSystem& operator=(const ScopedProcessFileSystem&) = delete;

private:
    dos::FileSystem& former_;
};

} // namespace orva::test
