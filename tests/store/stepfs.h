// A file system for tests that numbers every call and can stop at one: a hook runs before each
// call (to pause it, or to change the store under it), and from a chosen call on every call fails,
// as a process killed there would make no more.
#pragma once

#include "platform/files/filesystem.h"

#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>

namespace orva::test {

class StepFs : public files::FileSystemWrapper {
public:
    explicit StepFs(files::FileSystem& target) : FileSystemWrapper(target) {}

    // From the n-th call on (1: the first), every call fails with EIO; 0: none fails.
    void FailFrom(int n) { failFrom_ = n; }
    // Runs before each call with its number, kind and path ("" for a descriptor's).
    std::function<void(int n, files::FsOp op, const std::string& path)> before;
    int Calls() const { return calls_; }

    files::FsResult<int> Open(int dirFd, const std::string& path, int flags, mode_t mode) override {
        if (auto e = step(files::FsOp::Open, path)) return *e;
        return FileSystemWrapper::Open(dirFd, path, flags, mode);
    }
    files::FsStatus Close(int fd) override {
        // The descriptor is gone either way, as close(2) leaves it.
        auto e = step(files::FsOp::Close, {});
        files::FsStatus closed = FileSystemWrapper::Close(fd);
        if (e) return *e;
        return closed;
    }
    files::FsResult<struct ::stat> Stat(int dirFd, const std::string& path,
                                        bool followLinks) override {
        if (auto e = step(files::FsOp::Stat, path)) return *e;
        return FileSystemWrapper::Stat(dirFd, path, followLinks);
    }
    files::FsResult<struct ::stat> StatOpen(int fd, bool known) override {
        if (auto e = step(files::FsOp::StatOpen, {})) return *e;
        return FileSystemWrapper::StatOpen(fd, known);
    }
    files::FsStatus SetBlocking(int fd) override {
        if (auto e = step(files::FsOp::SetBlocking, {})) return *e;
        return FileSystemWrapper::SetBlocking(fd);
    }
    files::FsResult<bool> ReadDir(int fd, std::vector<files::DirEntry>& out) override {
        if (auto e = step(files::FsOp::ReadDir, {})) return *e;
        return FileSystemWrapper::ReadDir(fd, out);
    }
    files::FsStatus ListDir(const std::string& path, const files::EachEntry& each) override {
        if (auto e = step(files::FsOp::ListDir, path)) return *e;
        return FileSystemWrapper::ListDir(path, each);
    }
    files::FsResult<std::size_t> Read(int fd, void* buf, std::size_t size) override {
        if (auto e = step(files::FsOp::Read, {})) return *e;
        return FileSystemWrapper::Read(fd, buf, size);
    }
    files::FsResult<std::size_t> ReadAt(int fd, void* buf, std::size_t size,
                                        off_t offset) override {
        if (auto e = step(files::FsOp::ReadAt, {})) return *e;
        return FileSystemWrapper::ReadAt(fd, buf, size, offset);
    }
    files::FsResult<std::size_t> Write(int fd, const void* data, std::size_t size) override {
        if (auto e = step(files::FsOp::Write, {})) return *e;
        return FileSystemWrapper::Write(fd, data, size);
    }
    files::FsResult<std::size_t> WriteAt(int fd, const void* data, std::size_t size,
                                         off_t offset) override {
        if (auto e = step(files::FsOp::WriteAt, {})) return *e;
        return FileSystemWrapper::WriteAt(fd, data, size, offset);
    }
    files::FsStatus Sync(int fd) override {
        if (auto e = step(files::FsOp::Sync, {})) return *e;
        return FileSystemWrapper::Sync(fd);
    }
    files::FsStatus Truncate(int fd, off_t length) override {
        if (auto e = step(files::FsOp::Truncate, {})) return *e;
        return FileSystemWrapper::Truncate(fd, length);
    }
    files::FsStatus Rename(const std::string& from, const std::string& to) override {
        if (auto e = step(files::FsOp::Rename, to)) return *e;
        return FileSystemWrapper::Rename(from, to);
    }
    files::FsStatus Link(const std::string& from, const std::string& to) override {
        if (auto e = step(files::FsOp::Link, to)) return *e;
        return FileSystemWrapper::Link(from, to);
    }
    files::FsStatus Unlink(const std::string& path) override {
        if (auto e = step(files::FsOp::Unlink, path)) return *e;
        return FileSystemWrapper::Unlink(path);
    }
    files::FsStatus MkDir(const std::string& path, mode_t mode) override {
        if (auto e = step(files::FsOp::MkDir, path)) return *e;
        return FileSystemWrapper::MkDir(path, mode);
    }
    files::FsStatus RmDir(const std::string& path) override {
        if (auto e = step(files::FsOp::RmDir, path)) return *e;
        return FileSystemWrapper::RmDir(path);
    }
    files::FsStatus ChDir(const std::string& path) override {
        if (auto e = step(files::FsOp::ChDir, path)) return *e;
        return FileSystemWrapper::ChDir(path);
    }
    files::FsResult<std::string> GetCwd() override {
        if (auto e = step(files::FsOp::GetCwd, {})) return *e;
        return FileSystemWrapper::GetCwd();
    }
    files::FsStatus SetMode(int fd, const std::string& path, mode_t mode) override {
        if (auto e = step(files::FsOp::SetMode, path)) return *e;
        return FileSystemWrapper::SetMode(fd, path, mode);
    }
    files::FsStatus SetGroup(int fd, const std::string& path, gid_t group) override {
        if (auto e = step(files::FsOp::SetGroup, path)) return *e;
        return FileSystemWrapper::SetGroup(fd, path, group);
    }
    files::FsStatus Access(const std::string& path, int mode) override {
        if (auto e = step(files::FsOp::Access, path)) return *e;
        return FileSystemWrapper::Access(path, mode);
    }

private:
    std::optional<files::FsError> step(files::FsOp op, const std::string& path) {
        const int n = ++calls_;
        if (before) before(n, op, path);
        if (failFrom_ != 0 && n >= failFrom_) return files::FsError{op, path, EIO};
        return std::nullopt;
    }

    std::atomic<int> calls_{0};
    int failFrom_ = 0;
};

} // namespace orva::test
