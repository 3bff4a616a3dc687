// A file system for tests that numbers every call and can stop at one: a hook runs before each
// call (to pause it, or to change the store under it), and from a chosen call on every call fails,
// as a process killed there would make no more.
#pragma once

#include "platform/filesystem.h"

#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>

namespace orva::test {

class StepFs : public dos::FileSystemWrapper {
public:
    explicit StepFs(dos::FileSystem& target) : FileSystemWrapper(target) {}

    // From the n-th call on (1: the first), every call fails with EIO; 0: none fails.
    void FailFrom(int n) { failFrom_ = n; }
    // Runs before each call with its number, kind and path ("" for a descriptor's).
    std::function<void(int n, dos::FsOp op, const std::string& path)> before;
    int Calls() const { return calls_; }

    dos::FsResult<int> Open(int dirFd, const std::string& path, int flags, mode_t mode) override {
        if (auto e = step(dos::FsOp::Open, path)) return *e;
        return FileSystemWrapper::Open(dirFd, path, flags, mode);
    }
    dos::FsStatus Close(int fd) override {
        // The descriptor is gone either way, as close(2) leaves it.
        auto e = step(dos::FsOp::Close, {});
        dos::FsStatus closed = FileSystemWrapper::Close(fd);
        if (e) return *e;
        return closed;
    }
    dos::FsResult<struct ::stat> Stat(int dirFd, const std::string& path,
                                      bool followLinks) override {
        if (auto e = step(dos::FsOp::Stat, path)) return *e;
        return FileSystemWrapper::Stat(dirFd, path, followLinks);
    }
    dos::FsResult<struct ::stat> StatOpen(int fd, bool known) override {
        if (auto e = step(dos::FsOp::StatOpen, {})) return *e;
        return FileSystemWrapper::StatOpen(fd, known);
    }
    dos::FsStatus SetBlocking(int fd) override {
        if (auto e = step(dos::FsOp::SetBlocking, {})) return *e;
        return FileSystemWrapper::SetBlocking(fd);
    }
    dos::FsResult<bool> ReadDir(int fd, std::vector<dos::DirEntry>& out) override {
        if (auto e = step(dos::FsOp::ReadDir, {})) return *e;
        return FileSystemWrapper::ReadDir(fd, out);
    }
    dos::FsStatus ListDir(const std::string& path, const dos::EachEntry& each) override {
        if (auto e = step(dos::FsOp::ListDir, path)) return *e;
        return FileSystemWrapper::ListDir(path, each);
    }
    dos::FsResult<std::size_t> Read(int fd, void* buf, std::size_t size) override {
        if (auto e = step(dos::FsOp::Read, {})) return *e;
        return FileSystemWrapper::Read(fd, buf, size);
    }
    dos::FsResult<std::size_t> ReadAt(int fd, void* buf, std::size_t size, off_t offset) override {
        if (auto e = step(dos::FsOp::ReadAt, {})) return *e;
        return FileSystemWrapper::ReadAt(fd, buf, size, offset);
    }
    dos::FsResult<std::size_t> Write(int fd, const void* data, std::size_t size) override {
        if (auto e = step(dos::FsOp::Write, {})) return *e;
        return FileSystemWrapper::Write(fd, data, size);
    }
    dos::FsResult<std::size_t> WriteAt(int fd, const void* data, std::size_t size,
                                       off_t offset) override {
        if (auto e = step(dos::FsOp::WriteAt, {})) return *e;
        return FileSystemWrapper::WriteAt(fd, data, size, offset);
    }
    dos::FsStatus Sync(int fd) override {
        if (auto e = step(dos::FsOp::Sync, {})) return *e;
        return FileSystemWrapper::Sync(fd);
    }
    dos::FsStatus Truncate(int fd, off_t length) override {
        if (auto e = step(dos::FsOp::Truncate, {})) return *e;
        return FileSystemWrapper::Truncate(fd, length);
    }
    dos::FsStatus Rename(const std::string& from, const std::string& to) override {
        if (auto e = step(dos::FsOp::Rename, to)) return *e;
        return FileSystemWrapper::Rename(from, to);
    }
    dos::FsStatus Link(const std::string& from, const std::string& to) override {
        if (auto e = step(dos::FsOp::Link, to)) return *e;
        return FileSystemWrapper::Link(from, to);
    }
    dos::FsStatus Unlink(const std::string& path) override {
        if (auto e = step(dos::FsOp::Unlink, path)) return *e;
        return FileSystemWrapper::Unlink(path);
    }
    dos::FsStatus MkDir(const std::string& path, mode_t mode) override {
        if (auto e = step(dos::FsOp::MkDir, path)) return *e;
        return FileSystemWrapper::MkDir(path, mode);
    }
    dos::FsStatus RmDir(const std::string& path) override {
        if (auto e = step(dos::FsOp::RmDir, path)) return *e;
        return FileSystemWrapper::RmDir(path);
    }
    dos::FsStatus ChDir(const std::string& path) override {
        if (auto e = step(dos::FsOp::ChDir, path)) return *e;
        return FileSystemWrapper::ChDir(path);
    }
    dos::FsResult<std::string> GetCwd() override {
        if (auto e = step(dos::FsOp::GetCwd, {})) return *e;
        return FileSystemWrapper::GetCwd();
    }
    dos::FsStatus SetMode(int fd, const std::string& path, mode_t mode) override {
        if (auto e = step(dos::FsOp::SetMode, path)) return *e;
        return FileSystemWrapper::SetMode(fd, path, mode);
    }
    dos::FsStatus SetGroup(int fd, const std::string& path, gid_t group) override {
        if (auto e = step(dos::FsOp::SetGroup, path)) return *e;
        return FileSystemWrapper::SetGroup(fd, path, group);
    }
    dos::FsStatus Access(const std::string& path, int mode) override {
        if (auto e = step(dos::FsOp::Access, path)) return *e;
        return FileSystemWrapper::Access(path, mode);
    }

private:
    std::optional<dos::FsError> step(dos::FsOp op, const std::string& path) {
        const int n = ++calls_;
        if (before) before(n, op, path);
        if (failFrom_ != 0 && n >= failFrom_) return dos::FsError{op, path, EIO};
        return std::nullopt;
    }

    std::atomic<int> calls_{0};
    int failFrom_ = 0;
};

} // namespace orva::test
