#include "dosfs.h"

#include "errors.h"
#include "names.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

bool globMatch(std::string_view s, std::string_view m) {
    // Iterative '*' / '?' match with one backtrack point: linear in practice. Both sides come
    // folded by the name rule (or both as written), so bytes compare as they are.
    size_t si = 0, mi = 0, starM = std::string_view::npos, starS = 0;
    while (si < s.size()) {
        if (mi < m.size() && m[mi] == '?') {
            si += charLength(s, si);
            ++mi;
        } else if (mi < m.size() && m[mi] != '*' && m[mi] == s[si]) {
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
        if (SameStoreName(e->d_name, name)) {
            found = e->d_name;
            hit = true;
            break;
        }
    }
    closedir(d);
    return hit;
}

} // namespace

struct SearchState {
    DIR* dir = nullptr;
    std::string mask;
    int attr = 0;
    ~SearchState() {
        if (dir) closedir(dir);
    }
};

SearchRec::SearchRec() = default;
SearchRec::~SearchRec() = default;
SearchRec::SearchRec(SearchRec&&) noexcept = default;
SearchRec& SearchRec::operator=(SearchRec&&) noexcept = default;

bool MatchesMask(std::string_view name, std::string_view mask) {
    if (mask == "*.*" || mask == "*") return true;
    // One rule for names: folded both when Windows-1252 holds both, else byte for byte.
    const auto foldedName = StoreNameInCase(name, LetterCase::Lower);
    const auto foldedMask = StoreNameInCase(mask, LetterCase::Lower);
    if (foldedName && foldedMask) {
        name = *foldedName;
        mask = *foldedMask;
    }
    auto mdot = mask.find_last_of('.');
    if (mdot == std::string_view::npos) return globMatch(name, mask);
    auto ndot = name.find_last_of('.');
    std::string_view nbase = ndot == std::string_view::npos ? name : name.substr(0, ndot);
    std::string_view next =
        ndot == std::string_view::npos ? std::string_view() : name.substr(ndot + 1);
    return globMatch(nbase, mask.substr(0, mdot)) && globMatch(next, mask.substr(mdot + 1));
}

bool NamesDrive(std::string_view path) {
    return path.size() >= 2 && path[1] == ':';
}

std::string ResolvePath(const std::string& path) {
    struct stat st;
    if (path.empty() || lstat(path.c_str(), &st) == 0) return path;
    // Walk from the front, keeping what exists as written and looking up the rest.
    std::string out;
    size_t pos = 0;
    if (path.front() == '/') {
        out.push_back('/'); // not out = "/": GCC 12 with sanitizers warns falsely on that
        pos = 1;
    }
    bool lost = false; // once a component matches nothing, the rest stays as written
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        std::string comp = path.substr(pos, next - pos);
        if (!comp.empty()) {
            std::string candidate = out + comp;
            if (!lost && lstat(candidate.c_str(), &st) != 0 && comp != "." && comp != "..") {
                std::string found;
                if (findIgnoringCase(out, comp, found))
                    candidate = out + found;
                else
                    lost = true;
            }
            out = candidate;
        }
        if (next < path.size()) {
            if (out.empty() || out.back() != '/') out += '/';
        }
        pos = next + 1;
    }
    return out;
}

int FindFirst(const std::string& pattern, int attr, SearchRec& rec) {
    FindClose(rec);
    if (NamesDrive(pattern)) return 15;
    std::string dir = ExtractFilePath(pattern);
    std::string mask = pattern.substr(dir.size());
    std::string resolved = dir.empty() ? std::string(".") : ResolvePath(dir);
    auto state = std::make_unique<SearchState>();
    state->dir = opendir(resolved.c_str());
    if (!state->dir) return DosErrorFromErrno(errno, true);
    state->mask = mask;
    state->attr = attr;
    rec.state = std::move(state);
    return FindNext(rec);
}

int FindNext(SearchRec& rec) {
    if (!rec.state || !rec.state->dir) return 18;
    SearchState& s = *rec.state;
    int fd = dirfd(s.dir);
    while (dirent* e = readdir(s.dir)) {
        std::string_view name = e->d_name;
        if (name.empty() || name.front() == '.') continue; // hidden, and "." ".."
        if (!MatchesMask(name, s.mask)) continue;
        struct stat st;
        if (fstatat(fd, e->d_name, &st, 0) != 0 &&
            fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // vanished meanwhile
        int a = attrOf(st, name);
        if ((a & faDirectory) && !(s.attr & faDirectory)) continue;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            continue; // devices, sockets, pipes: not DOS files
        rec.Name = e->d_name;
        rec.Attr = a;
        rec.Size = st.st_size;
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

void MkDir(const std::string& path) {
    if (NamesDrive(path)) throw InOutError(15);
    // New names are made as written, inside a parent found without regard to case; an entry
    // that differs only in case is in the way, as it would be on DOS.
    if (mkdir(ResolvePath(path).c_str(), 0777) != 0)
        throw InOutError(DosErrorFromErrno(errno, true));
}

void RmDir(const std::string& path) {
    if (NamesDrive(path)) throw InOutError(15);
    if (rmdir(ResolvePath(path).c_str()) != 0) throw InOutError(DosErrorFromErrno(errno, true));
}

void ChDir(const std::string& path) {
    if (NamesDrive(path)) throw InOutError(15);
    if (chdir(ResolvePath(path).c_str()) != 0) throw InOutError(DosErrorFromErrno(errno, true));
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

int OpenPlainFile(const std::string& path, int flags, struct ::stat& st) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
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

FileRead ReadPlainFile(const std::string& path, std::size_t maxBytes, std::string& out) {
    out.clear();
    struct stat st;
    const int fd = OpenPlainFile(path, O_RDONLY, st);
    if (fd < 0) return FileRead::NotPlainFile;
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return FileRead::TooLarge;
    }
    out.resize(static_cast<std::size_t>(st.st_size));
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

} // namespace orva::dos
