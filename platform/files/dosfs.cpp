#include "platform/files/dosfs.h"

#include "platform/base/errors.h"
#include "platform/base/names.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace orva::files {

namespace {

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

int attrOf(const struct stat& st, std::string_view name) {
    int attr = 0;
    if (S_ISDIR(st.st_mode))
        attr |= faDirectory;
    else
        attr |= faArchive;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attr |= faReadOnly;
    if (!name.empty() && name.front() == '.') attr |= faHidden;
    return attr;
}

std::string_view baseName(std::string_view path) {
    auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Finds an entry of dir whose name equals name without regard to case.
bool findIgnoringCase(FileSystem& fs, const std::string& dir, std::string_view name,
                      std::string& found) {
    bool hit = false;
    (void)fs.ListDir(dir.empty() ? std::string(".") : dir,
                     [&](std::string_view entry, unsigned char) {
                         if (!base::SameStoreName(entry, name)) return true;
                         found = entry;
                         hit = true;
                         return false;
                     });
    return hit;
}

bool writableByNoOne(const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

struct SearchState {
    FileSystem* fs = nullptr;
    Directory dir;
    std::string mask;
    int attr = 0;
};

Directory::~Directory() {
    if (fd_ >= 0) (void)fs_->Close(fd_);
}

Directory::Directory(Directory&& other) noexcept
    : fs_(other.fs_), fd_(std::exchange(other.fd_, -1)), error_(other.error_),
      batch_(std::move(other.batch_)), pos_(other.pos_), ended_(other.ended_) {}

Directory& Directory::operator=(Directory&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) (void)fs_->Close(fd_);
        fs_ = other.fs_;
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
        batch_ = std::move(other.batch_);
        pos_ = other.pos_;
        ended_ = other.ended_;
    }
    return *this;
}

namespace {
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
} // namespace

Directory Directory::Open(FileSystem& fs, const std::string& path) {
    Directory d;
    d.fs_ = &fs;
    const std::string p = path.empty() ? std::string(".") : path;
    // Opened as written; the look-up without regard to case only runs when that misses.
    std::string used;
    const FsResult<int> fd = AsWrittenElseFound(
        fs, p, [&fs](const std::string& at) { return fs.Open(kCwd, at, kDirFlags, 0); }, &used);
    if (fd)
        d.fd_ = *fd;
    else
        d.error_ = used != p ? ENOENT : fd.err(); // a name found in another case: still none
    return d;
}

Directory Directory::Open(const std::string& path) {
    return Open(ProcessFileSystem(), path);
}

Directory Directory::OpenAt(FileSystem& fs, int dirFd, const std::string& name) {
    Directory d;
    d.fs_ = &fs;
    const FsResult<int> fd = fs.Open(dirFd, name, kDirFlags, 0);
    if (fd)
        d.fd_ = *fd;
    else
        d.error_ = fd.err();
    return d;
}

Directory Directory::OpenAt(int dirFd, const std::string& name) {
    return OpenAt(ProcessFileSystem(), dirFd, name);
}

bool Directory::Next(DirEntry& entry) {
    while (fd_ >= 0 && !ended_) {
        if (pos_ >= batch_.size()) {
            batch_.clear();
            pos_ = 0;
            const FsResult<bool> more = fs_->ReadDir(fd_, batch_);
            if (!more || !*more) {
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

std::vector<DirEntry> Directory::List() {
    std::vector<DirEntry> out;
    DirEntry e;
    while (Next(e))
        out.push_back(std::move(e));
    return out;
}

int SearchAttr(FileSystem& fs, int dirFd, const DirEntry& entry, std::string_view mask, int attr,
               std::int64_t* size) {
    const std::string_view name = entry.name;
    if (name.empty() || name.front() == '.') return -1; // hidden, and "." ".."
    if (!MatchesMask(name, mask)) return -1;
    if (size) *size = 0;
    if (entry.type == DT_DIR) {
        // The listing says so: a directory costs no look-up of its own.
        return (attr & faDirectory) ? faDirectory : -1;
    }
    if (entry.type != DT_REG && entry.type != DT_LNK && entry.type != DT_UNKNOWN)
        return -1; // devices, sockets, pipes: not DOS files
    // Plain files, links and entries of a file system that reports no type are looked up:
    // their attributes (read-only) and what a link leads to are not in the listing.
    FsResult<struct stat> found = fs.Stat(dirFd, entry.name, true);
    if (!found) found = fs.Stat(dirFd, entry.name, false);
    if (!found) return -1; // vanished meanwhile
    const struct stat& st = *found;
    const int a = attrOf(st, name);
    if ((a & faDirectory) && !(attr & faDirectory)) return -1;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return -1;
    if (size) *size = st.st_size;
    return a;
}

int SearchAttr(int dirFd, const DirEntry& entry, std::string_view mask, int attr,
               std::int64_t* size) {
    return SearchAttr(ProcessFileSystem(), dirFd, entry, mask, attr, size);
}

const DirEntry* FindEntry(const std::vector<DirEntry>& entries, std::string_view name) {
    for (const DirEntry& e : entries)
        if (e.name == name) return &e;
    for (const DirEntry& e : entries)
        if (base::SameStoreName(e.name, name)) return &e;
    return nullptr;
}

bool IsPlainFile(FileSystem& fs, int dirFd, const DirEntry& entry) {
    if (entry.type == DT_REG) return true;
    if (entry.type != DT_LNK && entry.type != DT_UNKNOWN) return false;
    const FsResult<struct stat> st = fs.Stat(dirFd, entry.name, true);
    return st && S_ISREG(st->st_mode);
}

bool IsPlainFile(int dirFd, const DirEntry& entry) {
    return IsPlainFile(ProcessFileSystem(), dirFd, entry);
}

SearchRec::SearchRec() = default;
SearchRec::~SearchRec() = default;
SearchRec::SearchRec(SearchRec&&) noexcept = default;
SearchRec& SearchRec::operator=(SearchRec&&) noexcept = default;

namespace {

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

} // namespace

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

bool NamesDrive(std::string_view path) {
    return path.size() >= 2 && path[1] == ':';
}

namespace {

// Resolves a path that does not exist as written. ok: the result names something that exists.
// The nearest ancestor that exists as written is found from the back, so a store whose
// directories are spelt as asked costs a look-up of the parent and one listing of it, not a
// look-up of every component from the root.
std::string resolveMissing(FileSystem& fs, const std::string& path, bool& ok) {
    ok = false;
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        if (path.empty() || path == "." || path == "..") return path;
        std::string found;
        if (findIgnoringCase(fs, ".", path, found)) {
            ok = true;
            return found;
        }
        return path;
    }
    if (slash + 1 == path.size()) {
        // A trailing '/': resolve what stands before it and keep the slash.
        std::string inner = path.substr(0, slash);
        if (inner.empty()) {
            ok = true;
            return path;
        }
        if (fs.Stat(kCwd, inner, false)) {
            ok = true;
            return path;
        }
        return resolveMissing(fs, inner, ok) + "/";
    }
    std::string parent = path.substr(0, slash); // "" for "/name"
    std::string comp = path.substr(slash + 1);
    std::string resolvedParent = parent;
    bool parentOk = true;
    if (!parent.empty() && !fs.Stat(kCwd, parent, false))
        resolvedParent = resolveMissing(fs, parent, parentOk);
    const std::string prefix = resolvedParent + "/";
    if (!parentOk || comp == "." || comp == "..") return prefix + comp;
    std::string found;
    if (findIgnoringCase(fs, parent.empty() ? std::string("/") : resolvedParent, comp, found)) {
        ok = true;
        return prefix + found;
    }
    return prefix + comp;
}

} // namespace

std::string ResolvePath(FileSystem& fs, const std::string& path) {
    if (path.empty() || fs.Stat(kCwd, path, false)) return path;
    return ResolveMissingPath(fs, path);
}

std::string ResolvePath(const std::string& path) {
    return ResolvePath(ProcessFileSystem(), path);
}

std::string ResolveMissingPath(FileSystem& fs, const std::string& path) {
    if (path.empty()) return path;
    bool ok = false;
    return resolveMissing(fs, path, ok);
}

bool KnownAbsent(FileSystem& fs, const std::string& path) {
    const FsResult<struct stat> st = fs.Stat(kCwd, ResolvePath(fs, path), true);
    if (!st) return st.err() == ENOENT || st.err() == ENOTDIR;
    return !S_ISREG(st->st_mode);
}

bool KnownAbsent(const std::string& path) {
    return KnownAbsent(ProcessFileSystem(), path);
}

int FindFirst(FileSystem& fs, const std::string& pattern, int attr, SearchRec& rec) {
    FindClose(rec);
    if (NamesDrive(pattern)) return 15;
    std::string dir = ExtractFilePath(pattern);
    auto state = std::make_unique<SearchState>();
    state->dir = Directory::Open(fs, dir);
    if (!state->dir.isOpen()) return DosErrorFromErrno(state->dir.error(), true);
    state->mask = pattern.substr(dir.size());
    state->attr = attr;
    state->fs = &fs;
    rec.state = std::move(state);
    return FindNext(rec);
}

int FindFirst(const std::string& pattern, int attr, SearchRec& rec) {
    return FindFirst(ProcessFileSystem(), pattern, attr, rec);
}

int FindNext(SearchRec& rec) {
    if (!rec.state || !rec.state->dir.isOpen()) return 18;
    SearchState& s = *rec.state;
    DirEntry e;
    while (s.dir.Next(e)) {
        std::int64_t size = 0;
        const int a = SearchAttr(*s.fs, s.dir.fd(), e, s.mask, s.attr, &size);
        if (a < 0) continue;
        rec.Name = std::move(e.name);
        rec.Attr = a;
        rec.Size = size;
        return 0;
    }
    return 18;
}

void FindClose(SearchRec& rec) {
    rec.state.reset();
}

std::string ExtractFilePath(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileExt(const std::string& path) {
    std::string_view base = baseName(path);
    auto dot = base.find_last_of('.');
    return dot == std::string_view::npos ? std::string() : std::string(base.substr(dot));
}

int DosErrorFromErrno(int err, bool dirOp) {
    switch (err) {
    case ENOENT:
        return dirOp ? 3 : 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
        return 3;
    case EACCES:
    case EPERM:
    case EEXIST:
    case ENOTEMPTY:
    case EROFS:
    case EBUSY:
        return 5;
    case EMFILE:
    case ENFILE:
        return 4;
    case ENOSPC:
    case EDQUOT:
        return 101;
    default:
        // Other codes pass through, except those whose number means something else in the
        // DOS table (EIO is 5, ENETDOWN 100 ...): they become DOS's general failure, so a
        // network fault never reads as "File access denied" or "Disk full".
        switch (err) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 15:
        case 100:
        case 101:
        case 106:
            return 31;
        default:
            return err;
        }
    }
}

namespace {

[[noreturn]] void throwDirFailure(const FsStatus& status) {
    throw base::InOutError(DosErrorFromErrno(status.err(), true));
}

} // namespace

void MkDir(FileSystem& fs, const std::string& path) {
    if (NamesDrive(path)) throw base::InOutError(15);
    // New names are made as written, inside a parent found without regard to case; an entry
    // that differs only in case is in the way, as it would be on DOS.
    if (FsStatus made = fs.MkDir(ResolvePath(fs, path), 0777); !made) throwDirFailure(made);
}

void MkDir(const std::string& path) {
    MkDir(ProcessFileSystem(), path);
}

void RmDir(FileSystem& fs, const std::string& path) {
    if (NamesDrive(path)) throw base::InOutError(15);
    if (FsStatus gone = fs.RmDir(ResolvePath(fs, path)); !gone) throwDirFailure(gone);
}

void RmDir(const std::string& path) {
    RmDir(ProcessFileSystem(), path);
}

void ChDir(FileSystem& fs, const std::string& path) {
    if (NamesDrive(path)) throw base::InOutError(15);
    if (FsStatus there = fs.ChDir(ResolvePath(fs, path)); !there) throwDirFailure(there);
}

void ChDir(const std::string& path) {
    ChDir(ProcessFileSystem(), path);
}

std::string GetDir(FileSystem& fs) {
    FsResult<std::string> dir = fs.GetCwd();
    return dir ? *dir : std::string();
}

std::string GetDir() {
    return GetDir(ProcessFileSystem());
}

bool DeleteFile(FileSystem& fs, const std::string& path) {
    if (NamesDrive(path)) return false;
    std::string p = ResolvePath(fs, path);
    const FsResult<struct stat> st = fs.Stat(kCwd, p, false);
    if (!st || S_ISDIR(st->st_mode)) return false;
    if (!S_ISLNK(st->st_mode) && writableByNoOne(*st)) return false;
    return fs.Unlink(p).ok();
}

bool DeleteFile(const std::string& path) {
    return DeleteFile(ProcessFileSystem(), path);
}

FsResult<int> OpenPlain(FileSystem& fs, int dirFd, const std::string& path, int flags,
                        struct ::stat& st) {
    FsResult<int> fd = fs.Open(dirFd, path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (!fd) return fd;
    // The type and size as the kernel already knows them: on a network file system, asking
    // afresh would be one more round trip per file, and a file's type never changes.
    const FsResult<struct stat> known = fs.StatOpen(*fd, true);
    if (!known || !S_ISREG(known->st_mode)) {
        (void)fs.Close(*fd);
        return FsError{FsOp::Open, path, EACCES};
    }
    st = *known;
    if (FsStatus blocking = fs.SetBlocking(*fd); !blocking) {
        (void)fs.Close(*fd);
        return blocking.error();
    }
    return fd;
}

namespace {

int descriptorOf(const FsResult<int>& fd) {
    if (fd) return *fd;
    errno = fd.err();
    return -1;
}

} // namespace

int OpenPlainFile(FileSystem& fs, const std::string& path, int flags, struct ::stat& st) {
    return descriptorOf(OpenPlain(fs, kCwd, path, flags, st));
}

int OpenPlainFile(const std::string& path, int flags, struct ::stat& st) {
    return OpenPlainFile(ProcessFileSystem(), path, flags, st);
}

namespace {

FileRead readUpTo(FileSystem& fs, int fd, std::size_t size, std::string& out) {
    out.resize(size);
    std::size_t got = 0;
    FileRead result = FileRead::Read;
    while (got < out.size()) {
        const FsResult<std::size_t> n = fs.Read(fd, out.data() + got, out.size() - got);
        if (!n) result = FileRead::ReadFailed;
        if (!n || *n == 0) break;
        got += *n;
    }
    out.resize(got);
    (void)fs.Close(fd);
    return result;
}

FileRead readWhole(FileSystem& fs, const FsResult<int>& fd, const struct ::stat& st,
                   std::size_t maxBytes, std::string& out) {
    if (!fd) return FileRead::NotPlainFile;
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        (void)fs.Close(*fd);
        return FileRead::TooLarge;
    }
    return readUpTo(fs, *fd, static_cast<std::size_t>(st.st_size), out);
}

} // namespace

FileRead ReadPlainFileHeadAt(FileSystem& fs, int dirFd, const std::string& name, std::size_t size,
                             std::string& out) {
    out.clear();
    struct stat st;
    const FsResult<int> fd = OpenPlain(fs, dirFd, name, O_RDONLY, st);
    if (!fd) return FileRead::NotPlainFile;
    return readUpTo(fs, *fd, size, out);
}

FileRead ReadPlainFileHeadAt(int dirFd, const std::string& name, std::size_t size,
                             std::string& out) {
    return ReadPlainFileHeadAt(ProcessFileSystem(), dirFd, name, size, out);
}

std::string ReadBitmapFile(const std::string& path) {
    std::string bytes;
    FileRead read = ReadPlainFile(path, kMaxBitmapBytes, bytes);
    if (read == FileRead::NotPlainFile) {
        const std::string resolved = ResolvePath(path);
        if (resolved != path) read = ReadPlainFile(resolved, kMaxBitmapBytes, bytes);
    }
    if (read == FileRead::NotPlainFile || read == FileRead::ReadFailed)
        throw base::FileOpenError(path);
    if (read == FileRead::TooLarge) throw base::InvalidImageError();
    return bytes;
}

FileRead ReadPlainFile(FileSystem& fs, const std::string& path, std::size_t maxBytes,
                       std::string& out) {
    return ReadPlainFileAt(fs, kCwd, path, maxBytes, out);
}

FileRead ReadPlainFile(const std::string& path, std::size_t maxBytes, std::string& out) {
    return ReadPlainFile(ProcessFileSystem(), path, maxBytes, out);
}

FileRead ReadPlainFileAt(FileSystem& fs, int dirFd, const std::string& name, std::size_t maxBytes,
                         std::string& out) {
    out.clear();
    struct stat st;
    const FsResult<int> fd = OpenPlain(fs, dirFd, name, O_RDONLY, st);
    return readWhole(fs, fd, st, maxBytes, out);
}

FileRead ReadPlainFileAt(int dirFd, const std::string& name, std::size_t maxBytes,
                         std::string& out) {
    return ReadPlainFileAt(ProcessFileSystem(), dirFd, name, maxBytes, out);
}

} // namespace orva::files
