#include "store/storeops.h"

#include "platform/base/errors.h"
#include "platform/files/dosfs.h"
#include "platform/files/replacefile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>

namespace orva::store {

using files::FileSystem;
using files::FsError;
using files::FsOp;
using files::FsResult;
using files::FsStatus;
using files::kCwd;

namespace {

bool readOnly(const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Opens an existing regular file, looking it up without regard to case only when it is not
// there as written. Never blocks: a pipe or device in the store is refused, not waited on.
// A read-only file is not opened for writing, as DOS refused it, whoever runs the program.
FsResult<int> openExisting(FileSystem& fs, const std::string& path, int flags) {
    struct stat st {};
    FsResult<int> fd = files::AsWrittenElseFound(
        fs, path, [&](const std::string& at) { return files::OpenPlain(fs, kCwd, at, flags, st); });
    if (!fd) return fd;
    const bool writing = (flags & O_ACCMODE) != O_RDONLY;
    if (writing && readOnly(st)) {
        (void)fs.Close(*fd);
        return FsError{FsOp::Open, path, EACCES};
    }
    return fd;
}

bool preadAll(FileSystem& fs, int fd, char* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const FsResult<std::size_t> n =
            fs.ReadAt(fd, data + got, size - got, static_cast<off_t>(got));
        if (!n || *n == 0) return false;
        got += *n;
    }
    return true;
}

bool pwriteAll(FileSystem& fs, int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const FsResult<std::size_t> n =
            fs.WriteAt(fd, data + done, size - done, static_cast<off_t>(done));
        if (!n || *n == 0) return false;
        done += *n;
    }
    return true;
}

// A write, sync or close of an in-place rewrite that failed, as the user reads it: a full disk
// or quota by its name, anything else as the file that could not be written.
[[noreturn]] void throwRewriteFailure(int err, const std::string& path) {
    if (err == ENOSPC || err == EDQUOT) throw base::InOutError(101);
    throw base::FileOpenError(path);
}

// What an in-place rewrite overwrites, to be put back when the rewrite fails.
struct FormerBytes {
    std::string bytes;
    off_t length = 0;
    bool known = false;

