// The POSIX file system: each call is the one system call it names, errno taken once here.
#include "platform/files/filesystem.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace orva::files {

namespace {

// errno is taken before anything else can change it.
FsError failed(FsOp op, const std::string& path) {
    // Building the FsError copies path, and that copy may allocate and change errno, so the number
    // is saved in a local first.
    const int err = errno;
    return FsError{op, path, err};
}

// For calls that know only a descriptor: the error's path stays empty, and a caller that knows the
// name fills it in, as OpenPlain and readUpTo do.
FsError failed(FsOp op) {
    const int err = errno;
    return FsError{op, std::string(), err};
}

// What a look-up from the kernel's knowledge gives, as stat(2) would.
constexpr unsigned kKnownMask = STATX_BASIC_STATS;
// statx gives device numbers split into major and minor; makedev joins them again, so st_dev and
// st_ino can be compared with those of an ordinary stat.
struct ::stat fromStatx(const struct statx& sx) {
    struct ::stat st {};
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_ino = sx.stx_ino;
    st.st_mode = sx.stx_mode;
    st.st_nlink = sx.stx_nlink;
    st.st_uid = sx.stx_uid;
    st.st_gid = sx.stx_gid;
    st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    st.st_size = static_cast<off_t>(sx.stx_size);
    st.st_blksize = static_cast<blksize_t>(sx.stx_blksize);
    st.st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
    st.st_atim = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
    st.st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    st.st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
    return st;
}

// Large enough for a directory of a few hundred entries in one call, few calls for a huge one.
constexpr std::size_t kDirBuffer = 32768;

// Holds no state of its own, so one object serves all threads. Only the four read and write calls
// repeat themselves on EINTR; elsewhere an interrupted call is returned as a failure.
class PosixFs final : public FileSystem {
public:
    // mode counts only when flags ask for creation, and the process umask is taken off it. The
    // caller owns the descriptor and gives it back through Close.
    FsResult<int> Open(int dirFd, const std::string& path, int flags, mode_t mode) override {
        // A path as it is goes to open(2) itself, which is what a count of calls by name sees.
        const int fd = dirFd == kCwd ? ::open(path.c_str(), flags, mode)
                                     : ::openat(dirFd, path.c_str(), flags, mode);
        if (fd < 0) return failed(FsOp::Open, path);
        return fd;
    }

    FsStatus Close(int fd) override {
        // Not repeated on EINTR: Linux has already released the descriptor by then, and a second
        // close could hit one that another thread has just been given.
        if (::close(fd) != 0) return failed(FsOp::Close);
        return {};
    }

    // With followLinks false a symbolic link is described itself, so a dangling link succeeds here
    // but fails with ENOENT when followed.
    FsResult<struct ::stat> Stat(int dirFd, const std::string& path, bool followLinks) override {
        struct ::stat st {};
        int rc = 0;
        if (dirFd != kCwd)
            rc = ::fstatat(dirFd, path.c_str(), &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
        else
            rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
        if (rc != 0) return failed(FsOp::Stat, path);
        return st;
    }

    FsResult<struct ::stat> StatKnown(int dirFd, const std::string& path) override {
        struct statx sx {};
        // AT_STATX_DONT_SYNC accepts cached attributes, which on a network file system may be out
        // of date. dirFd is passed on without a test for kCwd, so kCwd works here only as the
        // value of AT_FDCWD.
        if (::statx(dirFd, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, kKnownMask,
                    &sx) != 0)
            return failed(FsOp::Stat, path);
        return fromStatx(sx);
    }

    FsResult<struct ::stat> StatOpen(int fd, bool known) override {
        struct ::stat st {};
        if (known) {
            struct statx sx {};
            // The empty name with AT_EMPTY_PATH means fd itself. If statx fails for whatever
            // reason, fstat below is asked instead, and only its error is reported.
            if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, kKnownMask, &sx) == 0)
                return fromStatx(sx);
        }
        if (::fstat(fd, &st) != 0) return failed(FsOp::StatOpen);
        return st;
    }

