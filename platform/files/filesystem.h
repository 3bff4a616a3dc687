// The one door to the file system beneath the store and the DOS services: every call they make
// goes through a FileSystem. The program's is the POSIX one, which a program may decorate (the
// busy cursor notes each access) and a test may wrap (faults, delays, counts) in process.
//
// Every call answers in one way: a value or an FsError saying which call failed, on which path
// and with which errno; so does every file service built on it (directory.h, plainfile.h). The
// DOS code is derived from it in one place (DosCode, dosfs.h), and the users' texts only at the
// store's face. Descriptors stay plain ints, so a directory opened once names its entries
// relative to itself (dirFd), and a name in it costs one look-up, not one per component.
#pragma once

#include <cstddef>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace orva::files {

// One entry of a directory listing: its name, and its type as the listing gives it (DT_DIR,
// DT_REG, DT_LNK, ...; DT_UNKNOWN where the file system does not say).
struct DirEntry {
    std::string name;
    unsigned char type = 0;
};

// The calls of the interface, by kind.
enum class FsOp {
    Open,
    Close,
    Stat,
    StatOpen,
    SetBlocking,
    ReadDir,
    Read,
    ReadAt,
    Write,
    WriteAt,
    Sync,
    Truncate,
    Rename,
    Link,
    Unlink,
    MkDir,
    RmDir,
    ChDir,
    GetCwd,
    SetMode,
    SetGroup,
    Access,
    ReadLink,
    MakeFile,
};
inline constexpr int kFsOpCount = static_cast<int>(FsOp::MakeFile) + 1;
const char* FsOpName(FsOp op);

// A call that failed: which, on which path ("" for a call on an open descriptor that the file
// system does not know the path of), and its errno.
struct FsError {
    FsOp op = FsOp::Open;
    std::string path;
    int err = 0;
};

// Success, or the error of the call.
class [[nodiscard]] FsStatus {
public:
    FsStatus() = default;
    FsStatus(FsError error) : error_(std::move(error)) {}
    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    // The errno, 0 on success.
    int err() const { return error_ ? error_->err : 0; }
    const FsError& error() const { return *error_; }

private:
    std::optional<FsError> error_;
};

// A value, or the error of the call.
template <class T> class [[nodiscard]] FsResult {
public:
    FsResult(T value) : value_(std::move(value)) {}
    FsResult(FsError error) : status_(std::move(error)) {}
    bool ok() const { return status_.ok(); }
    explicit operator bool() const { return ok(); }
    int err() const { return status_.err(); }
    const FsStatus& status() const { return status_; }
    const T& operator*() const { return value_; }
    T& operator*() { return value_; }
    const T* operator->() const { return &value_; }
    T* operator->() { return &value_; }

private:
    T value_{};
    FsStatus status_;
};

// dirFd for a path taken as it is (relative to the current directory).
inline constexpr int kCwd = AT_FDCWD;

