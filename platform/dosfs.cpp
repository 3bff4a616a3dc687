#include "platform/dosfs.h"

#include "platform/errors.h"
#include "platform/names.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orva::dos {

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
bool findIgnoringCase(const std::string& dir, std::string_view name, std::string& found) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool hit = false;
    while (dirent* e = readdir(d)) {
        if (platform::SameStoreName(e->d_name, name)) {
            found = e->d_name;
            hit = true;
            break;
        }
    }
    closedir(d);
    return hit;
}

} // namespace

std::atomic<AccessHook> g_accessHook{nullptr};

// Set by tests: every listing behaves as on a file system that gives no entry types.
std::atomic<bool> g_noEntryTypes{false};

struct SearchState {
    Directory dir;
    std::string mask;
    int attr = 0;
};

Directory::~Directory() {
    if (fd_ >= 0) ::close(fd_);
}

Directory::Directory(Directory&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(other.error_), buf_(std::move(other.buf_)),
      pos_(other.pos_), len_(other.len_), ended_(other.ended_) {}

Directory& Directory::operator=(Directory&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
        buf_ = std::move(other.buf_);
        pos_ = other.pos_;
        len_ = other.len_;
        ended_ = other.ended_;
    }
    return *this;
}

namespace {
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
// Large enough for a directory of a few hundred entries in one call, few calls for a huge one.
constexpr std::size_t kDirBuffer = 32768;
} // namespace

Directory Directory::Open(const std::string& path) {
    NoteAccess();
    Directory d;
    const std::string p = path.empty() ? std::string(".") : path;
    // Opened as written; the look-up without regard to case only runs when that misses.
    d.fd_ = ::open(p.c_str(), kDirFlags);
    if (d.fd_ < 0 && errno == ENOENT) {
        const std::string resolved = ResolveMissingPath(p);
        if (resolved != p) d.fd_ = ::open(resolved.c_str(), kDirFlags);
        if (d.fd_ < 0) errno = ENOENT;
    }
    if (d.fd_ < 0) d.error_ = errno;
    return d;
}

Directory Directory::OpenAt(int dirFd, const std::string& name) {
    NoteAccess();
    Directory d;
    d.fd_ = ::openat(dirFd, name.c_str(), kDirFlags);
    if (d.fd_ < 0) d.error_ = errno;
    return d;
}

