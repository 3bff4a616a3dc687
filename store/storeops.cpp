#include "storeops.h"

#include "dosfs.h"
#include "errors.h"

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

bool writeAll(int fd, const void* data, std::size_t size) {
    auto p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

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

std::string tempName(const std::string& dir, const std::string& name, std::uint64_t n) {
    return dir + "." + name + "." + std::to_string(n) + std::string(kTempSuffix);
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

} // namespace

bool FileExists(const std::string& path) {
    dos::NoteAccess();
    if (path.empty() || dos::NamesDrive(path)) return false;
    std::string_view name = lastName(path);
    // Hidden files are not found, as a DOS search without attributes did not find them.
    if (name.empty() || name.front() == '.' || name.find_first_of("*?") != std::string_view::npos)
        return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        std::string resolved = dos::ResolveMissingPath(path);
        if (resolved == path || ::stat(resolved.c_str(), &st) != 0) return false;
    }
    return S_ISREG(st.st_mode);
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
    dos::SearchRec rec;
    for (int r = dos::FindFirst(pattern, dos::faDirectory, rec); r == 0; r = dos::FindNext(rec)) {
        if (!(rec.Attr & dos::faDirectory)) continue;
        ids.push_back(rec.Name.substr(0, rec.Name.find('.')));
    }
    dos::FindClose(rec);
    return ids;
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
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // The bytes a short file lacks read as zero, never as what the buffer held before.
    std::memset(p + got, 0, size - got);
    return got;
}

void ReplaceFile(const std::string& path, const void* data, std::size_t size) {
    // An existing file spelt in another case is the one replaced.
    std::string target = dos::ResolvePath(path);
    struct stat old;
    bool existed = ::stat(target.c_str(), &old) == 0;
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
    // Unlike the original, a short write (a full disk) fails the save and keeps the old file.
    bool ok = writeAll(fd, data, size) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // Keep the old file's permission bits for the new one.
    if (ok && existed) ::chmod(temp.c_str(), old.st_mode & 07777);
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw FileCreateError(path);
    }
}

void RecordWrite(const std::string& path, const void* buf, std::size_t size, WriteMode mode) {
    if (mode == WriteMode::Replace) {
        ReplaceFile(path, buf, size);
        return;
    }
    int fd = openExisting(path, O_WRONLY);
    if (fd < 0) throw FileOpenError(path);
    // A short write is not reported, as with the original streams.
    (void)writeAll(fd, buf, size);
    ::close(fd);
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

Str255 ReadStr255File(const std::string& path) {
    Str255 s;
    std::size_t got = RecordRead(path, &s, sizeof s);
    s.clampTo(got);
    return s;
}

ItemRecord ReadItemFile(const std::string& path) {
    ItemRecord rec;
    std::size_t got = RecordRead(path, &rec, sizeof rec);
    ClampItemRecord(rec, got);
    return rec;
}

} // namespace orva::store
