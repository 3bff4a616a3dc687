#include "store/storeops.h"

#include "platform/files/directory.h"
#include "platform/files/dosfs.h"
#include "platform/files/plainfile.h"
#include "store/save/journal.h"

#include <cerrno>
#include <sys/stat.h>

namespace orva::store {

using files::FileSystem;
using files::FsError;
using files::FsOp;
using files::FsResult;
using files::FsStatus;
using files::kCwd;

namespace {

std::string dropTrailingSlash(const std::string& path) {
    if (path.size() > 1 && path.back() == '/') return path.substr(0, path.size() - 1);
    return path;
}

std::string_view lastName(std::string_view path) {
    auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether the look-up's error says that nothing is there, rather than that nothing could be
// seen.
bool namesNothing(int err) {
    return err == ENOENT || err == ENOTDIR || err == ELOOP || err == ENAMETOOLONG;
}

// A look-up that follows links, of the path as written, else as found without regard to case.
FsResult<struct stat> lookUp(FileSystem& fs, const std::string& path) {
    return files::AsWrittenElseFound(
        fs, path, [&fs](const std::string& at) { return fs.Stat(kCwd, at, true); });
}

// What a look-up of path finds: its type where it found something, ENOENT where nothing.
FsResult<mode_t> typeAt(FileSystem& fs, const std::string& path) {
    const FsResult<struct stat> st = lookUp(fs, path);
    if (st) return st->st_mode & S_IFMT;
    if (namesNothing(st.err())) return FsError{FsOp::Stat, path, ENOENT};
    return st.status().error();
}

bool writableByNoOne(const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// DeleteFile of DOS: a read-only file (no write bit for anyone) is left alone, whoever runs the
// program, and so is one that cannot be deleted; nothing of it is reported.
void deleteFile(FileSystem& fs, const std::string& path) {
    const FsResult<struct stat> st = fs.Stat(kCwd, path, false);
    if (!st || S_ISDIR(st->st_mode)) return;
    if (!S_ISLNK(st->st_mode) && writableByNoOne(*st)) return;
    (void)fs.Unlink(kCwd, path);
}

} // namespace

FsResult<bool> FileFound(FileSystem& fs, const std::string& path) {
    if (path.empty() || files::NamesDrive(path)) return false;
    const std::string_view name = lastName(path);
    // Hidden files are not found, as a DOS search without attributes did not find them.
    if (name.empty() || name.front() == '.' || name.find_first_of("*?") != std::string_view::npos)
        return false;
    const FsResult<mode_t> type = typeAt(fs, path);
    if (!type) return type.err() == ENOENT ? FsResult<bool>(false) : type.status().error();
    return *type == S_IFREG;
}

FsResult<bool> DirectoryFound(FileSystem& fs, const std::string& path) {
    const std::string p = dropTrailingSlash(path);
    if (p.empty() || files::NamesDrive(p)) return false;
    if (p != "/") {
        const std::string_view name = lastName(p);
        if (!name.empty() && name.front() == '.' && name != "." && name != "..") return false;
    }
    const FsResult<mode_t> type = typeAt(fs, p);
    if (!type) return type.err() == ENOENT ? FsResult<bool>(false) : type.status().error();
    return *type == S_IFDIR;
}

bool KnownAbsent(FileSystem& fs, const std::string& path) {
    const FsResult<mode_t> type = typeAt(fs, path);
    if (!type) return type.err() == ENOENT;
    return *type != S_IFREG;
}

FsResult<std::vector<std::string>> SubdirectoryList(FileSystem& fs, const std::string& pattern) {
    const std::string dir = files::ExtractFilePath(pattern);
    const std::string mask = pattern.substr(dir.size());
    FsResult<files::Directory> listed = files::Directory::Open(fs, dropTrailingSlash(dir));
    if (!listed) return listed.status().error();
    std::vector<std::string> ids;
    files::DirEntry e;
    for (;;) {
        const FsResult<bool> more = listed->Next(e);
        if (!more) return more.status().error();
        if (!*more) return ids;
        if (files::IsHidden(e.name) || !files::MatchesMask(e.name, mask)) continue;
        const FsResult<files::EntryType> type = files::TypeOf(*listed, e);
        if (!type) return type.status().error();
        if (*type == files::EntryType::Directory)
            ids.emplace_back(e.name.substr(0, e.name.find('.')));
    }
}

FsStatus ForceDirectories(FileSystem& fs, const std::string& path) {
    const std::string p = dropTrailingSlash(path);
    // Nothing, the file system's root or a drive name: there is nothing to make.
    if (p.empty() || p == "/" || (p.size() == 2 && p[1] == ':')) return {};
    const FsResult<bool> there = DirectoryFound(fs, p);
    if (!there) return there.status();
    if (*there) return {};
    const std::string parent = files::ExtractFilePath(p);
    if (!parent.empty())
        if (FsStatus made = ForceDirectories(fs, parent); !made) return made;
    if (files::NamesDrive(p)) return FsError{FsOp::MkDir, p, ENODEV};
    // New names are made as written, inside a parent found without regard to case; an entry
    // that differs only in case is in the way, as it would be on DOS.
    const FsResult<std::string> at = files::ResolvePath(fs, p);
    if (!at) return at.status();
    return fs.MkDir(kCwd, *at, 0777);
}

FsStatus RecursiveDelete(FileSystem& fs, const std::string& dir) {
    const FsResult<std::string> resolved = files::ResolvePath(fs, dropTrailingSlash(dir));
    if (!resolved) return resolved.status();
    const std::string& base = *resolved;
    // A directory reached through a link is removed as a link: its contents are elsewhere.
    if (const FsResult<struct stat> st = fs.Stat(kCwd, base, false); st && S_ISLNK(st->st_mode))
        return fs.Unlink(kCwd, base);
    FsResult<files::Directory> listed = files::Directory::Open(fs, base);
    if (!listed) return listed.status();
    // Collected first, so deleting does not disturb the directory being read.
    const FsResult<std::vector<files::DirEntry>> entries = listed->List();
    if (!entries) return entries.status();
    std::vector<std::string> subdirs, plain, aside;
    for (const files::DirEntry& e : *entries) {
        if (files::IsHidden(e.name)) {
            // What a save that died left: no search lists it, and it would keep the directory
            // from ever being removed. Other hidden files stay, as DOS left them.
            if (save::IsSaveFile(e.name)) aside.push_back(e.name);
            continue;
        }
        const FsResult<files::EntryType> type = files::TypeOf(*listed, e);
        if (!type) return type.status();
        if (*type == files::EntryType::Directory)
            subdirs.push_back(e.name);
        else if (*type == files::EntryType::File)
            plain.push_back(e.name);
    }
    const auto in = [&base](const std::string& name) {
        std::string path = base;
        path += '/';
        path += name;
        return path;
    };
    for (const std::string& name : subdirs) {
        const std::string sub = in(name);
        const FsResult<struct stat> st = fs.Stat(kCwd, sub, false);
        // A link to a directory is removed as a link: the delete never reaches outside.
        if (st && S_ISLNK(st->st_mode)) {
            deleteFile(fs, sub);
            continue;
        }
        if (FsStatus gone = RecursiveDelete(fs, sub); !gone) return gone;
    }
    for (const std::string& name : plain)
        deleteFile(fs, in(name));
    for (const std::string& name : aside) {
        const std::string file = in(name);
        const FsResult<struct stat> st = fs.Stat(kCwd, file, false);
        if (st && S_ISREG(st->st_mode)) (void)files::UnlinkWhileShared(fs, kCwd, file);
    }
    return fs.RmDir(kCwd, base);
}

FsResult<std::string> ReadRecord(FileSystem& fs, const std::string& path, std::size_t size) {
    return files::AsWrittenElseFound(
        fs, path, [&](const std::string& at) { return files::ReadFileHead(fs, kCwd, at, size); });
}

} // namespace orva::store
