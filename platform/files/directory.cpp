#include "platform/files/directory.h"

#include "platform/base/names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

namespace orva::files {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

// The bytes one '?' stands for at s[i]: a whole character, a UTF-8 lead byte with the
// continuation bytes that follow it.
size_t charLength(std::string_view s, size_t i) {
    size_t n = 1;
    if (static_cast<unsigned char>(s[i]) >= 0xC0)
        while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80)
            ++n;
    return n;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Iterative '*' / '?' match with one backtrack point: linear in practice. Both sides come
// folded by the name rule (or both as written), so bytes compare as they are; foldAscii folds
// A-Z as it goes, for two ASCII names that were not folded beforehand.
template <bool foldAscii> bool globMatch(std::string_view s, std::string_view m) {
    const auto same = [](char a, char b) {
        if constexpr (foldAscii)
            return asciiLower(a) == asciiLower(b);
        else
            return a == b;
    };
    size_t si = 0, mi = 0, starM = std::string_view::npos, starS = 0;
    while (si < s.size()) {
        if (mi < m.size() && m[mi] == '?') {
            si += charLength(s, si);
            ++mi;
        } else if (mi < m.size() && m[mi] != '*' && same(m[mi], s[si])) {
            ++si;
            ++mi;
        } else if (mi < m.size() && m[mi] == '*') {
            starM = mi++;
            starS = si;
        } else if (starM != std::string_view::npos) {
            mi = starM + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (mi < m.size() && m[mi] == '*')
        ++mi;
    return mi == m.size();
}

template <bool foldAscii> bool matchesByParts(std::string_view name, std::string_view mask) {
    auto mdot = mask.find_last_of('.');
    if (mdot == std::string_view::npos) return globMatch<foldAscii>(name, mask);
    auto ndot = name.find_last_of('.');
    std::string_view nbase = ndot == std::string_view::npos ? name : name.substr(0, ndot);
    std::string_view next =
        ndot == std::string_view::npos ? std::string_view() : name.substr(ndot + 1);
    return globMatch<foldAscii>(nbase, mask.substr(0, mdot)) &&
           globMatch<foldAscii>(next, mask.substr(mdot + 1));
}

// A read of a directory that failed, or its open: the directory's path and its errno.
FsError listingFailed(const std::string& path, int err) {
    return FsError{FsOp::ReadDir, path, err};
}
FsError openFailed(const std::string& path, int err) {
    return FsError{FsOp::Open, path, err};
}

// The directory at path as written.
FsResult<Directory> openAsWritten(FileSystem& fs, const std::string& path);

// The entry of dir (as written) that is name without regard to case, or "" when none.
FsResult<std::string> findIgnoringCase(FileSystem& fs, const std::string& dir,
                                       std::string_view name) {
    const std::string listed = dir.empty() ? std::string(".") : dir;
    FsResult<Directory> d = openAsWritten(fs, listed);
    // A parent that is not there (gone meanwhile) holds no such name either; one that cannot
    // be opened is a listing that failed.
    if (d.err() == ENOENT || d.err() == ENOTDIR) return std::string();
    if (!d) return listingFailed(listed, d.err());
    DirEntry e;
    for (;;) {
        const FsResult<bool> more = d->Next(e);
        if (!more) return more.status().error();
        if (!*more) return std::string();
        if (base::SameStoreName(e.name, name)) return std::move(e.name);
    }
}

// Resolves a path that does not exist as written. found: the result names something that
// exists. The nearest ancestor that exists as written is found from the back, so a store whose
// directories are spelt as asked costs a look-up of the parent and one listing of it, not a
// look-up of every component from the root.
FsResult<std::string> resolveMissing(FileSystem& fs, const std::string& path, bool& found) {
    found = false;
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        if (path.empty() || path == "." || path == "..") return path;
        FsResult<std::string> entry = findIgnoringCase(fs, ".", path);
        if (!entry) return entry;
        if (entry->empty()) return path;
        found = true;
        return entry;
    }
    if (slash + 1 == path.size()) {
        // A trailing '/': resolve what stands before it and keep the slash.
        const std::string inner = path.substr(0, slash);
        if (inner.empty() || fs.Stat(kCwd, inner, false)) {
            found = true;
            return path;
        }
        FsResult<std::string> resolved = resolveMissing(fs, inner, found);
        if (!resolved) return resolved;
        return *resolved + "/";
    }
    const std::string parent = path.substr(0, slash); // "" for "/name"
    const std::string comp = path.substr(slash + 1);
    std::string resolvedParent = parent;
    bool parentFound = true;
    if (!parent.empty() && !fs.Stat(kCwd, parent, false)) {
        FsResult<std::string> resolved = resolveMissing(fs, parent, parentFound);
        if (!resolved) return resolved;
        resolvedParent = std::move(*resolved);
    }
    const std::string prefix = resolvedParent + "/";
    if (!parentFound || comp == "." || comp == "..") return prefix + comp;
    FsResult<std::string> entry =
        findIgnoringCase(fs, parent.empty() ? std::string("/") : resolvedParent, comp);
    if (!entry) return entry;
    if (entry->empty()) return prefix + comp;
    found = true;
    return prefix + *entry;
}

FsResult<Directory> openAsWritten(FileSystem& fs, const std::string& path) {
    const FsResult<int> fd = fs.Open(kCwd, path, kDirFlags, 0);
    if (!fd) return openFailed(path, fd.err());
    return Directory(fs, *fd, path);
}

} // namespace

Directory::~Directory() {
    if (fd_ >= 0) (void)fs_->Close(fd_);
}

Directory::Directory(Directory&& other) noexcept
    : fs_(other.fs_), fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)),
      batch_(std::move(other.batch_)), pos_(other.pos_), ended_(other.ended_) {}

