#include "platform/files/filesystem.h"

#include <atomic>

namespace orva::files {

const char* FsOpName(FsOp op) {
    switch (op) {
    case FsOp::Open:
        return "open";
    case FsOp::Close:
        return "close";
    case FsOp::Stat:
        return "stat";
    case FsOp::StatOpen:
        return "fstat";
    case FsOp::SetBlocking:
        return "fcntl";
    case FsOp::ReadDir:
        return "getdents";
    case FsOp::ListDir:
        return "readdir";
    case FsOp::Read:
        return "read";
    case FsOp::ReadAt:
        return "pread";
    case FsOp::Write:
        return "write";
    case FsOp::WriteAt:
        return "pwrite";
    case FsOp::Sync:
        return "fsync";
    case FsOp::Truncate:
        return "ftruncate";
    case FsOp::Rename:
        return "rename";
    case FsOp::Link:
        return "link";
    case FsOp::Unlink:
        return "unlink";
    case FsOp::MkDir:
        return "mkdir";
    case FsOp::RmDir:
        return "rmdir";
    case FsOp::ChDir:
        return "chdir";
    case FsOp::GetCwd:
        return "getcwd";
    case FsOp::SetMode:
        return "chmod";
    case FsOp::SetGroup:
        return "chown";
    case FsOp::Access:
        return "access";
    }
    return "?";
}

FsResult<int> FileSystemWrapper::Open(int dirFd, const std::string& path, int flags, mode_t mode) {
    return target_.Open(dirFd, path, flags, mode);
}
FsStatus FileSystemWrapper::Close(int fd) {
    return target_.Close(fd);
}
FsResult<struct ::stat> FileSystemWrapper::Stat(int dirFd, const std::string& path,
                                                bool followLinks) {
    return target_.Stat(dirFd, path, followLinks);
}
FsResult<struct ::stat> FileSystemWrapper::StatOpen(int fd, bool known) {
    return target_.StatOpen(fd, known);
}
FsStatus FileSystemWrapper::SetBlocking(int fd) {
    return target_.SetBlocking(fd);
}
FsResult<bool> FileSystemWrapper::ReadDir(int fd, std::vector<DirEntry>& out) {
    return target_.ReadDir(fd, out);
}
FsStatus FileSystemWrapper::ListDir(const std::string& path, const EachEntry& each) {
    return target_.ListDir(path, each);
}
FsResult<std::size_t> FileSystemWrapper::Read(int fd, void* buf, std::size_t size) {
    return target_.Read(fd, buf, size);
}
FsResult<std::size_t> FileSystemWrapper::ReadAt(int fd, void* buf, std::size_t size, off_t offset) {
    return target_.ReadAt(fd, buf, size, offset);
}
FsResult<std::size_t> FileSystemWrapper::Write(int fd, const void* data, std::size_t size) {
    return target_.Write(fd, data, size);
}
FsResult<std::size_t> FileSystemWrapper::WriteAt(int fd, const void* data, std::size_t size,
                                                 off_t offset) {
    return target_.WriteAt(fd, data, size, offset);
}
FsStatus FileSystemWrapper::Sync(int fd) {
    return target_.Sync(fd);
}
FsStatus FileSystemWrapper::Truncate(int fd, off_t length) {
    return target_.Truncate(fd, length);
}
FsStatus FileSystemWrapper::Rename(const std::string& from, const std::string& to) {
    return target_.Rename(from, to);
}
FsStatus FileSystemWrapper::Link(const std::string& from, const std::string& to) {
    return target_.Link(from, to);
}
FsStatus FileSystemWrapper::Unlink(const std::string& path) {
    return target_.Unlink(path);
}
FsStatus FileSystemWrapper::MkDir(const std::string& path, mode_t mode) {
    return target_.MkDir(path, mode);
}
FsStatus FileSystemWrapper::RmDir(const std::string& path) {
    return target_.RmDir(path);
}
FsStatus FileSystemWrapper::ChDir(const std::string& path) {
    return target_.ChDir(path);
}
FsResult<std::string> FileSystemWrapper::GetCwd() {
    return target_.GetCwd();
}
FsStatus FileSystemWrapper::SetMode(int fd, const std::string& path, mode_t mode) {
    return target_.SetMode(fd, path, mode);
}
FsStatus FileSystemWrapper::SetGroup(int fd, const std::string& path, gid_t group) {
    return target_.SetGroup(fd, path, group);
}
FsStatus FileSystemWrapper::Access(const std::string& path, int mode) {
    return target_.Access(path, mode);
}

namespace {
// Read by every thread that touches the store (the read-ahead's too).
std::atomic<FileSystem*> g_processFs{nullptr};
} // namespace

FileSystem& ProcessFileSystem() {
    FileSystem* fs = g_processFs.load(std::memory_order_acquire);
    return fs ? *fs : PosixFileSystem();
}

void SetProcessFileSystem(FileSystem& fs) {
    g_processFs.store(&fs, std::memory_order_release);
}

} // namespace orva::files