    FormerBytes(FileSystem& fs, int fd, std::size_t size) {
        const FsResult<struct stat> st = fs.StatOpen(fd, false);
        if (!st) return;
        length = st->st_size;
        bytes.resize(std::min<std::size_t>(size, static_cast<std::size_t>(st->st_size)));
        known = preadAll(fs, fd, bytes.data(), bytes.size());
    }
    // Best effort: the failure being reported is the rewrite's.
    void putBack(FileSystem& fs, int fd, std::size_t written) const {
        if (!known) return;
        (void)pwriteAll(fs, fd, bytes.data(), bytes.size());
        if (static_cast<std::size_t>(length) < written) (void)fs.Truncate(fd, length);
        (void)fs.Sync(fd);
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

// A look-up that follows links, of the path as written, else as found without regard to case.
FsResult<struct stat> lookUp(FileSystem& fs, const std::string& path) {
    return files::AsWrittenElseFound(
        fs, path, [&fs](const std::string& at) { return fs.Stat(kCwd, at, true); });
}

LookUp lookUpFile(FileSystem& fs, const std::string& path) {
    if (path.empty() || files::NamesDrive(path)) return LookUp::NoFile;
    std::string_view name = lastName(path);
    // Hidden files are not found, as a DOS search without attributes did not find them.
    if (name.empty() || name.front() == '.' || name.find_first_of("*?") != std::string_view::npos)
        return LookUp::NoFile;
    const FsResult<struct stat> st = lookUp(fs, path);
    if (!st) return namesNoFile(st.err()) ? LookUp::NoFile : LookUp::Failed;
    return S_ISREG(st->st_mode) ? LookUp::File : LookUp::NoFile;
}

} // namespace

bool FileExists(FileSystem& fs, const std::string& path) {
    return lookUpFile(fs, path) == LookUp::File;
}

bool FileExists(const std::string& path) {
    return FileExists(files::ProcessFileSystem(), path);
}

bool FileFound(FileSystem& fs, const std::string& path) {
    const LookUp found = lookUpFile(fs, path);
    if (found == LookUp::Failed) throw base::FileOpenError(path);
    return found == LookUp::File;
}

bool FileFound(const std::string& path) {
    return FileFound(files::ProcessFileSystem(), path);
}

bool DirectoryExists(FileSystem& fs, const std::string& path) {
    std::string p = dropTrailingSlash(path);
    if (p.empty() || files::NamesDrive(p)) return false;
    if (p != "/") {
        std::string_view name = lastName(p);
        if (!name.empty() && name.front() == '.' && name != "." && name != "..") return false;
    }
    const FsResult<struct stat> st = lookUp(fs, p);
    return st && S_ISDIR(st->st_mode);
}

bool DirectoryExists(const std::string& path) {
    return DirectoryExists(files::ProcessFileSystem(), path);
}

std::vector<std::string> SubdirectoryList(FileSystem& fs, const std::string& pattern) {
    std::vector<std::string> ids;
    ForEachSubdirectory(fs, pattern, [&ids](std::string_view id) { ids.emplace_back(id); });
    return ids;
}

std::vector<std::string> SubdirectoryList(const std::string& pattern) {
    return SubdirectoryList(files::ProcessFileSystem(), pattern);
}

void ForEachSubdirectory(FileSystem& fs, const std::string& pattern,
                         const std::function<void(std::string_view id)>& each) {
    files::SearchRec rec;
    for (int r = files::FindFirst(fs, pattern, files::faDirectory, rec); r == 0;
         r = files::FindNext(rec)) {
        if (!(rec.Attr & files::faDirectory)) continue;
        each(std::string_view(rec.Name).substr(0, rec.Name.find('.')));
    }
    files::FindClose(rec);
}

void ForEachSubdirectory(const std::string& pattern,
                         const std::function<void(std::string_view id)>& each) {
    ForEachSubdirectory(files::ProcessFileSystem(), pattern, each);
}

void ForceDirectories(FileSystem& fs, const std::string& path) {
    std::string p = dropTrailingSlash(path);
    // Nothing, the file system's root or a drive name: there is nothing to make.
    if (p.empty() || p == "/" || (p.size() == 2 && p[1] == ':') || DirectoryExists(fs, p)) return;
    std::string parent = files::ExtractFilePath(p);
    if (!parent.empty()) ForceDirectories(fs, parent);
    files::MkDir(fs, p);
}

void ForceDirectories(const std::string& path) {
    ForceDirectories(files::ProcessFileSystem(), path);
}

void RecursiveDelete(FileSystem& fs, const std::string& dir) {
    {
        // A directory reached through a link is removed as a link: its contents are elsewhere.
        std::string link = dropTrailingSlash(files::ResolvePath(fs, dir));
        const FsResult<struct stat> st = fs.Stat(kCwd, link, false);
        if (st && S_ISLNK(st->st_mode)) {
            if (FsStatus gone = fs.Unlink(link); !gone)
                throw base::InOutError(files::DosErrorFromErrno(gone.err(), true));
            return;
        }
    }
    files::SearchRec rec;
    std::vector<std::string> subdirs, files;
    // Collect first, so deleting does not disturb the directory being read.
    for (int r = files::FindFirst(fs, dir + "/*.*", files::faDirectory, rec); r == 0;
         r = files::FindNext(rec)) {
        if (rec.Attr & files::faDirectory)
            subdirs.push_back(rec.Name);
        else
            files.push_back(rec.Name);
    }
    files::FindClose(rec);
    std::string base = files::ResolvePath(fs, dir);
    for (const auto& name : subdirs) {
        std::string sub = base;
        sub += '/';
        sub += name;
        const FsResult<struct stat> st = fs.Stat(kCwd, sub, false);
        // A link to a directory is removed as a link: the delete never reaches outside.
        if (st && S_ISLNK(st->st_mode))
            files::DeleteFile(fs, sub);
        else
            RecursiveDelete(fs, sub);
    }
    for (const auto& name : files) {
        std::string file = base;
        file += '/';
        file += name;
        files::DeleteFile(fs, file);
    }
    files::RemoveReplaceLeftovers(fs, base);
    files::RmDir(fs, base);
}

void RecursiveDelete(const std::string& dir) {
    RecursiveDelete(files::ProcessFileSystem(), dir);
}

std::size_t RecordRead(FileSystem& fs, const std::string& path, void* buf, std::size_t size) {
    const FsResult<int> fd = openExisting(fs, path, O_RDONLY);
    if (!fd) throw base::FileOpenError(path);
    auto p = static_cast<char*>(buf);
    std::size_t got = 0;
    while (got < size) {
        const FsResult<std::size_t> n = fs.Read(*fd, p + got, size - got);
        if (!n) {
            // A read that fails (a flaky share) is not the end of the file: taken for one, the
            // rest would read as zeros and be shown, and saved back, as data.
            (void)fs.Close(*fd);
            throw base::FileOpenError(path);
        }
        if (*n == 0) break;
        got += *n;
    }
    (void)fs.Close(*fd);
    // The bytes a short file lacks read as zero, never as what the buffer held before.
    std::memset(p + got, 0, size - got);
    return got;
}

std::size_t RecordRead(const std::string& path, void* buf, std::size_t size) {
    return RecordRead(files::ProcessFileSystem(), path, buf, size);
}

void RecordWrite(FileSystem& fs, const std::string& path, const void* buf, std::size_t size,
                 WriteMode mode) {
    if (mode == WriteMode::Replace) {
        files::ReplaceFile(fs, path, buf, size);
        return;
    }
    // Opened for reading too, so what the rewrite overwrites can be put back if it fails.
    FsResult<int> opened = openExisting(fs, path, O_RDWR);
    if (!opened) opened = openExisting(fs, path, O_WRONLY);
    if (!opened) throw base::FileOpenError(path);
    const int fd = *opened;
    const FormerBytes former(fs, fd, size);
    // Unlike the original, a short write (a full disk) is reported.
    int err = files::WriteAll(fs, fd, buf, size).err();
    if (err == 0) err = fs.Sync(fd).err();
    if (err != 0) {
        former.putBack(fs, fd, size);
        (void)fs.Close(fd);
        throwRewriteFailure(err, path);
    }
    if (FsStatus closed = fs.Close(fd); !closed) {
        // A network file system may report the failed write only now.
        const FsResult<int> again = openExisting(fs, path, O_WRONLY);
        if (again) {
            former.putBack(fs, *again, size);
            (void)fs.Close(*again);
        }
        throwRewriteFailure(closed.err(), path);
    }
}

void RecordWrite(const std::string& path, const void* buf, std::size_t size, WriteMode mode) {
    RecordWrite(files::ProcessFileSystem(), path, buf, size, mode);
}

void CreateEmptyFile(FileSystem& fs, const std::string& path) {
    // An existing file in another case is the one cut; a new one is made as written.
    std::string target = files::ResolvePath(fs, path);
    struct stat st {};
    // Opened for reading too where it may be: smbnetfs cannot cut a file opened write-only.
    FsResult<int> fd = files::OpenPlain(fs, kCwd, target, O_RDWR | O_CREAT, st);
    if (!fd && fd.err() == EACCES) fd = files::OpenPlain(fs, kCwd, target, O_WRONLY | O_CREAT, st);
    if (!fd) throw base::FileCreateError(path);
    bool ok = !readOnly(st) && fs.Truncate(*fd, 0).ok();
    (void)fs.Close(*fd);
    if (!ok) throw base::FileCreateError(path);
}

void CreateEmptyFile(const std::string& path) {
    CreateEmptyFile(files::ProcessFileSystem(), path);
}

// The bytes read go through the same parsers that the fuzz targets feed from memory.
Str255 ReadStr255File(FileSystem& fs, const std::string& path) {
    std::array<std::uint8_t, sizeof(Str255)> bytes;
    std::size_t got = RecordRead(fs, path, bytes.data(), bytes.size());
    return ParseStr255({bytes.data(), got});
}

Str255 ReadStr255File(const std::string& path) {
    return ReadStr255File(files::ProcessFileSystem(), path);
}

ItemRecord ReadItemFile(FileSystem& fs, const std::string& path) {
    std::array<std::uint8_t, sizeof(ItemRecord)> bytes;
    std::size_t got = RecordRead(fs, path, bytes.data(), bytes.size());
    return ParseItemRecord({bytes.data(), got});
}

ItemRecord ReadItemFile(const std::string& path) {
    return ReadItemFile(files::ProcessFileSystem(), path);
}

} // namespace orva::store
