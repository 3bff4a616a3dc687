// The one door to the file system beneath the store and the DOS services: every call they make
// goes through a FileSystem. The program's is the POSIX one, which a program may decorate (the
// busy cursor notes each access) and a test may wrap (faults, delays, counts) in process.
//
// Every call answers in one way: a value or an FsError saying which call failed, on which path
// and with which errno. The DOS layer above turns those into the users' errors (errors.h).
// Descriptors stay plain ints, so a directory opened once names its entries relative to itself.
#pragma once

#include <cstddef>
#include <fcntl.h>
#include <functional>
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

// What a listing hands each entry to: its name and type (as DirEntry's); false stops it.
using EachEntry = std::function<bool(std::string_view name, unsigned char type)>;

// The calls of the interface, by kind.
enum class FsOp {
    Open,
    Close,
    Stat,
    StatOpen,
    SetBlocking,
    ReadDir,
    ListDir,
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
};
inline constexpr int kFsOpCount = static_cast<int>(FsOp::Access) + 1;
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
    // The look-up of an open file. known: only its type, mode and size, as the kernel knows
    // them already (on a network file system, asking afresh is one more round trip).
    virtual FsResult<struct ::stat> StatOpen(int fd, bool known) = 0;
    // Puts an open file back into blocking mode.
    virtual FsStatus SetBlocking(int fd) = 0;
    // The next entries of an open directory, "." and ".." left out, appended to out: false at
    // its end (a batch may hold no entry and still not be the end).
    virtual FsResult<bool> ReadDir(int fd, std::vector<DirEntry>& out) = 0;
    // Lists the directory at path in directory order, each entry to each until it answers
    // false.
    virtual FsStatus ListDir(const std::string& path, const EachEntry& each) = 0;
    // One read or write (a signal's interruption is retried): the bytes done, 0 at the end.
    virtual FsResult<std::size_t> Read(int fd, void* buf, std::size_t size) = 0;
    virtual FsResult<std::size_t> ReadAt(int fd, void* buf, std::size_t size, off_t offset) = 0;
    virtual FsResult<std::size_t> Write(int fd, const void* data, std::size_t size) = 0;
    virtual FsResult<std::size_t> WriteAt(int fd, const void* data, std::size_t size,
                                          off_t offset) = 0;
    // fsync(2) of an open file or directory.
    virtual FsStatus Sync(int fd) = 0;
    virtual FsStatus Truncate(int fd, off_t length) = 0;
    virtual FsStatus Rename(const std::string& from, const std::string& to) = 0;
    // A hard link: to becomes another name of from.
    virtual FsStatus Link(const std::string& from, const std::string& to) = 0;
    virtual FsStatus Unlink(const std::string& path) = 0;
    virtual FsStatus MkDir(const std::string& path, mode_t mode) = 0;
    virtual FsStatus RmDir(const std::string& path) = 0;
    virtual FsStatus ChDir(const std::string& path) = 0;
    virtual FsResult<std::string> GetCwd() = 0;
    // The permission bits, of an open file (fd >= 0) or else of path.
    virtual FsStatus SetMode(int fd, const std::string& path, mode_t mode) = 0;
    // The group (the owner stays), of an open file (fd >= 0) or else of path.
    virtual FsStatus SetGroup(int fd, const std::string& path, gid_t group) = 0;
    // access(2): whether the caller may use path as mode asks (R_OK, W_OK, X_OK).
    virtual FsStatus Access(const std::string& path, int mode) = 0;
};

// The POSIX file system: the only code that makes these calls.
FileSystem& PosixFileSystem();

// A file system that hands every call on to another: the base of decorations, which override
// what they change.
class FileSystemWrapper : public FileSystem {
public:
    explicit FileSystemWrapper(FileSystem& target) : target_(target) {}
    FileSystem& target() const { return target_; }

    FsResult<int> Open(int dirFd, const std::string& path, int flags, mode_t mode) override;
    FsStatus Close(int fd) override;
    FsResult<struct ::stat> Stat(int dirFd, const std::string& path, bool followLinks) override;
    FsResult<struct ::stat> StatOpen(int fd, bool known) override;
    FsStatus SetBlocking(int fd) override;
    FsResult<bool> ReadDir(int fd, std::vector<DirEntry>& out) override;
    FsStatus ListDir(const std::string& path, const EachEntry& each) override;
    FsResult<std::size_t> Read(int fd, void* buf, std::size_t size) override;
    FsResult<std::size_t> ReadAt(int fd, void* buf, std::size_t size, off_t offset) override;
    FsResult<std::size_t> Write(int fd, const void* data, std::size_t size) override;
    FsResult<std::size_t> WriteAt(int fd, const void* data, std::size_t size,
                                  off_t offset) override;
    FsStatus Sync(int fd) override;
    FsStatus Truncate(int fd, off_t length) override;
    FsStatus Rename(const std::string& from, const std::string& to) override;
    FsStatus Link(const std::string& from, const std::string& to) override;
    FsStatus Unlink(const std::string& path) override;
    FsStatus MkDir(const std::string& path, mode_t mode) override;
    FsStatus RmDir(const std::string& path) override;
    FsStatus ChDir(const std::string& path) override;
    FsResult<std::string> GetCwd() override;
    FsStatus SetMode(int fd, const std::string& path, mode_t mode) override;
    FsStatus SetGroup(int fd, const std::string& path, gid_t group) override;
    FsStatus Access(const std::string& path, int mode) override;

private:
    FileSystem& target_;
};

// The file system of the process, which the forms without one use: the POSIX one until the
// program's main (or a test) sets another, which must outlive every use.
FileSystem& ProcessFileSystem();
void SetProcessFileSystem(FileSystem& fs);

} // namespace orva::files
