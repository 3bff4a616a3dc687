#include "storeops.h"

#include "dosfs.h"
#include "errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace orva::store {

namespace {

// Opens path, looking it up without regard to case only when it is not there as written.
int openResolved(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        std::string resolved = dos::ResolvePath(path);
        if (resolved != path) fd = ::open(resolved.c_str(), flags | O_CLOEXEC);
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
    if (!path.empty() && path.back() == '/' && path.size() > 1) return path.substr(0, path.size() - 1);
    return path;
}

} // namespace

bool FileExists(const std::string& path) {
    if (path.empty() || dos::NamesDrive(path)) return false;
    auto slash = path.find_last_of('/');
    std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                        : std::string_view(path).substr(slash + 1);
    if (name.empty() || name.front() == '.' || name.find_first_of("*?") != std::string_view::npos)
        return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        std::string resolved = dos::ResolvePath(path);
        if (resolved == path || ::stat(resolved.c_str(), &st) != 0) return false;
    }
    return S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    std::string p = dropTrailingSlash(path);
    if (p.empty() || dos::NamesDrive(p)) return false;
    if (p != "/") {
        auto slash = p.find_last_of('/');
        std::string_view name = slash == std::string::npos ? std::string_view(p)
                                                            : std::string_view(p).substr(slash + 1);
        if (!name.empty() && name.front() == '.' && name != "." && name != "..") return false;
    }
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        std::string resolved = dos::ResolvePath(p);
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
    if (p.size() < 3 || DirectoryExists(p)) return;
    std::string parent = dos::ExtractFilePath(p);
    if (!parent.empty()) ForceDirectories(parent);
    dos::MkDir(p);
}

void RecursiveDelete(const std::string& dir) {
    dos::SearchRec rec;
    std::vector<std::string> subdirs, files;
    // Collect first, so deleting does not disturb the directory being read.
    for (int r = dos::FindFirst(dir + "/*.*", dos::faDirectory, rec); r == 0; r = dos::FindNext(rec)) {
        if (rec.Attr & dos::faDirectory) subdirs.push_back(rec.Name);
        else files.push_back(rec.Name);
    }
    dos::FindClose(rec);
    std::string base = dos::ResolvePath(dir);
    for (const auto& name : subdirs) RecursiveDelete(base + "/" + name);
    for (const auto& name : files) dos::DeleteFile(base + "/" + name);
    dos::RmDir(base);
}

std::size_t RecordRead(const std::string& path, void* buf, std::size_t size) {
    // Non-blocking open: a pipe or device in the store must not hang the program.
    int fd = openResolved(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) throw FileOpenError(path);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw FileOpenError(path);
    }
    auto p = static_cast<char*>(buf);
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, p + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    std::memset(p + got, 0, size - got);
    return got;
}

void ReplaceFile(const std::string& path, const void* data, std::size_t size) {
    // An existing file spelt in another case is the one replaced.
    std::string target = dos::ResolvePath(path);
    std::string dir = dos::ExtractFilePath(target);
    std::string name = target.substr(dir.size());
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        // A hidden name: no search of the store ever lists it.
        temp = dir + "." + name + "." + std::to_string(rng() % 1000000000ULL) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw FileCreateError(path);
    bool ok = writeAll(fd, data, size) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) {
        struct stat st;
        // Keep the old file's permissions: a read-only record stays read-only.
        if (::stat(target.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) ok = false;
            else ::chmod(temp.c_str(), st.st_mode & 07777);
        }
    }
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
    int fd = openResolved(path, O_WRONLY);
    if (fd < 0) throw FileOpenError(path);
    // A short write is not reported, as with the original streams.
    (void)writeAll(fd, buf, size);
    ::close(fd);
}

void CreateEmptyFile(const std::string& path) {
    int fd = openResolved(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) throw FileCreateError(path);
    ::close(fd);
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