    FsStatus SetBlocking(int fd) override {
        const int status = ::fcntl(fd, F_GETFL);
        // F_SETFL replaces the whole set of status flags, so the present ones are read first and
        // only O_NONBLOCK is taken out; O_APPEND, for one, survives.
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
            return failed(FsOp::SetBlocking);
        return {};
    }

    // Appends one batch to out without clearing it; the position is kept by fd, so the caller
    // repeats until false. True with nothing added is possible, when a batch held only the two dot
    // entries.
    FsResult<bool> ReadDir(int fd, std::vector<DirEntry>& out) override {
        // getdents64 directly: opendir(3) would first ask for the directory's attributes, one
        // more round trip on a file server. One buffer per thread, so an open directory kept
        // for its names holds none.
        thread_local std::unique_ptr<char[]> buf;
        if (!buf) buf.reset(new char[kDirBuffer]); // not cleared: getdents64 fills it
        const ssize_t n = ::getdents64(fd, buf.get(), kDirBuffer);
        if (n < 0) return failed(FsOp::ReadDir);
        if (n == 0) return false;
        for (std::size_t pos = 0; pos < static_cast<std::size_t>(n);) {
            const auto* e = reinterpret_cast<const struct dirent64*>(buf.get() + pos);
            // Records vary in length: one of 24 bytes at 0 puts the next at 24. The step comes
            // before the skip of the dot entries, or that skip would loop on the same record
            // forever.
            pos += e->d_reclen;
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            DirEntry& entry = out.emplace_back();
            entry.name.assign(name);
            // Some file systems give DT_UNKNOWN here, and the type then has to come from a stat.
            entry.type = e->d_type;
        }
        return true;
    }

    // May return fewer bytes than asked, and 0 at the end of the file, so whoever needs a full
    // buffer loops as readUpTo does. EINTR means nothing was transferred, so repeating loses no
    // data.
    FsResult<std::size_t> Read(int fd, void* buf, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::read(fd, buf, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return failed(FsOp::Read);
        }
    }

    // Leaves the descriptor's own offset where it was, so it does not disturb a sequence of Read
    // calls.
    FsResult<std::size_t> ReadAt(int fd, void* buf, std::size_t size, off_t offset) override {
        for (;;) {
            const ssize_t n = ::pread(fd, buf, size, offset);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return failed(FsOp::ReadAt);
        }
    }

    // May take only part of the data; WriteAll goes on with the rest.
    FsResult<std::size_t> Write(int fd, const void* data, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::write(fd, data, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return failed(FsOp::Write);
        }
    }

    FsResult<std::size_t> WriteAt(int fd, const void* data, std::size_t size,
                                  off_t offset) override {
        for (;;) {
            // On Linux a descriptor opened with O_APPEND appends here whatever the offset says.
            const ssize_t n = ::pwrite(fd, data, size, offset);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return failed(FsOp::WriteAt);
        }
    }

    FsStatus Sync(int fd) override {
        // Also used on directories. EINVAL and ENOTSUP are passed on as they are, since
        // SyncDirectory decides that they are no failure.
        if (::fsync(fd) != 0) return failed(FsOp::Sync);
        return {};
    }

    FsStatus Truncate(int fd, off_t length) override {
        // A greater length extends the file with zero bytes: 40 bytes truncated to 100 end in 60
        // zeros. The offset does not move.
        if (::ftruncate(fd, length) != 0) return failed(FsOp::Truncate);
        return {};
    }

    // A path as it is goes to the call of that name itself (rename(2), not renameat(2)), which
    // is what a count of calls by name sees.
    FsStatus Rename(int fromDir, const std::string& from, int toDir,
                    const std::string& to) override {
        const int rc = fromDir == kCwd && toDir == kCwd
                           ? ::rename(from.c_str(), to.c_str())
                           : ::renameat(fromDir, from.c_str(), toDir, to.c_str());
        // The error names the source; RenameWhileShared builds its own error to name the target
        // instead.
        if (rc != 0) return failed(FsOp::Rename, from);
        return {};
    }

