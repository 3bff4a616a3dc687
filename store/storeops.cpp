#include "storeops.h"

#include "dosfs.h"
#include "errors.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace orva::store {

namespace {

bool readOnly(const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Opens an existing regular file, looking it up without regard to case only when it is not
// there as written. Never blocks: a pipe or device in the store is refused, not waited on.
// A read-only file is not opened for writing, as DOS refused it, whoever runs the program.
int openExisting(const std::string& path, int flags) {
    struct stat st;
    int fd = dos::OpenPlainFile(path, flags, st);
    if (fd < 0 && errno == ENOENT) {
        std::string resolved = dos::ResolveMissingPath(path);
        if (resolved != path) fd = dos::OpenPlainFile(resolved, flags, st);
    }
    if (fd < 0) return -1;
    bool writing = (flags & O_ACCMODE) != O_RDONLY;
    if (writing && readOnly(st)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// False with errno set when a write fails; a write that makes no progress counts as failed.
bool writeAll(int fd, const void* data, std::size_t size) {
    auto p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool preadAll(int fd, char* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::pread(fd, data + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool pwriteAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A write, sync, close or rename that failed, as the user reads it: a full disk or quota by
// its name, anything else as the file that could not be written.
[[noreturn]] void throwWriteFailure(int err, const std::string& path, WriteMode mode) {
    if (err == ENOSPC || err == EDQUOT) throw InOutError(101);
    if (mode == WriteMode::InPlace) throw FileOpenError(path);
    throw FileCreateError(path);
}

// Makes a rename in dir durable; 0 or the errno of the failure. A file system that cannot
// sync directories says so with EINVAL or ENOTSUP, which is nothing to report.
int syncDirectory(const std::string& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return (errno == EACCES || errno == EPERM) ? 0 : errno;
    int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP) err = 0;
    return err;
}

// What an in-place rewrite overwrites, to be put back when the rewrite fails.
struct FormerBytes {
    std::string bytes;
    off_t length = 0;
    bool known = false;

    FormerBytes(int fd, std::size_t size) {
        struct stat st;
        if (::fstat(fd, &st) != 0) return;
        length = st.st_size;
        bytes.resize(std::min<std::size_t>(size, static_cast<std::size_t>(st.st_size)));
        known = preadAll(fd, bytes.data(), bytes.size());
    }
    // Best effort: the failure being reported is the rewrite's.
    void putBack(int fd, std::size_t written) const {
        if (!known) return;
        (void)pwriteAll(fd, bytes.data(), bytes.size());
        if (static_cast<std::size_t>(length) < written) (void)::ftruncate(fd, length);
        (void)::fsync(fd);
    }
};

std::string dropTrailingSlash(const std::string& path) {
    if (!path.empty() && path.back() == '/' && path.size() > 1)
        return path.substr(0, path.size() - 1);
    return path;
}

std::string_view lastName(std::string_view path) {
    auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The names ReplaceFile writes aside: "." + final name + "." + digits + ".tmp".
constexpr std::string_view kTempSuffix = ".tmp";

// A kept copy is read whole into memory: no glyph comes near this size.
constexpr std::size_t kMaxKeptCopyBytes = 64u * 1024 * 1024;

std::string tempName(const std::string& dir, const std::string& name, std::uint64_t n) {
    return dir + "." + name + "." + std::to_string(n) + std::string(kTempSuffix);
}

// A file that no search lists, holding a copy of target (whose stat is old) with its group
// and mode; false where it cannot be read or copied whole.
bool keepCopy(const std::string& target, const struct stat& old, const std::string& dir,
              const std::string& name, std::mt19937_64& rng, std::string& aside) {
    std::string bytes;
    if (dos::ReadPlainFile(target, kMaxKeptCopyBytes, bytes) != dos::FileRead::Read ||
        bytes.size() != static_cast<std::size_t>(old.st_size))
        return false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        aside = tempName(dir, name, rng() % 1000000000ULL);
        const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        // Put back, it is the old file again: its group and mode too.
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        (void)::fchmod(fd, old.st_mode & 07777);
        bool ok = writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        if (ok) return true;
        ::unlink(aside.c_str());
        return false;
    }
    return false;
}

bool isReplaceTemp(std::string_view name) {
    if (name.size() < 1 + 1 + 1 + 1 + kTempSuffix.size() || name.front() != '.' ||
        !name.ends_with(kTempSuffix))
        return false;
    std::string_view body = name.substr(1, name.size() - 1 - kTempSuffix.size());
    auto dot = body.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == body.size()) return false;
    for (char c : body.substr(dot + 1))
        if (c < '0' || c > '9') return false;
    return true;
}

// A save that died between writing aside and renaming leaves a hidden temporary file, which
// no search lists and which would keep its directory from ever being removed.
void removeStaleTemps(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> stale;
    while (dirent* e = ::readdir(d))
        if (isReplaceTemp(e->d_name)) stale.emplace_back(e->d_name);
    ::closedir(d);
    for (const auto& name : stale) {
        std::string p = dir + "/" + name;
        struct stat st;
        if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(p.c_str());
    }
}

enum class LookUp { File, NoFile, Failed };

// Whether the look-up's error says that no file is there, rather than that none could be seen.
bool namesNoFile(int err) {
    return err == ENOENT || err == ENOTDIR || err == ELOOP || err == ENAMETOOLONG;
}

LookUp lookUpFile(const std::string& path) {
    dos::NoteAccess();
    if (path.empty() || dos::NamesDrive(path)) return LookUp::NoFile;
    std::string_view name = lastName(path);
    // Hidden files are not found, as a DOS search without attributes did not find them.
    if (name.empty() || name.front() == '.' || name.find_first_of("*?") != std::string_view::npos)
        return LookUp::NoFile;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return namesNoFile(errno) ? LookUp::NoFile : LookUp::Failed;
        std::string resolved = dos::ResolveMissingPath(path);
        if (resolved == path) return LookUp::NoFile;
        if (::stat(resolved.c_str(), &st) != 0)
            return namesNoFile(errno) ? LookUp::NoFile : LookUp::Failed;
    }
    return S_ISREG(st.st_mode) ? LookUp::File : LookUp::NoFile;
}

} // namespace

bool FileExists(const std::string& path) {
    return lookUpFile(path) == LookUp::File;
}

bool FileFound(const std::string& path) {
    const LookUp found = lookUpFile(path);
    if (found == LookUp::Failed) throw FileOpenError(path);
    return found == LookUp::File;
}

bool DirectoryExists(const std::string& path) {
    dos::NoteAccess();
    std::string p = dropTrailingSlash(path);
    if (p.empty() || dos::NamesDrive(p)) return false;
    if (p != "/") {
        std::string_view name = lastName(p);
        if (!name.empty() && name.front() == '.' && name != "." && name != "..") return false;
    }
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        std::string resolved = dos::ResolveMissingPath(p);
        if (resolved == p || ::stat(resolved.c_str(), &st) != 0) return false;
    }
    return S_ISDIR(st.st_mode);
}

std::vector<std::string> SubdirectoryList(const std::string& pattern) {
    std::vector<std::string> ids;
    ForEachSubdirectory(pattern, [&ids](std::string_view id) { ids.emplace_back(id); });
    return ids;
}

void ForEachSubdirectory(const std::string& pattern,
                         const std::function<void(std::string_view id)>& each) {
    dos::SearchRec rec;
    for (int r = dos::FindFirst(pattern, dos::faDirectory, rec); r == 0; r = dos::FindNext(rec)) {
        if (!(rec.Attr & dos::faDirectory)) continue;
        each(std::string_view(rec.Name).substr(0, rec.Name.find('.')));
    }
    dos::FindClose(rec);
}

void ForceDirectories(const std::string& path) {
    std::string p = dropTrailingSlash(path);
    // Nothing, the file system's root or a drive name: there is nothing to make.
    if (p.empty() || p == "/" || (p.size() == 2 && p[1] == ':') || DirectoryExists(p)) return;
    std::string parent = dos::ExtractFilePath(p);
    if (!parent.empty()) ForceDirectories(parent);
    dos::MkDir(p);
}

void RecursiveDelete(const std::string& dir) {
    {
        // A directory reached through a link is removed as a link: its contents are elsewhere.
        std::string link = dropTrailingSlash(dos::ResolvePath(dir));
        struct stat st;
        if (::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            if (::unlink(link.c_str()) != 0) throw InOutError(dos::DosErrorFromErrno(errno, true));
            return;
        }
    }
    dos::SearchRec rec;
    std::vector<std::string> subdirs, files;
    // Collect first, so deleting does not disturb the directory being read.
    for (int r = dos::FindFirst(dir + "/*.*", dos::faDirectory, rec); r == 0;
         r = dos::FindNext(rec)) {
        if (rec.Attr & dos::faDirectory)
            subdirs.push_back(rec.Name);
        else
            files.push_back(rec.Name);
    }
    dos::FindClose(rec);
    std::string base = dos::ResolvePath(dir);
    for (const auto& name : subdirs) {
        std::string sub = base + "/" + name;
        struct stat st;
        // A link to a directory is removed as a link: the delete never reaches outside.
        if (::lstat(sub.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            dos::DeleteFile(sub);
        else
            RecursiveDelete(sub);
    }
    for (const auto& name : files)
        dos::DeleteFile(base + "/" + name);
    removeStaleTemps(base);
    dos::RmDir(base);
}

std::size_t RecordRead(const std::string& path, void* buf, std::size_t size) {
    int fd = openExisting(path, O_RDONLY);
    if (fd < 0) throw FileOpenError(path);
    auto p = static_cast<char*>(buf);
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, p + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // A read that fails (a flaky share) is not the end of the file: taken for one, the
            // rest would read as zeros and be shown, and saved back, as data.
            ::close(fd);
            throw FileOpenError(path);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // The bytes a short file lacks read as zero, never as what the buffer held before.
    std::memset(p + got, 0, size - got);
    return got;
}

void ReplaceFile(const std::string& path, const void* data, std::size_t size, bool* renamed) {
    if (renamed) *renamed = false;
    // An existing file spelt in another case is the one replaced.
    std::string target = dos::ResolvePath(path);
    struct stat old;
    bool existed = ::stat(target.c_str(), &old) == 0;
    // What cannot be looked at is not written over.
    if (!existed && errno != ENOENT) throw FileCreateError(path);
    // DOS would not create over a read-only file, nor over a directory or device.
    if (existed && (!S_ISREG(old.st_mode) || readOnly(old))) throw FileCreateError(path);
    std::string dir = dos::ExtractFilePath(target);
    std::string name = target.substr(dir.size());
    if (name.empty()) throw FileCreateError(path);
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        // A hidden name: no search of the store ever lists it.
        temp = tempName(dir, name, rng() % 1000000000ULL);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw FileCreateError(path);
    if (existed) {
        // The new file keeps the old one's group, where the saver may set it (launchers may
        // read the store through a group), then its permission bits, which a change of group
        // could have cut.
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        (void)::fchmod(fd, old.st_mode & 07777);
    }
    // Unlike the original, a short write (a full disk) fails the save and keeps the old file.
    int err = 0;
    if (!writeAll(fd, data, size) || ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        throwWriteFailure(err, path, WriteMode::Replace);
    }
    if (renamed) *renamed = true;
    // The new name is on disk only once its directory is: a crash would otherwise lose a
    // save the user saw succeed.
    if (int e = syncDirectory(dir)) throwWriteFailure(e, path, WriteMode::Replace);
}

void RecordWrite(const std::string& path, const void* buf, std::size_t size, WriteMode mode) {
    if (mode == WriteMode::Replace) {
        ReplaceFile(path, buf, size);
        return;
    }
    // Opened for reading too, so what the rewrite overwrites can be put back if it fails.
    int fd = openExisting(path, O_RDWR);
    if (fd < 0) fd = openExisting(path, O_WRONLY);
    if (fd < 0) throw FileOpenError(path);
    const FormerBytes former(fd, size);
    // Unlike the original, a short write (a full disk) is reported.
    int err = 0;
    if (!writeAll(fd, buf, size) || ::fsync(fd) != 0) err = errno;
    if (err != 0) {
        former.putBack(fd, size);
        ::close(fd);
        throwWriteFailure(err, path, mode);
    }
    if (::close(fd) != 0) {
        // A network file system may report the failed write only now.
        err = errno;
        const int again = openExisting(path, O_WRONLY);
        if (again >= 0) {
            former.putBack(again, size);
            ::close(again);
        }
        throwWriteFailure(err, path, mode);
    }
}

void CreateEmptyFile(const std::string& path) {
    // An existing file in another case is the one cut; a new one is made as written.
    std::string target = dos::ResolvePath(path);
    struct stat st;
    int fd = dos::OpenPlainFile(target, O_WRONLY | O_CREAT, st);
    if (fd < 0) throw FileCreateError(path);
    bool ok = !readOnly(st) && ::ftruncate(fd, 0) == 0;
    ::close(fd);
    if (!ok) throw FileCreateError(path);
}

KeptFile::KeptFile(const std::string& path) : target_(dos::ResolvePath(path)) {
    if (::lstat(target_.c_str(), &old_) != 0) {
        if (errno != ENOENT) throw FileCreateError(path);
        state_ = State::Missing;
        return;
    }
    // A directory, pipe or device in the way, or a read-only file, also through a link, is
    // refused by the save itself and left alone: moved aside, it would no longer be refused.
    struct stat followed;
    const bool refused = S_ISLNK(old_.st_mode)
                             ? ::stat(target_.c_str(), &followed) == 0 &&
                                   (!S_ISREG(followed.st_mode) || readOnly(followed))
                             : !S_ISREG(old_.st_mode) || readOnly(old_);
    if (refused) {
        state_ = State::Other;
        return;
    }
    const std::string dir = dos::ExtractFilePath(target_);
    const std::string name = target_.substr(dir.size());
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    // A hidden name like the replacement's own, so a delete of the directory clears it too.
    for (int attempt = 0; attempt < 8; ++attempt) {
        aside_ = tempName(dir, name, rng() % 1000000000ULL);
        if (::link(target_.c_str(), aside_.c_str()) == 0) {
            state_ = State::Linked;
            return;
        }
        if (errno != EEXIST) break;
    }
    // No hard links here (some shares): a copy is kept aside, so that readers meanwhile still
    // find the old file in its place.
    if (S_ISREG(old_.st_mode) && keepCopy(target_, old_, dir, name, rng, aside_)) {
        state_ = State::Copied;
        return;
    }
    // Nor can it be read: it is moved aside for the time of the save.
    for (int attempt = 0; attempt < 8; ++attempt) {
        aside_ = tempName(dir, name, rng() % 1000000000ULL);
        struct stat st;
        if (::lstat(aside_.c_str(), &st) == 0) continue;
        if (::rename(target_.c_str(), aside_.c_str()) == 0) {
            state_ = State::Moved;
            return;
        }
        break;
    }
    throw FileCreateError(path);
}

KeptFile::~KeptFile() {
    restore();
}

void KeptFile::restore() noexcept {
    switch (state_) {
    case State::Linked:
    case State::Copied: {
        // Nothing replaced it after all: the old file is still in its place (and for a link,
        // the two names are one file, and a rename between them would do nothing).
        struct stat now;
        if (::lstat(target_.c_str(), &now) == 0 && now.st_dev == old_.st_dev &&
            now.st_ino == old_.st_ino) {
            ::unlink(aside_.c_str());
            break;
        }
        [[fallthrough]];
    }
    case State::Moved:
        // If even this fails, the old file stays aside rather than be lost.
        if (::rename(aside_.c_str(), target_.c_str()) == 0)
            (void)syncDirectory(dos::ExtractFilePath(target_));
        break;
    case State::Missing: {
        // What the failed save made where nothing was.
        struct stat st;
        if (::lstat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(target_.c_str());
        break;
    }
    case State::Other:
    case State::Done:
        break;
    }
    state_ = State::Done;
}

void KeptFile::release() noexcept {
    if (state_ == State::Linked || state_ == State::Copied || state_ == State::Moved)
        ::unlink(aside_.c_str());
    if (state_ == State::Moved && S_ISREG(old_.st_mode)) {
        // Made anew while the old file was aside: it takes the old one's group and mode.
        (void)::chown(target_.c_str(), static_cast<uid_t>(-1), old_.st_gid);
        (void)::chmod(target_.c_str(), old_.st_mode & 07777);
    }
    state_ = State::Done;
}

// The bytes read go through the same parsers that the fuzz targets feed from memory.
Str255 ReadStr255File(const std::string& path) {
    std::array<std::uint8_t, sizeof(Str255)> bytes;
    std::size_t got = RecordRead(path, bytes.data(), bytes.size());
    return ParseStr255({bytes.data(), got});
}

ItemRecord ReadItemFile(const std::string& path) {
    std::array<std::uint8_t, sizeof(ItemRecord)> bytes;
    std::size_t got = RecordRead(path, bytes.data(), bytes.size());
    return ParseItemRecord({bytes.data(), got});
}

} // namespace orva::store