Directory& Directory::operator=(Directory&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) (void)fs_->Close(fd_);
        fs_ = other.fs_;
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        batch_ = std::move(other.batch_);
        pos_ = other.pos_;
        ended_ = other.ended_;
    }
    return *this;
}

FsResult<Directory> Directory::Open(FileSystem& fs, const std::string& path) {
    const std::string p = path.empty() ? std::string(".") : path;
    // Opened as written; the look-up without regard to case only runs when that misses.
    FsResult<Directory> d = openAsWritten(fs, p);
    if (d.err() != ENOENT) return d;
    FsResult<std::string> resolved = ResolveMissingPath(fs, p);
    if (!resolved) return resolved.status().error();
    if (*resolved == p) return d;
    FsResult<Directory> found = openAsWritten(fs, *resolved);
    // A name found in another case that cannot be opened either: still none there.
    if (!found) return openFailed(p, ENOENT);
    return found;
}

FsResult<Directory> Directory::OpenAt(const Directory& parent, const std::string& name) {
    std::string path = parent.path_;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    const FsResult<int> fd = parent.fs_->Open(parent.fd_, name, kDirFlags, 0);
    if (!fd) return openFailed(path, fd.err());
    return Directory(*parent.fs_, *fd, std::move(path));
}

FsResult<bool> Directory::Next(DirEntry& entry) {
    while (fd_ >= 0 && !ended_) {
        if (pos_ >= batch_.size()) {
            batch_.clear();
            pos_ = 0;
            const FsResult<bool> more = fs_->ReadDir(fd_, batch_);
            if (!more) return listingFailed(path_, more.err());
            if (!*more) {
                ended_ = true;
                std::vector<DirEntry>().swap(batch_); // a directory kept for its names holds none
                return false;
            }
            continue;
        }
        entry = std::move(batch_[pos_++]);
        return true;
    }
    return false;
}

FsResult<std::vector<DirEntry>> Directory::List() {
    std::vector<DirEntry> out;
    DirEntry e;
    for (;;) {
        const FsResult<bool> more = Next(e);
        if (!more) return more.status().error();
        if (!*more) return out;
        out.push_back(std::move(e));
    }
}