bool Directory::Next(DirEntry& entry) {
    // getdents64 directly: opendir(3) would first ask for the directory's attributes, one more
    // round trip on a file server.
    while (fd_ >= 0 && !ended_) {
        if (pos_ >= len_) {
            if (!buf_) buf_.reset(new char[kDirBuffer]); // not cleared: getdents64 fills it
            const ssize_t n = ::getdents64(fd_, buf_.get(), kDirBuffer);
            if (n <= 0) {
                ended_ = true;
                buf_.reset(); // an open directory kept for its names holds no buffer
                return false;
            }
            len_ = static_cast<std::size_t>(n);
            pos_ = 0;
        }
        const auto* e = reinterpret_cast<const struct dirent64*>(buf_.get() + pos_);
        pos_ += e->d_reclen;
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        entry.name.assign(name);
        entry.type = g_noEntryTypes ? static_cast<unsigned char>(DT_UNKNOWN) : e->d_type;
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

int SearchAttr(int dirFd, const DirEntry& entry, std::string_view mask, int attr,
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
    struct stat st;
    if (fstatat(dirFd, entry.name.c_str(), &st, 0) != 0 &&
        fstatat(dirFd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1; // vanished meanwhile
    const int a = attrOf(st, name);
    if ((a & faDirectory) && !(attr & faDirectory)) return -1;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return -1;
    if (size) *size = st.st_size;
    return a;
}

const DirEntry* FindEntry(const std::vector<DirEntry>& entries, std::string_view name) {
    for (const DirEntry& e : entries)
        if (e.name == name) return &e;
    for (const DirEntry& e : entries)
        if (platform::SameStoreName(e.name, name)) return &e;
    return nullptr;
}

bool IsPlainFile(int dirFd, const DirEntry& entry) {
    if (entry.type == DT_REG) return true;
    if (entry.type != DT_LNK && entry.type != DT_UNKNOWN) return false;
    struct stat st;
    return fstatat(dirFd, entry.name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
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
    if (platform::IsAsciiName(name) && platform::IsAsciiName(mask))
        return matchesByParts<true>(name, mask);
    // One rule for names: folded both when Windows-1252 holds both, else byte for byte.
    const auto foldedName = platform::StoreNameInCase(name, platform::LetterCase::Lower);
    const auto foldedMask = platform::StoreNameInCase(mask, platform::LetterCase::Lower);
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
std::string resolveMissing(const std::string& path, bool& ok) {
    ok = false;
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        if (path.empty() || path == "." || path == "..") return path;
        std::string found;
        if (findIgnoringCase(".", path, found)) {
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
        struct stat st;
        if (lstat(inner.c_str(), &st) == 0) {
            ok = true;
            return path;
        }
        return resolveMissing(inner, ok) + "/";
    }
    std::string parent = path.substr(0, slash); // "" for "/name"
    std::string comp = path.substr(slash + 1);
    std::string resolvedParent = parent;
    bool parentOk = true;
    if (!parent.empty()) {
        struct stat st;
        if (lstat(parent.c_str(), &st) != 0) resolvedParent = resolveMissing(parent, parentOk);
    }
    const std::string prefix = resolvedParent + "/";
    if (!parentOk || comp == "." || comp == "..") return prefix + comp;
    std::string found;
    if (findIgnoringCase(parent.empty() ? std::string("/") : resolvedParent, comp, found)) {
        ok = true;
        return prefix + found;
    }
    return prefix + comp;
}

} // namespace

std::string ResolvePath(const std::string& path) {
    NoteAccess();
    struct stat st;
    if (path.empty() || lstat(path.c_str(), &st) == 0) return path;
    return ResolveMissingPath(path);
}

std::string ResolveMissingPath(const std::string& path) {
    NoteAccess();
    if (path.empty()) return path;
    bool ok = false;
    return resolveMissing(path, ok);
}

int FindFirst(const std::string& pattern, int attr, SearchRec& rec) {
    FindClose(rec);
    if (NamesDrive(pattern)) return 15;
    std::string dir = ExtractFilePath(pattern);
    auto state = std::make_unique<SearchState>();
    state->dir = Directory::Open(dir);
    if (!state->dir.isOpen()) return DosErrorFromErrno(state->dir.error(), true);
    state->mask = pattern.substr(dir.size());
    state->attr = attr;
    rec.state = std::move(state);
    return FindNext(rec);
}

int FindNext(SearchRec& rec) {
    if (!rec.state || !rec.state->dir.isOpen()) return 18;
    SearchState& s = *rec.state;
    DirEntry e;
    while (s.dir.Next(e)) {
        std::int64_t size = 0;
        const int a = SearchAttr(s.dir.fd(), e, s.mask, s.attr, &size);
        if (a < 0) continue;
        rec.Name = std::move(e.name);
        rec.Attr = a;
        rec.Size = size;
        return 0;
    }
    return 18;
}

void SetAccessHook(AccessHook hook) {
    g_accessHook = hook;
}

void NoteAccess() {
    if (AccessHook hook = g_accessHook.load(std::memory_order_relaxed)) hook();
}

namespace testing {
void ReportNoEntryTypes(bool on) {
    g_noEntryTypes = on;
}
} // namespace testing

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

void MkDir(const std::string& path) {
    if (NamesDrive(path)) throw platform::InOutError(15);
    // New names are made as written, inside a parent found without regard to case; an entry
    // that differs only in case is in the way, as it would be on DOS.
    if (mkdir(ResolvePath(path).c_str(), 0777) != 0)
        throw platform::InOutError(DosErrorFromErrno(errno, true));
}

void RmDir(const std::string& path) {
    if (NamesDrive(path)) throw platform::InOutError(15);
    if (rmdir(ResolvePath(path).c_str()) != 0)
        throw platform::InOutError(DosErrorFromErrno(errno, true));
}

void ChDir(const std::string& path) {
    if (NamesDrive(path)) throw platform::InOutError(15);
    if (chdir(ResolvePath(path).c_str()) != 0)
        throw platform::InOutError(DosErrorFromErrno(errno, true));
}

std::string GetDir() {
    std::vector<char> buf(PATH_MAX + 1);
    if (!getcwd(buf.data(), buf.size())) return std::string();
    return buf.data();
}

bool DeleteFile(const std::string& path) {
    if (NamesDrive(path)) return false;
    std::string p = ResolvePath(path);
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    return unlink(p.c_str()) == 0;
}

namespace {

// The type and size of an open file as the kernel already knows them: on a network file
// system, asking afresh would be one more round trip per file, and a file's type never changes.
bool knownStat(int fd, struct ::stat& st) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_MODE | STATX_SIZE,
                &sx) != 0)
        return ::fstat(fd, &st) == 0;
    st = {};
    st.st_mode = sx.stx_mode;
    st.st_size = static_cast<off_t>(sx.stx_size);
    return true;
}

int plainFileFrom(int fd, struct ::stat& st) {
    if (fd < 0) return -1;
    if (!knownStat(fd, st) || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

} // namespace

int OpenPlainFile(const std::string& path, int flags, struct ::stat& st) {
    NoteAccess();
    return plainFileFrom(::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666), st);
}

int OpenPlainFileAt(int dirFd, const std::string& name, int flags, struct ::stat& st) {
    NoteAccess();
    return plainFileFrom(
        ::openat(dirFd, name.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666), st);
}

namespace {

FileRead readUpTo(int fd, std::size_t size, std::string& out) {
    out.resize(size);
    std::size_t got = 0;
    FileRead result = FileRead::Read;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) result = FileRead::ReadFailed;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    ::close(fd);
    return result;
}

FileRead readWhole(int fd, const struct ::stat& st, std::size_t maxBytes, std::string& out) {
    if (fd < 0) return FileRead::NotPlainFile;
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return FileRead::TooLarge;
    }
    return readUpTo(fd, static_cast<std::size_t>(st.st_size), out);
}

} // namespace

FileRead ReadPlainFileHeadAt(int dirFd, const std::string& name, std::size_t size,
                             std::string& out) {
    out.clear();
    struct stat st;
    const int fd = OpenPlainFileAt(dirFd, name, O_RDONLY, st);
    if (fd < 0) return FileRead::NotPlainFile;
    return readUpTo(fd, size, out);
}

FileRead ReadPlainFile(const std::string& path, std::size_t maxBytes, std::string& out) {
    out.clear();
    struct stat st;
    const int fd = OpenPlainFile(path, O_RDONLY, st);
    return readWhole(fd, st, maxBytes, out);
}

FileRead ReadPlainFileAt(int dirFd, const std::string& name, std::size_t maxBytes,
                         std::string& out) {
    out.clear();
    struct stat st;
    const int fd = OpenPlainFileAt(dirFd, name, O_RDONLY, st);
    return readWhole(fd, st, maxBytes, out);
}

} // namespace orva::dos
