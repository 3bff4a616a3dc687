// orva-testfs: a FUSE passthrough that the tests and benchmarks mount over a store, to make the
// file server's behaviour ours to choose: it fails chosen operations with a chosen error (even
// for root), waits a given time on every operation, lets the kernel cache names and attributes
// for a given time, and counts the operations by kind.
//
//   orva-testfs [options] SOURCE MOUNTPOINT
//
//   --delay-ms N       wait N ms in every counted operation (default 0); requests are served
//                      concurrently, each waits in its own thread
//   --cache-s S        entry, attribute and negative timeout of the kernel's cache, in seconds
//                      (default 0: every look-up is a round trip)
//   --control PATH     Unix socket to take the commands below while mounted
//   --fault RULE       a fault from the start (repeatable), as in the command `fault RULE`
//   --direct-io        every read(2) and write(2) reaches the layer as it was made
//   --cache-exec       executable files keep their data in the kernel's cache between opens
//                      (a program started from the mount is read once, not at every start)
//   --threads N        worker threads at most (default 64)
//
// It runs in the foreground, prints "ready" on its standard output once mounted, ends when its
// parent dies or on SIGTERM/SIGINT (unmounting) or when it is unmounted (fusermount3 -u).
//
// Commands on the control socket, one line per connection; the answer is "ok" or "error: ..."
// and then any data:
//   counts                     one line per kind, "KIND N", then "total N"
//   reset                      all counts back to zero
//   delay N                    the delay in ms from now on
//   fault OPS GLOB ERR [after=N] [times=K]
//                              fail the operations OPS (a comma list of names as below, or "*")
//                              on paths matching GLOB (relative to the mount root, "*" matches
//                              across "/", "" is the root) with ERR (a name such as EIO, ENOSPC,
//                              EROFS, or a number). after=N, for read and write: the bytes
//                              before offset N are served (a request across N is cut short at
//                              N), a request at or past N fails. times=K: only the first K
//                              failures. A rename matches on its source or its target.
//   clear                      no faults
//
// Operation names for faults: getattr (also "lookup"), access, readlink, opendir, readdir,
// releasedir, fsyncdir, mknod, mkdir, unlink, rmdir, symlink, rename, link, chmod, chown,
// truncate, utimens, open, create, read, write, flush (close(2) fails), fsync, release, statfs.
//
// Counted kinds: lookup (LOOKUP and GETATTR), open (OPEN and CREATE), read, close (RELEASE),
// listing (one pass of READDIR over an open directory), access, and by their own names write,
// rename, fsync, fsyncdir, mkdir, rmdir, unlink, mknod, symlink, readlink, link, chmod, chown,
// truncate, utimens. FORGET, FLUSH, OPENDIR, RELEASEDIR and STATFS are passed through, neither
// counted nor delayed. The attribute look-ups that libfuse makes itself after a create, mkdir or
// attribute change are part of that operation and not counted again.
//
// File data is not kept in the kernel's cache from one open to the next (unless --cache-exec,
// for executables), so every open's reads reach the layer. A file opened while a read or write
// fault matches it is opened with direct I/O, so that a read can fail half-way (through the page
// cache a short read would read as the end of the file).
//
// A file removed or replaced while open stays readable and writable through its descriptor;
// fstat(2) on such a descriptor fails with ESTALE (the kernel asks by inode without the handle,
// and libfuse's path-based layer no longer has a path for it).
#define FUSE_USE_VERSION 312
#include <fuse3/fuse.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

enum Kind {
    kLookup,
    kOpen,
    kRead,
    kClose,
    kListing,
    kAccess,
    kWrite,
    kRename,
    kFsync,
    kFsyncdir,
    kMkdir,
    kRmdir,
    kUnlink,
    kMknod,
    kSymlink,
    kReadlink,
    kLink,
    kChmod,
    kChown,
    kTruncate,
    kUtimens,
    kKinds
};
constexpr std::array<const char*, kKinds> kKindNames = {
    "lookup",  "open",     "read",     "close", "listing", "access",   "write",
    "rename",  "fsync",    "fsyncdir", "mkdir", "rmdir",   "unlink",   "mknod",
    "symlink", "readlink", "link",     "chmod", "chown",   "truncate", "utimens"};