FsResult<EntryType> TypeOf(const Directory& dir, const DirEntry& entry) {
    if (entry.type == DT_DIR) return EntryType::Directory; // the listing says so: no look-up
    if (entry.type != DT_REG && entry.type != DT_LNK && entry.type != DT_UNKNOWN)
        return EntryType::Other; // devices, sockets, pipes: not DOS files
    // Plain files too: a link's type is not in the listing, and some file systems give none.
    FileSystem& fs = dir.fs();
    if (entry.type == DT_REG) return EntryType::File;
    FsResult<struct stat> found = fs.Stat(dir.fd(), entry.name, true);
    if (!found && found.err() == ENOENT) {
        // A link that leads nowhere is still a file to DOS; nothing at all: gone meanwhile.
        found = fs.Stat(dir.fd(), entry.name, false);
        if (!found && found.err() == ENOENT) return EntryType::Gone;
    }
    if (!found) {
        FsError e = found.status().error();
        e.path = dir.path() + "/" + entry.name;
        return e;
    }
    if (S_ISDIR(found->st_mode)) return EntryType::Directory;
    if (S_ISREG(found->st_mode) || S_ISLNK(found->st_mode)) return EntryType::File;
    return EntryType::Other;
}

FsResult<bool> IsPlainFile(const Directory& dir, const DirEntry& entry) {
    if (entry.type == DT_REG) return true;
    if (entry.type != DT_LNK && entry.type != DT_UNKNOWN) return false;
    const FsResult<struct stat> st = dir.fs().Stat(dir.fd(), entry.name, true);
    if (!st) {
        if (st.err() == ENOENT || st.err() == ENOTDIR || st.err() == ELOOP) return false;
        FsError e = st.status().error();
        e.path = dir.path() + "/" + entry.name;
        return e;
    }
    return S_ISREG(st->st_mode);
}

bool IsHidden(std::string_view name) {
    return !name.empty() && name.front() == '.';
}

bool MatchesMask(std::string_view name, std::string_view mask) {
    if (mask == "*.*" || mask == "*") return true;
    // Two ASCII names, as nearly every name is, fold their 26 letters as they are compared: a
    // scan of a large directory asks this of every entry.
    if (base::IsAsciiName(name) && base::IsAsciiName(mask)) return matchesByParts<true>(name, mask);
    // One rule for names: folded both when Windows-1252 holds both, else byte for byte.
    const auto foldedName = base::StoreNameInCase(name, base::LetterCase::Lower);
    const auto foldedMask = base::StoreNameInCase(mask, base::LetterCase::Lower);
    if (foldedName && foldedMask) return matchesByParts<false>(*foldedName, *foldedMask);
    return matchesByParts<false>(name, mask);
}

const DirEntry* FindEntry(const std::vector<DirEntry>& entries, std::string_view name) {
    for (const DirEntry& e : entries)
        if (e.name == name) return &e;
    for (const DirEntry& e : entries)
        if (base::SameStoreName(e.name, name)) return &e;
    return nullptr;
}

FsResult<std::string> FindName(const Directory& dir, const std::string& name, struct stat* st) {
    FileSystem& fs = dir.fs();
    FsResult<struct stat> found = fs.StatKnown(dir.fd(), name);
    if (found) {
        if (st) *st = *found;
        return name;
    }
    if (found.err() != ENOENT) {
        FsError e = found.status().error();
        e.path = dir.path() + "/" + name;
        return e;
    }
    // Listed through a descriptor of its own: the directory's may serve a listing already.
    FsResult<Directory> again = Directory::OpenAt(dir, ".");
    if (!again) return listingFailed(dir.path(), again.err());
    DirEntry e;
    for (;;) {
        const FsResult<bool> more = again->Next(e);
        if (!more) {
            FsError error = more.status().error();
            error.path = dir.path();
            return error;
        }
        if (!*more) return std::string();
        if (!base::SameStoreName(e.name, name)) continue;
        found = fs.StatKnown(dir.fd(), e.name);
        if (!found && found.err() == ENOENT) return std::string(); // gone meanwhile
        if (!found) {
            FsError error = found.status().error();
            error.path = dir.path() + "/" + e.name;
            return error;
        }
        if (st) *st = *found;
        return std::move(e.name);
    }
}

FsResult<std::string> ResolvePath(FileSystem& fs, const std::string& path) {
    if (path.empty() || fs.Stat(kCwd, path, false)) return path;
    return ResolveMissingPath(fs, path);
}

FsResult<std::string> ResolveMissingPath(FileSystem& fs, const std::string& path) {
    if (path.empty()) return path;
    bool found = false;
    return resolveMissing(fs, path, found);
}

} // namespace orva::files