class FileSystem {
public:
    FileSystem() = default;
    virtual ~FileSystem() = default;
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // open(2) of path relative to dirFd (kCwd: as it is), with its flags and the mode of a file
    // it creates: the descriptor.
    virtual FsResult<int> Open(int dirFd, const std::string& path, int flags, mode_t mode) = 0;
    virtual FsStatus Close(int fd) = 0;
    // A look-up of path relative to dirFd: stat, or lstat where links are not followed.
    virtual FsResult<struct ::stat> Stat(int dirFd, const std::string& path, bool followLinks) = 0;
    // The same look-up (lstat), its answer as finding the name left it: the type, mode, size,
    // owner and group, with no second question to a network file system for them. A call of
    // kind Stat.
    virtual FsResult<struct ::stat> StatKnown(int dirFd, const std::string& path) = 0;
    // The look-up of an open file. known: only its type, mode, size, owner and group, as the
    // kernel knows them already (on a network file system, asking afresh is one more round
    // trip).
    virtual FsResult<struct ::stat> StatOpen(int fd, bool known) = 0;
    // Puts an open file back into blocking mode.
    virtual FsStatus SetBlocking(int fd) = 0;
    // The next entries of an open directory, "." and ".." left out, appended to out: false at
    // its end (a batch may hold no entry and still not be the end). A read that fails is no end.
    virtual FsResult<bool> ReadDir(int fd, std::vector<DirEntry>& out) = 0;
    // One read or write (a signal's interruption is retried): the bytes done, 0 at the end.
    virtual FsResult<std::size_t> Read(int fd, void* buf, std::size_t size) = 0;
    virtual FsResult<std::size_t> ReadAt(int fd, void* buf, std::size_t size, off_t offset) = 0;
    virtual FsResult<std::size_t> Write(int fd, const void* data, std::size_t size) = 0;
    virtual FsResult<std::size_t> WriteAt(int fd, const void* data, std::size_t size,
                                          off_t offset) = 0;
    // fsync(2) of an open file or directory.
    virtual FsStatus Sync(int fd) = 0;
    virtual FsStatus Truncate(int fd, off_t length) = 0;
    // The calls that change a directory, each on names relative to a directory (kCwd: as they
    // are). The error names the path of the call as given.
    virtual FsStatus Rename(int fromDir, const std::string& from, int toDir,
                            const std::string& to) = 0;
    // A hard link: to becomes another name of from.
    virtual FsStatus Link(int fromDir, const std::string& from, int toDir,
                          const std::string& to) = 0;
    virtual FsStatus Unlink(int dirFd, const std::string& path) = 0;
    virtual FsStatus MkDir(int dirFd, const std::string& path, mode_t mode) = 0;
    // An empty file made where there is none (mknod(2) of a plain file): nothing to open or
    // close, so one call where open(2) and close(2) would be two on a file server.
    virtual FsStatus MakeFile(int dirFd, const std::string& path, mode_t mode) = 0;
    virtual FsStatus RmDir(int dirFd, const std::string& path) = 0;
    virtual FsStatus ChDir(const std::string& path) = 0;
    virtual FsResult<std::string> GetCwd() = 0;
    // The permission bits, of an open file (fd >= 0) or else of path.
    virtual FsStatus SetMode(int fd, const std::string& path, mode_t mode) = 0;
    // The group (the owner stays), of an open file (fd >= 0) or else of path.
    virtual FsStatus SetGroup(int fd, const std::string& path, gid_t group) = 0;
    // access(2): whether the caller may use path as mode asks (R_OK, W_OK, X_OK).
    virtual FsStatus Access(const std::string& path, int mode) = 0;
    // What the symbolic link at path holds (the kernel's links of /proc too).
    virtual FsResult<std::string> ReadLink(const std::string& path) = 0;
};

// The POSIX file system: the only code that makes these calls.
FileSystem& PosixFileSystem();

// A file system that hands every call on to another: the base of decorations, which override
// what they change, or only hear of each call before it is handed on (Entering).
class FileSystemWrapper : public FileSystem {
public:
    explicit FileSystemWrapper(FileSystem& target) : target_(target) {}
    FileSystem& target() const { return target_; }

    FsResult<int> Open(int dirFd, const std::string& path, int flags, mode_t mode) override;
    FsStatus Close(int fd) override;
    FsResult<struct ::stat> Stat(int dirFd, const std::string& path, bool followLinks) override;
    FsResult<struct ::stat> StatKnown(int dirFd, const std::string& path) override;
    FsResult<struct ::stat> StatOpen(int fd, bool known) override;
    FsStatus SetBlocking(int fd) override;
    FsResult<bool> ReadDir(int fd, std::vector<DirEntry>& out) override;
    FsResult<std::size_t> Read(int fd, void* buf, std::size_t size) override;
    FsResult<std::size_t> ReadAt(int fd, void* buf, std::size_t size, off_t offset) override;
    FsResult<std::size_t> Write(int fd, const void* data, std::size_t size) override;
    FsResult<std::size_t> WriteAt(int fd, const void* data, std::size_t size,
                                  off_t offset) override;
    FsStatus Sync(int fd) override;
    FsStatus Truncate(int fd, off_t length) override;
    FsStatus Rename(int fromDir, const std::string& from, int toDir,
                    const std::string& to) override;
    FsStatus Link(int fromDir, const std::string& from, int toDir, const std::string& to) override;
    FsStatus Unlink(int dirFd, const std::string& path) override;
    FsStatus MkDir(int dirFd, const std::string& path, mode_t mode) override;
    FsStatus MakeFile(int dirFd, const std::string& path, mode_t mode) override;
    FsStatus RmDir(int dirFd, const std::string& path) override;
    FsStatus ChDir(const std::string& path) override;
    FsResult<std::string> GetCwd() override;
    FsStatus SetMode(int fd, const std::string& path, mode_t mode) override;
    FsStatus SetGroup(int fd, const std::string& path, gid_t group) override;
    FsStatus Access(const std::string& path, int mode) override;
    FsResult<std::string> ReadLink(const std::string& path) override;

protected:
    // Told of each call before it is handed on: nothing here.
    virtual void Entering(FsOp /*op*/) {}

private:
    FileSystem& target_;
};

} // namespace orva::files