    // Never replaces an existing name but fails with EEXIST, by which KeepAside and KeptFile
    // notice that an aside name is taken. A symbolic link is linked itself, not what it points to.
    FsStatus Link(int fromDir, const std::string& from, int toDir, const std::string& to) override {
        const int rc = fromDir == kCwd && toDir == kCwd
                           ? ::link(from.c_str(), to.c_str())
                           : ::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0);
        if (rc != 0) return failed(FsOp::Link, from);
        return {};
    }

    FsStatus Unlink(int dirFd, const std::string& path) override {
        const int rc = dirFd == kCwd ? ::unlink(path.c_str()) : ::unlinkat(dirFd, path.c_str(), 0);
        if (rc != 0) return failed(FsOp::Unlink, path);
        return {};
    }

    FsStatus MkDir(int dirFd, const std::string& path, mode_t mode) override {
        const int rc =
            dirFd == kCwd ? ::mkdir(path.c_str(), mode) : ::mkdirat(dirFd, path.c_str(), mode);
        if (rc != 0) return failed(FsOp::MkDir, path);
        return {};
    }

    FsStatus MakeFile(int dirFd, const std::string& path, mode_t mode) override {
        // Makes an empty file without a descriptor to close. The mask keeps foreign type bits out
        // of the mode: 0100644 becomes 0644.
        const int rc = ::mknodat(dirFd, path.c_str(), S_IFREG | (mode & 07777), 0);
        if (rc != 0) return failed(FsOp::MakeFile, path);
        return {};
    }

    FsStatus RmDir(int dirFd, const std::string& path) override {
        const int rc =
            dirFd == kCwd ? ::rmdir(path.c_str()) : ::unlinkat(dirFd, path.c_str(), AT_REMOVEDIR);
        if (rc != 0) return failed(FsOp::RmDir, path);
        return {};
    }

    FsStatus ChDir(const std::string& path) override {
        // The working directory belongs to the whole process, so this moves relative paths for
        // every thread.
        if (::chdir(path.c_str()) != 0) return failed(FsOp::ChDir, path);
        return {};
    }

    FsResult<std::string> GetCwd() override {
        std::vector<char> buf(PATH_MAX + 1);
        if (!::getcwd(buf.data(), buf.size())) return failed(FsOp::GetCwd);
        return std::string(buf.data());
    }

    FsStatus SetMode(int fd, const std::string& path, mode_t mode) override {
        // With a descriptor, path serves only to name the error; a negative fd, as
        // KeptFile::release passes, selects the path.
        if ((fd >= 0 ? ::fchmod(fd, mode) : ::chmod(path.c_str(), mode)) != 0)
            return failed(FsOp::SetMode, path);
        return {};
    }

    FsStatus SetGroup(int fd, const std::string& path, gid_t group) override {
        // An owner of -1 tells chown to leave the owner alone. Changing the group can clear set-ID
        // bits, so callers set the mode afterwards.
        const auto keepOwner = static_cast<uid_t>(-1);
        if ((fd >= 0 ? ::fchown(fd, keepOwner, group) : ::chown(path.c_str(), keepOwner, group)) !=
            0)
            return failed(FsOp::SetGroup, path);
        return {};
    }

    FsStatus Access(const std::string& path, int mode) override {
        // access checks the real user and group, not the effective ones.
        if (::access(path.c_str(), mode) != 0) return failed(FsOp::Access, path);
        return {};
    }

    FsResult<std::string> ReadLink(const std::string& path) override {
        std::string target(PATH_MAX, '\0');
        for (;;) {
            const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
            if (n < 0) return failed(FsOp::ReadLink, path);
            // Cut short where it filled the buffer: asked again with room to spare.
            if (static_cast<std::size_t>(n) < target.size()) {
                target.resize(static_cast<std::size_t>(n));
                return target;
            }
            // With 4096 bytes of room, a result of 4095 is accepted, while 4096 might be cut and
            // is asked again with 8192.
            target.resize(target.size() * 2);
        }
    }
};

} // namespace

FileSystem& PosixFileSystem() {
    // Made on first use, once even when several threads arrive together.
    static PosixFs fs;
    return fs;
}

} // namespace orva::files