constexpr std::array<const char*, 26> kOpNames = {
    "getattr", "access", "readlink", "opendir", "readdir", "releasedir", "fsyncdir",
    "mknod",   "mkdir",  "unlink",   "rmdir",   "symlink", "rename",     "link",
    "chmod",   "chown",  "truncate", "utimens", "open",    "create",     "read",
    "write",   "flush",  "fsync",    "release", "statfs"};

struct Rule {
    std::vector<std::string> ops; // empty: every operation
    std::string glob;
    int error = EIO;
    long long after = -1;
    long long times = -1;
};

struct State {
    int src = -1;
    std::atomic<int> delayMs{0};
    double cacheS = 0;
    bool directIo = false;
    bool cacheExec = false;
    std::array<std::atomic<long long>, kKinds> counts{};
    std::mutex rulesLock;
    std::vector<Rule> rules;
};
State g;

// libfuse asks for a file's attributes itself after a create, mkdir, link or attribute change;
// that look-up belongs to the operation, so the next getattr on this thread is not counted.
thread_local bool tlSkipLookup = false;

struct Handle {
    int fd = -1;
    DIR* dir = nullptr;
    std::string rel;
};

Handle* handleOf(fuse_file_info* fi) {
    return fi ? reinterpret_cast<Handle*>(static_cast<uintptr_t>(fi->fh)) : nullptr;
}

// "/a/b" as "a/b" for the *at calls on the source; the root is ".".
std::string relative(const char* path) {
    if (!path) return {};
    while (*path == '/')
        ++path;
    return path;
}
const char* atPath(const std::string& rel) {
    return rel.empty() ? "." : rel.c_str();
}

std::string pathOf(const char* path, fuse_file_info* fi) {
    if (path) return relative(path);
    if (Handle* h = handleOf(fi)) return h->rel;
    return {};
}

