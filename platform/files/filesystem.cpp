/*
 * Names each kind of file system call for messages, and hands the calls of a decorating file
 * system on to the one beneath it. Each wrapper method tells Entering the kind of call, then
 * passes its arguments unchanged to the same method of target_ and returns that answer as it came,
 * errors included. Entering therefore runs before the outcome is known, and an override that
 * throws keeps the call from being made. The wrapper holds nothing but the reference target_,
 * which it does not own and which must outlive it; wrappers may be stacked, the outermost being
 * told first.
 */
#include "platform/files/filesystem.h"

namespace orva::files {

// The name is that of the system call, not of the method: SetBlocking gives "fcntl". The switch
// has no default, so a compiler that checks switches over enums can point out a kind added to FsOp
// but not here. The strings are literals and need no freeing.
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
    case FsOp::ReadLink:
        return "readlink";
    case FsOp::MakeFile:
        return "mknod";
    }
    // Reached only by a value that is no enumerator, such as kFsOpCount (24) cast to FsOp; the
    // caller still gets a printable string, not a null pointer.
    return "?";
}

FsResult<int> FileSystemWrapper::Open(int dirFd, const std::string& path, int flags, mode_t mode) {
    Entering(FsOp::Open);
    return target_.Open(dirFd, path, flags, mode);
}
FsStatus FileSystemWrapper::Close(int fd) {
    Entering(FsOp::Close);
    return target_.Close(fd);
}
FsResult<struct ::stat> FileSystemWrapper::Stat(int dirFd, const std::string& path,
                                                bool followLinks) {
    Entering(FsOp::Stat);
    return target_.Stat(dirFd, path, followLinks);
}
FsResult<struct ::stat> FileSystemWrapper::StatKnown(int dirFd, const std::string& path) {
    // There is no kind for StatKnown alone, so a decoration that counts by kind sees it and Stat
    // as one.
    Entering(FsOp::Stat);
    return target_.StatKnown(dirFd, path);
}
FsResult<struct ::stat> FileSystemWrapper::StatOpen(int fd, bool known) {
    Entering(FsOp::StatOpen);
    return target_.StatOpen(fd, known);
}
FsStatus FileSystemWrapper::SetBlocking(int fd) {
    Entering(FsOp::SetBlocking);
    return target_.SetBlocking(fd);
}
// Entering hears of each batch, not of each directory: a listing read in three calls is told three
// times. Entries already in out are left there.
FsResult<bool> FileSystemWrapper::ReadDir(int fd, std::vector<DirEntry>& out) {
    Entering(FsOp::ReadDir);
    return target_.ReadDir(fd, out);
}
// A short count goes back as it is; a caller that loops for the rest is told of each further call.
FsResult<std::size_t> FileSystemWrapper::Read(int fd, void* buf, std::size_t size) {
    Entering(FsOp::Read);
    return target_.Read(fd, buf, size);
}
FsResult<std::size_t> FileSystemWrapper::ReadAt(int fd, void* buf, std::size_t size, off_t offset) {
    Entering(FsOp::ReadAt);
    return target_.ReadAt(fd, buf, size, offset);
}
FsResult<std::size_t> FileSystemWrapper::Write(int fd, const void* data, std::size_t size) {
    Entering(FsOp::Write);
    return target_.Write(fd, data, size);
}
FsResult<std::size_t> FileSystemWrapper::WriteAt(int fd, const void* data, std::size_t size,
                                                 off_t offset) {
    Entering(FsOp::WriteAt);
    return target_.WriteAt(fd, data, size, offset);
}
FsStatus FileSystemWrapper::Sync(int fd) {
    Entering(FsOp::Sync);
    return target_.Sync(fd);
}
FsStatus FileSystemWrapper::Truncate(int fd, off_t length) {
    Entering(FsOp::Truncate);
    return target_.Truncate(fd, length);
}
// One notice covers both names. Entering gets the kind alone, so a decoration that needs the paths
// must override the method itself.
FsStatus FileSystemWrapper::Rename(int fromDir, const std::string& from, int toDir,
                                   const std::string& to) {
    Entering(FsOp::Rename);
    return target_.Rename(fromDir, from, toDir, to);
}
FsStatus FileSystemWrapper::Link(int fromDir, const std::string& from, int toDir,
                                 const std::string& to) {
    Entering(FsOp::Link);
    return target_.Link(fromDir, from, toDir, to);
}
FsStatus FileSystemWrapper::Unlink(int dirFd, const std::string& path) {
    Entering(FsOp::Unlink);
    return target_.Unlink(dirFd, path);
}
FsStatus FileSystemWrapper::MkDir(int dirFd, const std::string& path, mode_t mode) {
    Entering(FsOp::MkDir);
    return target_.MkDir(dirFd, path, mode);
}
FsStatus FileSystemWrapper::RmDir(int dirFd, const std::string& path) {
    Entering(FsOp::RmDir);
    return target_.RmDir(dirFd, path);
}
// Over the POSIX file system this moves the whole process, so kCwd paths used outside this wrapper
// start elsewhere too.
FsStatus FileSystemWrapper::ChDir(const std::string& path) {
    Entering(FsOp::ChDir);
    return target_.ChDir(path);
}
FsResult<std::string> FileSystemWrapper::GetCwd() {
    Entering(FsOp::GetCwd);
    return target_.GetCwd();
}
// The choice between fd and path is left to target_; both forms are told as SetMode.
FsStatus FileSystemWrapper::SetMode(int fd, const std::string& path, mode_t mode) {
    Entering(FsOp::SetMode);
    return target_.SetMode(fd, path, mode);
}
FsStatus FileSystemWrapper::SetGroup(int fd, const std::string& path, gid_t group) {
    Entering(FsOp::SetGroup);
    return target_.SetGroup(fd, path, group);
}
FsStatus FileSystemWrapper::Access(const std::string& path, int mode) {
    Entering(FsOp::Access);
    return target_.Access(path, mode);
}
FsResult<std::string> FileSystemWrapper::ReadLink(const std::string& path) {
    Entering(FsOp::ReadLink);
    return target_.ReadLink(path);
}
FsStatus FileSystemWrapper::MakeFile(int dirFd, const std::string& path, mode_t mode) {
    Entering(FsOp::MakeFile);
    return target_.MakeFile(dirFd, path, mode);
}

} // namespace orva::files
