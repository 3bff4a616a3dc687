#include "store/storeops.h"

#include "platform/dosfs.h"
#include "platform/errors.h"
#include "platform/replacefile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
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

// A write, sync or close of an in-place rewrite that failed, as the user reads it: a full disk
// or quota by its name, anything else as the file that could not be written.
[[noreturn]] void throwRewriteFailure(int err, const std::string& path) {
    if (err == ENOSPC || err == EDQUOT) throw platform::InOutError(101);
    throw platform::FileOpenError(path);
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
    if (found == LookUp::Failed) throw platform::FileOpenError(path);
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
            if (::unlink(link.c_str()) != 0)
                throw platform::InOutError(dos::DosErrorFromErrno(errno, true));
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
        std::string sub = base;
        sub += '/';
        sub += name;
        struct stat st;
        // A link to a directory is removed as a link: the delete never reaches outside.
        if (::lstat(sub.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            dos::DeleteFile(sub);
        else
            RecursiveDelete(sub);
    }
    for (const auto& name : files) {
        std::string file = base;
        file += '/';
        file += name;
        dos::DeleteFile(file);
    }
    dos::RemoveReplaceLeftovers(base);
    dos::RmDir(base);
}

std::size_t RecordRead(const std::string& path, void* buf, std::size_t size) {
    int fd = openExisting(path, O_RDONLY);
    if (fd < 0) throw platform::FileOpenError(path);
    auto p = static_cast<char*>(buf);
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, p + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // A read that fails (a flaky share) is not the end of the file: taken for one, the
            // rest would read as zeros and be shown, and saved back, as data.
            ::close(fd);
            throw platform::FileOpenError(path);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // The bytes a short file lacks read as zero, never as what the buffer held before.
    std::memset(p + got, 0, size - got);
    return got;
}

void RecordWrite(const std::string& path, const void* buf, std::size_t size, WriteMode mode) {
    if (mode == WriteMode::Replace) {
        ReplaceFile(path, buf, size);
        return;
    }
    // Opened for reading too, so what the rewrite overwrites can be put back if it fails.
    int fd = openExisting(path, O_RDWR);
    if (fd < 0) fd = openExisting(path, O_WRONLY);
    if (fd < 0) throw platform::FileOpenError(path);
    const FormerBytes former(fd, size);
    // Unlike the original, a short write (a full disk) is reported.
    int err = 0;
    if (!dos::WriteAll(fd, buf, size) || ::fsync(fd) != 0) err = errno;
    if (err != 0) {
        former.putBack(fd, size);
        ::close(fd);
        throwRewriteFailure(err, path);
    }
    if (::close(fd) != 0) {
        // A network file system may report the failed write only now.
        err = errno;
        const int again = openExisting(path, O_WRONLY);
        if (again >= 0) {
            former.putBack(again, size);
            ::close(again);
        }
        throwRewriteFailure(err, path);
    }
}

void CreateEmptyFile(const std::string& path) {
    // An existing file in another case is the one cut; a new one is made as written.
    std::string target = dos::ResolvePath(path);
    struct stat st;
    // Opened for reading too where it may be: smbnetfs cannot cut a file opened write-only.
    int fd = dos::OpenPlainFile(target, O_RDWR | O_CREAT, st);
    if (fd < 0 && errno == EACCES) fd = dos::OpenPlainFile(target, O_WRONLY | O_CREAT, st);
    if (fd < 0) throw platform::FileCreateError(path);
    bool ok = !readOnly(st) && ::ftruncate(fd, 0) == 0;
    ::close(fd);
    if (!ok) throw platform::FileCreateError(path);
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