void counted(Kind k) {
    g.counts[k].fetch_add(1, std::memory_order_relaxed);
    if (int ms = g.delayMs.load(std::memory_order_relaxed); ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool opMatches(const Rule& r, const char* op) {
    if (r.ops.empty()) return true;
    for (const auto& o : r.ops)
        if (o == op) return true;
    return false;
}

bool pathMatches(const Rule& r, const std::string& rel) {
    return r.glob == "*" || ::fnmatch(r.glob.c_str(), rel.c_str(), 0) == 0;
}

// The error a fault rule gives this operation on these paths, or 0. For read and write,
// *limit becomes the end of what may still be transferred when a rule has an "after".
int fault(const char* op, const std::string& rel, const std::string* rel2 = nullptr,
          long long offset = -1, long long* limit = nullptr) {
    std::lock_guard lock(g.rulesLock);
    for (Rule& r : g.rules) {
        if (r.times == 0 || !opMatches(r, op)) continue;
        if (!pathMatches(r, rel) && !(rel2 && pathMatches(r, *rel2))) continue;
        if (r.after >= 0 && offset >= 0 && offset < r.after) {
            if (limit && (*limit < 0 || r.after < *limit)) *limit = r.after;
            continue;
        }
        if (r.times > 0) --r.times;
        return r.error;
    }
    return 0;
}

bool faultMayMatch(const char* op, const std::string& rel) {
    std::lock_guard lock(g.rulesLock);
    for (const Rule& r : g.rules)
        if (r.times != 0 && opMatches(r, op) && pathMatches(r, rel)) return true;
    return false;
}

int err(int r) {
    return r < 0 ? -errno : r;
}

// ---- operations --------------------------------------------------------------------------

int opGetattr(const char* path, struct stat* st, fuse_file_info* fi) {
    const bool skip = tlSkipLookup;
    tlSkipLookup = false;
    if (!skip) counted(kLookup);
    const std::string rel = pathOf(path, fi);
    if (int e = fault("getattr", rel)) return -e;
    if (Handle* h = handleOf(fi); h && h->fd >= 0) return err(::fstat(h->fd, st));
    return err(::fstatat(g.src, atPath(rel), st, AT_SYMLINK_NOFOLLOW));
}

int opAccess(const char* path, int mask) {
    counted(kAccess);
    const std::string rel = relative(path);
    if (int e = fault("access", rel)) return -e;
    return err(::faccessat(g.src, atPath(rel), mask, AT_SYMLINK_NOFOLLOW));
}

int opReadlink(const char* path, char* buf, size_t size) {
    counted(kReadlink);
    const std::string rel = relative(path);
    if (int e = fault("readlink", rel)) return -e;
    ssize_t n = ::readlinkat(g.src, atPath(rel), buf, size - 1);
    if (n < 0) return -errno;
    buf[n] = '\0';
    return 0;
}

int opOpendir(const char* path, fuse_file_info* fi) {
    const std::string rel = relative(path);
    if (int e = fault("opendir", rel)) return -e;
    int fd = ::openat(g.src, atPath(rel), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        int e = errno;
        ::close(fd);
        return -e;
    }
    fi->fh = reinterpret_cast<uintptr_t>(new Handle{-1, d, rel});
    return 0;
}

// One call per pass: libfuse keeps what is filled here and serves the pass's further READDIR
// requests from it, and calls again when the directory is read from its start.
int opReaddir(const char* path, void* buf, fuse_fill_dir_t filler, off_t, fuse_file_info* fi,
              fuse_readdir_flags) {
    counted(kListing);
    Handle* h = handleOf(fi);
    if (int e = fault("readdir", pathOf(path, fi))) return -e;
    ::rewinddir(h->dir);
    errno = 0;
    while (dirent* de = ::readdir(h->dir)) {
        struct stat st {};
        st.st_ino = de->d_ino;
        if (de->d_type != DT_UNKNOWN)
            st.st_mode = DTTOIF(de->d_type);
        else if (::fstatat(::dirfd(h->dir), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            st.st_mode = 0;
        if (filler(buf, de->d_name, &st, 0, fuse_fill_dir_flags(0))) break;
        errno = 0;
    }
    return -errno;
}

int opReleasedir(const char* path, fuse_file_info* fi) {
    Handle* h = handleOf(fi);
    int e = fault("releasedir", pathOf(path, fi));
    ::closedir(h->dir);
    delete h;
    return -e;
}

int opFsyncdir(const char* path, int datasync, fuse_file_info* fi) {
    counted(kFsyncdir);
    Handle* h = handleOf(fi);
    if (int e = fault("fsyncdir", pathOf(path, fi))) return -e;
    int fd = ::dirfd(h->dir);
    return err(datasync ? ::fdatasync(fd) : ::fsync(fd));
}

int opMknod(const char* path, mode_t mode, dev_t rdev) {
    counted(kMknod);
    const std::string rel = relative(path);
    if (int e = fault("mknod", rel)) return -e;
    int r = err(::mknodat(g.src, atPath(rel), mode, rdev));
    tlSkipLookup = r == 0;
    return r;
}

int opMkdir(const char* path, mode_t mode) {
    counted(kMkdir);
    const std::string rel = relative(path);
    if (int e = fault("mkdir", rel)) return -e;
    int r = err(::mkdirat(g.src, atPath(rel), mode));
    tlSkipLookup = r == 0;
    return r;
}

int opUnlink(const char* path) {
    counted(kUnlink);
    const std::string rel = relative(path);
    if (int e = fault("unlink", rel)) return -e;
    return err(::unlinkat(g.src, atPath(rel), 0));
}

int opRmdir(const char* path) {
    counted(kRmdir);
    const std::string rel = relative(path);
    if (int e = fault("rmdir", rel)) return -e;
    return err(::unlinkat(g.src, atPath(rel), AT_REMOVEDIR));
}

int opSymlink(const char* target, const char* path) {
    counted(kSymlink);
    const std::string rel = relative(path);
    if (int e = fault("symlink", rel)) return -e;
    int r = err(::symlinkat(target, g.src, atPath(rel)));
    tlSkipLookup = r == 0;
    return r;
}

int opRename(const char* from, const char* to, unsigned int flags) {
    counted(kRename);
    const std::string a = relative(from), b = relative(to);
    if (int e = fault("rename", a, &b)) return -e;
    return err(::renameat2(g.src, atPath(a), g.src, atPath(b), flags));
}

int opLink(const char* from, const char* to) {
    counted(kLink);
    const std::string a = relative(from), b = relative(to);
    if (int e = fault("link", b, &a)) return -e;
    int r = err(::linkat(g.src, atPath(a), g.src, atPath(b), 0));
    tlSkipLookup = r == 0;
    return r;
}

int opChmod(const char* path, mode_t mode, fuse_file_info* fi) {
    counted(kChmod);
    const std::string rel = pathOf(path, fi);
    if (int e = fault("chmod", rel)) return -e;
    Handle* h = handleOf(fi);
    int r =
        h && h->fd >= 0 ? err(::fchmod(h->fd, mode)) : err(::fchmodat(g.src, atPath(rel), mode, 0));
    tlSkipLookup = r == 0;
    return r;
}

int opChown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    counted(kChown);
    const std::string rel = pathOf(path, fi);
    if (int e = fault("chown", rel)) return -e;
    Handle* h = handleOf(fi);
    int r = h && h->fd >= 0 ? err(::fchown(h->fd, uid, gid))
                            : err(::fchownat(g.src, atPath(rel), uid, gid, AT_SYMLINK_NOFOLLOW));
    tlSkipLookup = r == 0;
    return r;
}

int opTruncate(const char* path, off_t size, fuse_file_info* fi) {
    counted(kTruncate);
    const std::string rel = pathOf(path, fi);
    if (int e = fault("truncate", rel)) return -e;
    Handle* h = handleOf(fi);
    int r;
    if (h && h->fd >= 0) {
        r = err(::ftruncate(h->fd, size));
    } else {
        int fd = ::openat(g.src, atPath(rel), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return -errno;
        r = err(::ftruncate(fd, size));
        ::close(fd);
    }
    tlSkipLookup = r == 0;
    return r;
}

int opUtimens(const char* path, const struct timespec tv[2], fuse_file_info* fi) {
    counted(kUtimens);
    const std::string rel = pathOf(path, fi);
    if (int e = fault("utimens", rel)) return -e;
    Handle* h = handleOf(fi);
    int r = h && h->fd >= 0 ? err(::futimens(h->fd, tv))
                            : err(::utimensat(g.src, atPath(rel), tv, AT_SYMLINK_NOFOLLOW));
    tlSkipLookup = r == 0;
    return r;
}

void setOpenFlags(fuse_file_info* fi, int fd, const std::string& rel) {
    fi->direct_io = g.directIo || faultMayMatch("read", rel) || faultMayMatch("write", rel);
    struct stat st {};
    fi->keep_cache = g.cacheExec && !fi->direct_io && ::fstat(fd, &st) == 0 &&
                     S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

int opOpen(const char* path, fuse_file_info* fi) {
    counted(kOpen);
    const std::string rel = relative(path);
    if (int e = fault("open", rel)) return -e;
    int fd = ::openat(g.src, atPath(rel), (fi->flags & ~O_NOFOLLOW) | O_CLOEXEC);
    if (fd < 0) return -errno;
    fi->fh = reinterpret_cast<uintptr_t>(new Handle{fd, nullptr, rel});
    setOpenFlags(fi, fd, rel);
    return 0;
}

int opCreate(const char* path, mode_t mode, fuse_file_info* fi) {
    counted(kOpen);
    const std::string rel = relative(path);
    if (int e = fault("create", rel)) return -e;
    int fd = ::openat(g.src, atPath(rel), fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return -errno;
    fi->fh = reinterpret_cast<uintptr_t>(new Handle{fd, nullptr, rel});
    setOpenFlags(fi, fd, rel);
    tlSkipLookup = true;
    return 0;
}

int opRead(const char* path, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    counted(kRead);
    long long limit = -1;
    if (int e = fault("read", pathOf(path, fi), nullptr, offset, &limit)) return -e;
    if (limit >= 0 && offset + static_cast<long long>(size) > limit) size = limit - offset;
    ssize_t n = ::pread(handleOf(fi)->fd, buf, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int opWrite(const char* path, const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    counted(kWrite);
    long long limit = -1;
    if (int e = fault("write", pathOf(path, fi), nullptr, offset, &limit)) return -e;
    if (limit >= 0 && offset + static_cast<long long>(size) > limit) size = limit - offset;
    ssize_t n = ::pwrite(handleOf(fi)->fd, buf, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int opStatfs(const char*, struct statvfs* st) {
    return err(::fstatvfs(g.src, st));
}

int opFlush(const char* path, fuse_file_info* fi) {
    if (int e = fault("flush", pathOf(path, fi))) return -e;
    // close(2) of a duplicate of our descriptor reports what a close of the file would.
    int fd = ::dup(handleOf(fi)->fd);
    return fd < 0 ? -errno : err(::close(fd));
}

int opRelease(const char* path, fuse_file_info* fi) {
    counted(kClose);
    Handle* h = handleOf(fi);
    int e = fault("release", pathOf(path, fi));
    ::close(h->fd);
    delete h;
    return -e;
}

int opFsync(const char* path, int datasync, fuse_file_info* fi) {
    counted(kFsync);
    if (int e = fault("fsync", pathOf(path, fi))) return -e;
    int fd = handleOf(fi)->fd;
    return err(datasync ? ::fdatasync(fd) : ::fsync(fd));
}

void* opInit(fuse_conn_info* conn, fuse_config* cfg) {
    cfg->entry_timeout = cfg->attr_timeout = cfg->negative_timeout = g.cacheS;
    cfg->use_ino = 1;
    cfg->readdir_ino = 1;
    cfg->kernel_cache = 0;
    cfg->auto_cache = 0;
    // A file removed or replaced while open stays readable through its handle, as on a local
    // disk, without libfuse renaming it to a hidden name that the programs would list.
    cfg->hard_remove = 1;
    cfg->nullpath_ok = 1;
    // Plain READDIR, so that every look-up after a listing is a request of its own.
    conn->want &= ~FUSE_CAP_READDIRPLUS;
    conn->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
    return nullptr;
}

// ---- control ---------------------------------------------------------------------------------

std::optional<int> errnoByName(const std::string& s) {
    static const std::pair<const char*, int> names[] = {{"EIO", EIO},
                                                        {"ENOSPC", ENOSPC},
                                                        {"EDQUOT", EDQUOT},
                                                        {"EACCES", EACCES},
                                                        {"EPERM", EPERM},
                                                        {"EROFS", EROFS},
                                                        {"EXDEV", EXDEV},
                                                        {"ENOENT", ENOENT},
                                                        {"EEXIST", EEXIST},
                                                        {"ENOTDIR", ENOTDIR},
                                                        {"EISDIR", EISDIR},
                                                        {"EINVAL", EINVAL},
                                                        {"ENOTSUP", ENOTSUP},
                                                        {"EOPNOTSUPP", EOPNOTSUPP},
                                                        {"EBUSY", EBUSY},
                                                        {"EAGAIN", EAGAIN},
                                                        {"EINTR", EINTR},
                                                        {"ENOTEMPTY", ENOTEMPTY},
                                                        {"ENAMETOOLONG", ENAMETOOLONG},
                                                        {"EMFILE", EMFILE},
                                                        {"ENFILE", ENFILE},
                                                        {"EFBIG", EFBIG},
                                                        {"ESTALE", ESTALE},
                                                        {"ETIMEDOUT", ETIMEDOUT},
                                                        {"ECONNRESET", ECONNRESET},
                                                        {"ENOTCONN", ENOTCONN},
                                                        {"EBADF", EBADF},
                                                        {"EMLINK", EMLINK},
                                                        {"ENXIO", ENXIO},
                                                        {"ENOMEM", ENOMEM},
                                                        {"ELOOP", ELOOP},
                                                        {"ETXTBSY", ETXTBSY},
                                                        {"EHOSTDOWN", EHOSTDOWN}};
    for (const auto& [name, value] : names)
        if (s == name) return value;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (!s.empty() && *end == '\0' && v > 0 && v < 4096) return static_cast<int>(v);
    return std::nullopt;
}

bool knownOp(const std::string& op) {
    for (const char* n : kOpNames)
        if (op == n) return true;
    return false;
}

// "OPS GLOB ERR [after=N] [times=K]"; a GLOB of "" is written as two quotes or as "/".
std::optional<Rule> parseRule(const std::string& text, std::string& why) {
    std::istringstream in(text);
    std::string ops, glob, error, word;
    if (!(in >> ops >> glob >> error)) {
        why = "a fault needs OPS GLOB ERR";
        return std::nullopt;
    }
    Rule r;
    if (ops != "*") {
        std::stringstream list(ops);
        std::string op;
        while (std::getline(list, op, ',')) {
            if (op == "lookup") op = "getattr";
            if (!knownOp(op)) {
                why = "unknown operation " + op;
                return std::nullopt;
            }
            r.ops.push_back(op);
        }
    }
    if (glob == "\"\"" || glob == "/") glob.clear();
    while (!glob.empty() && glob.front() == '/')
        glob.erase(0, 1);
    r.glob = glob;
    const auto e = errnoByName(error);
    if (!e) {
        why = "unknown error " + error;
        return std::nullopt;
    }
    r.error = *e;
    while (in >> word) {
        char* end = nullptr;
        if (word.rfind("after=", 0) == 0) {
            r.after = std::strtoll(word.c_str() + 6, &end, 10);
        } else if (word.rfind("times=", 0) == 0) {
            r.times = std::strtoll(word.c_str() + 6, &end, 10);
        } else {
            why = "unknown word " + word;
            return std::nullopt;
        }
        if (*end != '\0' || word.size() == 6) {
            why = "not a number in " + word;
            return std::nullopt;
        }
    }
    return r;
}

std::string command(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "counts") {
        std::string out = "ok\n";
        long long total = 0;
        for (int k = 0; k < kKinds; ++k) {
            const long long n = g.counts[k].load();
            total += n;
            out += std::string(kKindNames[k]) + " " + std::to_string(n) + "\n";
        }
        return out + "total " + std::to_string(total) + "\n";
    }
    if (verb == "reset") {
        for (auto& c : g.counts)
            c.store(0);
        return "ok\n";
    }
    if (verb == "delay") {
        int ms = -1;
        if (!(in >> ms) || ms < 0) return "error: delay needs a number of ms\n";
        g.delayMs.store(ms);
        return "ok\n";
    }
    if (verb == "clear") {
        std::lock_guard lock(g.rulesLock);
        g.rules.clear();
        return "ok\n";
    }
    if (verb == "fault") {
        std::string rest, why;
        std::getline(in, rest);
        auto rule = parseRule(rest, why);
        if (!rule) return "error: " + why + "\n";
        std::lock_guard lock(g.rulesLock);
        g.rules.push_back(*rule);
        return "ok\n";
    }
    return "error: unknown command " + verb + "\n";
}

void serveControl(int listener) {
    for (;;) {
        int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR) continue;
            return;
        }
        std::string line;
        char ch;
        while (::read(c, &ch, 1) == 1 && ch != '\n')
            line += ch;
        const std::string reply = command(line);
        for (size_t done = 0; done < reply.size();) {
            ssize_t n = ::write(c, reply.data() + done, reply.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(c);
    }
}

int listenOn(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    ::unlink(path.c_str());
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 16) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

int usage(const char* why) {
    std::fprintf(
        stderr,
        "orva-testfs: %s\nusage: orva-testfs [--delay-ms N] [--cache-s S] "
        "[--control SOCKET] [--fault RULE]... [--direct-io] [--cache-exec] [--threads N] SOURCE "
        "MOUNTPOINT\n",
        why);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Never outlive the test that mounted us: a crashed test leaves no mount behind.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) return 1;

    std::string source, mountpoint, control;
    int threads = 64;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--delay-ms" || a == "--cache-s" || a == "--control" || a == "--fault" ||
            a == "--threads") {
            const char* v = value();
            if (!v) return usage(("missing value for " + a).c_str());
            if (a == "--delay-ms") {
                g.delayMs = std::atoi(v);
            } else if (a == "--cache-s") {
                g.cacheS = std::atof(v);
            } else if (a == "--control") {
                control = v;
            } else if (a == "--threads") {
                threads = std::max(1, std::atoi(v));
            } else {
                std::string why;
                auto rule = parseRule(v, why);
                if (!rule) return usage(why.c_str());
                g.rules.push_back(*rule);
            }
        } else if (a == "--direct-io") {
            g.directIo = true;
        } else if (a == "--cache-exec") {
            g.cacheExec = true;
        } else if (a.rfind("--", 0) == 0) {
            return usage(("unknown option " + a).c_str());
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) return usage("needs SOURCE and MOUNTPOINT");
    source = positional[0];
    mountpoint = positional[1];

    g.src = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g.src < 0) {
        std::fprintf(stderr, "orva-testfs: cannot open %s: %s\n", source.c_str(),
                     std::strerror(errno));
        return 1;
    }
    int listener = -1;
    if (!control.empty()) {
        listener = listenOn(control);
        if (listener < 0) {
            std::fprintf(stderr, "orva-testfs: cannot listen on %s: %s\n", control.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }

    fuse_operations ops{};
    ops.getattr = opGetattr;
    ops.readlink = opReadlink;
    ops.mknod = opMknod;
    ops.mkdir = opMkdir;
    ops.unlink = opUnlink;
    ops.rmdir = opRmdir;
    ops.symlink = opSymlink;
    ops.rename = opRename;
    ops.link = opLink;
    ops.chmod = opChmod;
    ops.chown = opChown;
    ops.truncate = opTruncate;
    ops.open = opOpen;
    ops.read = opRead;
    ops.write = opWrite;
    ops.statfs = opStatfs;
    ops.flush = opFlush;
    ops.release = opRelease;
    ops.fsync = opFsync;
    ops.opendir = opOpendir;
    ops.readdir = opReaddir;
    ops.releasedir = opReleasedir;
    ops.fsyncdir = opFsyncdir;
    ops.init = opInit;
    ops.access = opAccess;
    ops.create = opCreate;
    ops.utimens = opUtimens;

    // No default_permissions: the kernel checks nothing itself, the source's own rules hold
    // (root's, in CI), and the faults are the only refusals added.
    std::vector<std::string> fargv = {argv[0], "-o", "fsname=orva-testfs,subtype=orva-testfs"};
    std::vector<char*> fargp;
    for (auto& s : fargv)
        fargp.push_back(s.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(fargp.size()), fargp.data());
    fuse* f = fuse_new(&args, &ops, sizeof ops, nullptr);
    if (!f) return 1;
    if (fuse_mount(f, mountpoint.c_str()) != 0) {
        fuse_destroy(f);
        return 1;
    }
    fuse_session* se = fuse_get_session(f);
    if (fuse_set_signal_handlers(se) != 0) {
        fuse_unmount(f);
        fuse_destroy(f);
        return 1;
    }
    if (listener >= 0) std::thread(serveControl, listener).detach();
    std::printf("ready\n");
    std::fflush(stdout);

    fuse_loop_config* cfg = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(cfg, static_cast<unsigned>(threads));
    fuse_loop_cfg_set_idle_threads(cfg, static_cast<unsigned>(threads));
    const int rc = fuse_loop_mt(f, cfg);
    fuse_loop_cfg_destroy(cfg);
    fuse_remove_signal_handlers(se);
    fuse_unmount(f);
    fuse_destroy(f);
    if (!control.empty()) ::unlink(control.c_str());
    return rc == 0 ? 0 : 1;
}
