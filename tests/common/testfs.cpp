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
//   --threads N        worker threads at most (default 64); each held operation keeps one,
//                      and past N the kernel keeps further requests in its queue, unseen
//   --help             these options, on standard output
//
// It runs in the foreground, prints "ready" on its standard output once mounted, ends when its
// parent dies or on SIGTERM/SIGINT (unmounting) or when it is unmounted (fusermount3 -u) or its
// connection aborted; each of these releases what is held first. A held operation that the
// kernel interrupts (a signal to the program waiting in it) keeps waiting, as a request to a
// server that does not answer does: the program waits until the release, the abort of the
// connection (/sys/fs/fuse/connections/N/abort) or the layer's end.
//
// Commands on the control socket, one line per connection; the answer is "ok" or "error: ..."
// and then any data:
//   counts                     one line per kind, "KIND N", then "total N", then "held N" (the
//                              operations waiting in the hold)
//   hold [GLOB [OPS]]          a server that stops answering: from now on every operation on
//                              the paths matching GLOB (as for faults; "*", the default, is
//                              every path), of the kinds OPS (as for faults; default "*"), waits
//                              in the layer, also one that is in its delay; a new hold takes
//                              the place of the last. The kernel sends one look-up of a new
//                              name, or one listing, at a time per directory (libfuse 3.14
//                              does not ask for more): behind a held one, the directory's
//                              others wait in the kernel, not counted as held
//   release                    the held operations go on, in the order they came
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
// counted nor delayed. A SETATTR counts once, as truncate, chmod, chown or utimens (the first
// of these that it changes). A hold holds every operation but FORGET, which is never answered
// and holds no program.
//
// File data is not kept in the kernel's cache from one open to the next (unless --cache-exec,
// for executables), so every open's reads reach the layer. A file opened while a read or write
// fault matches it is opened with direct I/O, so that a read can fail half-way (through the page
// cache a short read would read as the end of the file).
//
// Built on libfuse's low-level API: every node the kernel knows is held by a descriptor of the
// source's file, so a file renamed, replaced or removed while open stays usable as on a local
// disk (a program reading an item while the editor replaces it sees the old bytes whole). The
// paths that faults match are the files' present names, as the kernel tracks them.
#define FUSE_USE_VERSION 312
#include <fuse3/fuse_lowlevel.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <list>
#include <map>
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
    std::atomic<int> delayMs{0};
    double cacheS = 0;
    bool directIo = false;
    bool cacheExec = false;
    std::array<std::atomic<long long>, kKinds> counts{};
    std::mutex rulesLock;
    std::vector<Rule> rules;
};
State g;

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

// ---- the hold ----------------------------------------------------------------------------------

// A server that stops answering: while the hold is on, every operation it covers waits in its
// worker thread; a release lets them go on in the order they came (an operation that comes
// while released ones are still starting goes after them). The kernel's INTERRUPT (a signal to
// the waiting program) does not cut a held operation short, as it cannot cut short a request
// that a server does not answer: the program waits, killed or not, until the release, an abort
// of the connection, or the layer's end, which releases everything.
struct Waiter {
    const char* op;
    const std::string* rel;
    const std::string* rel2;
};

struct Hold {
    std::mutex lock;
    std::condition_variable changed;
    bool on = false;
    Rule covers;                      // its operations and paths; the error is not used
    std::list<const Waiter*> waiting; // in the order they came
};
Hold gHold;
std::atomic<fuse_session*> gSession{nullptr};

bool ending() {
    fuse_session* se = gSession.load();
    return se && fuse_session_exited(se);
}

bool heldNow(const Waiter& w) {
    return gHold.on && !ending() && opMatches(gHold.covers, w.op) &&
           (pathMatches(gHold.covers, *w.rel) || (w.rel2 && pathMatches(gHold.covers, *w.rel2)));
}

// Whether w may go on: it is not held, and no operation that came before it is released and
// still waiting for its turn.
bool turnOf(const Waiter& w) {
    if (heldNow(w)) return false;
    for (const Waiter* other : gHold.waiting) {
        if (other == &w) return true;
        if (!heldNow(*other)) return false;
    }
    return true;
}

void waitWhileHeld(const char* op, const std::string& rel, const std::string* rel2 = nullptr) {
    const Waiter me{op, &rel, rel2};
    std::unique_lock lock(gHold.lock);
    if (turnOf(me)) return;
    gHold.waiting.push_back(&me);
    // Woken by a release; the timeout sees the session's end (a signal, an unmount, an abort),
    // which nothing else tells this thread.
    while (!turnOf(me))
        gHold.changed.wait_for(lock, std::chrono::milliseconds(100));
    gHold.waiting.remove(&me);
    gHold.changed.notify_all();
}

// Where every operation comes in, after its count and delay: it waits while a hold covers it,
// then meets the faults (see fault()).
int enter(const char* op, const std::string& rel, const std::string* rel2 = nullptr,
          long long offset = -1, long long* limit = nullptr) {
    waitWhileHeld(op, rel, rel2);
    return fault(op, rel, rel2, offset, limit);
}

// ---- inodes ----------------------------------------------------------------------------------

// What the kernel knows by a node id: the source's file, held open by an O_PATH descriptor so
// that it stays reachable after it is renamed, replaced or removed (as on a local disk).
struct Inode {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint64_t nlookup = 0;
};

struct Inodes {
    std::mutex lock;
    std::map<std::pair<dev_t, ino_t>, Inode*> byId;
    Inode root;
};
Inodes gInodes;

// Every inode number but the root's is the address of its Inode, which the kernel hands back
// (the low-level FUSE design); it never passes 0, the null reference the analyzer sees.
Inode& inodeOf(fuse_ino_t ino) {
    // NOLINTNEXTLINE(clang-analyzer-core.uninitialized.UndefReturn): ino is never 0, see above
    return ino == FUSE_ROOT_ID
               ? gInodes.root
               // NOLINTNEXTLINE(performance-no-int-to-ptr): FUSE's ino is the Inode's address
               : *reinterpret_cast<Inode*>(static_cast<uintptr_t>(ino));
}

std::string procPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

std::string gRootPath; // the source's real path, to name files relative to it for the faults

// The file's present name relative to the source root ("" for the root itself, and for a file
// that no longer has a name there).
std::string relOf(const Inode& in) {
    if (&in == &gInodes.root) return {};
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(procPath(in.fd).c_str(), buf, sizeof buf - 1);
    if (n <= 0) return {};
    const std::string p(buf, static_cast<size_t>(n));
    if (p.size() > gRootPath.size() && p.compare(0, gRootPath.size(), gRootPath) == 0 &&
        p[gRootPath.size()] == '/')
        return p.substr(gRootPath.size() + 1);
    return {};
}

std::string childRel(fuse_ino_t parent, const char* name) {
    const std::string dir = relOf(inodeOf(parent));
    return dir.empty() ? std::string(name) : dir + "/" + name;
}

// Looks name up in parent and fills e, the lookup count of its node raised by one.
int entryFor(fuse_ino_t parent, const char* name, fuse_entry_param& e) {
    std::memset(&e, 0, sizeof e);
    const int fd = ::openat(inodeOf(parent).fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    if (::fstatat(fd, "", &e.attr, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    Inode* node;
    {
        std::lock_guard lock(gInodes.lock);
        auto& slot = gInodes.byId[{e.attr.st_dev, e.attr.st_ino}];
        if (!slot) {
            slot = new Inode{fd, e.attr.st_dev, e.attr.st_ino, 0};
        } else {
            ::close(fd);
        }
        node = slot;
        ++node->nlookup;
    }
    e.ino = reinterpret_cast<uintptr_t>(node);
    e.attr_timeout = e.entry_timeout = g.cacheS;
    return 0;
}

void forgetOne(fuse_ino_t ino, std::uint64_t n) {
    if (ino == FUSE_ROOT_ID) return;
    Inode& in = inodeOf(ino);
    std::lock_guard lock(gInodes.lock);
    in.nlookup -= std::min(in.nlookup, n);
    if (in.nlookup == 0) {
        gInodes.byId.erase({in.dev, in.ino});
        ::close(in.fd);
        delete &in;
    }
}

// ---- operations ------------------------------------------------------------------------------

struct Handle {
    int fd = -1;
    DIR* dir = nullptr;
    std::string rel;                // the name at open, for the faults
    std::vector<std::string> names; // a directory pass: what the first READDIR read
    std::vector<struct stat> types;
};

Handle* handleOf(fuse_file_info* fi) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): FUSE keeps our Handle's address in fh
    return reinterpret_cast<Handle*>(static_cast<uintptr_t>(fi->fh));
}

void replyEntryOrError(fuse_req_t req, fuse_ino_t parent, const char* name) {
    fuse_entry_param e;
    if (int err = entryFor(parent, name, e)) {
        fuse_reply_err(req, err);
    } else if (fuse_reply_entry(req, &e) != 0) {
        forgetOne(e.ino, 1);
    }
}

void replyAttr(fuse_req_t req, int fd) {
    struct stat st {};
    if (::fstatat(fd, "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
        fuse_reply_err(req, errno);
    else
        fuse_reply_attr(req, &st, g.cacheS);
}

void opInit(void*, fuse_conn_info* conn) {
    // Plain READDIR, so that every look-up after a listing is a request of its own.
    conn->want &= ~(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
    // The layer keeps no file data between opens, so the kernel need not check a file's
    // attributes before each read to drop pages it cached (a look-up a network client does not
    // make); every open, read, close and listing still reaches the layer.
    conn->want &= ~FUSE_CAP_AUTO_INVAL_DATA;
}

void opLookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    counted(kLookup);
    if (int e = enter("getattr", childRel(parent, name))) return void(fuse_reply_err(req, e));
    fuse_entry_param e;
    const int err = entryFor(parent, name, e);
    if (err == ENOENT && g.cacheS > 0) {
        // A name known to be missing, for as long as names are cached.
        std::memset(&e, 0, sizeof e);
        e.entry_timeout = g.cacheS;
        fuse_reply_entry(req, &e);
    } else if (err) {
        fuse_reply_err(req, err);
    } else if (fuse_reply_entry(req, &e) != 0) {
        forgetOne(e.ino, 1);
    }
}

void opForget(fuse_req_t req, fuse_ino_t ino, std::uint64_t n) {
    forgetOne(ino, n);
    fuse_reply_none(req);
}

void opForgetMulti(fuse_req_t req, size_t count, fuse_forget_data* forgets) {
    for (size_t i = 0; i < count; ++i)
        forgetOne(forgets[i].ino, forgets[i].nlookup);
    fuse_reply_none(req);
}

void opGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    counted(kLookup);
    Inode& in = inodeOf(ino);
    if (int e = enter("getattr", relOf(in))) return void(fuse_reply_err(req, e));
    replyAttr(req, in.fd);
}

void opSetattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int to_set, fuse_file_info* fi) {
    const char* op = (to_set & FUSE_SET_ATTR_SIZE)                        ? "truncate"
                     : (to_set & FUSE_SET_ATTR_MODE)                      ? "chmod"
                     : (to_set & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) ? "chown"
                                                                          : "utimens";
    counted(std::strcmp(op, "truncate") == 0 ? kTruncate
            : std::strcmp(op, "chmod") == 0  ? kChmod
            : std::strcmp(op, "chown") == 0  ? kChown
                                             : kUtimens);
    Inode& in = inodeOf(ino);
    const std::string rel = fi ? handleOf(fi)->rel : relOf(in);
    if (int e = fault(op, rel)) return void(fuse_reply_err(req, e));
    const std::string proc = procPath(in.fd);
    const int fd = fi ? handleOf(fi)->fd : -1;
    int r = 0;
    if (to_set & FUSE_SET_ATTR_MODE)
        r = fd >= 0 ? ::fchmod(fd, attr->st_mode) : ::chmod(proc.c_str(), attr->st_mode);
    if (r == 0 && (to_set & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID))) {
        const uid_t uid = (to_set & FUSE_SET_ATTR_UID) ? attr->st_uid : uid_t(-1);
        const gid_t gid = (to_set & FUSE_SET_ATTR_GID) ? attr->st_gid : gid_t(-1);
        r = ::fchownat(in.fd, "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
    }
    if (r == 0 && (to_set & FUSE_SET_ATTR_SIZE)) {
        if (fd >= 0) {
            r = ::ftruncate(fd, attr->st_size);
        } else {
            const int w = ::open(proc.c_str(), O_WRONLY | O_CLOEXEC);
            r = w < 0 ? -1 : ::ftruncate(w, attr->st_size);
            if (w >= 0) {
                const int saved = errno;
                ::close(w);
                errno = saved;
            }
        }
    }
    if (r == 0 && (to_set & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME | FUSE_SET_ATTR_ATIME_NOW |
                             FUSE_SET_ATTR_MTIME_NOW))) {
        struct timespec tv[2];
        tv[0].tv_nsec = tv[1].tv_nsec = UTIME_OMIT;
        if (to_set & FUSE_SET_ATTR_ATIME_NOW)
            tv[0].tv_nsec = UTIME_NOW;
        else if (to_set & FUSE_SET_ATTR_ATIME)
            tv[0] = attr->st_atim;
        if (to_set & FUSE_SET_ATTR_MTIME_NOW)
            tv[1].tv_nsec = UTIME_NOW;
        else if (to_set & FUSE_SET_ATTR_MTIME)
            tv[1] = attr->st_mtim;
        r = fd >= 0 ? ::futimens(fd, tv) : ::utimensat(AT_FDCWD, proc.c_str(), tv, 0);
    }
    if (r != 0) return void(fuse_reply_err(req, errno));
    replyAttr(req, in.fd);
}

void opReadlink(fuse_req_t req, fuse_ino_t ino) {
    counted(kReadlink);
    Inode& in = inodeOf(ino);
    if (int e = enter("readlink", relOf(in))) return void(fuse_reply_err(req, e));
    char buf[PATH_MAX + 1];
    const ssize_t n = ::readlinkat(in.fd, "", buf, sizeof buf - 1);
    if (n < 0) return void(fuse_reply_err(req, errno));
    buf[n] = '\0';
    fuse_reply_readlink(req, buf);
}

void opMknod(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, dev_t rdev) {
    counted(kMknod);
    if (int e = enter("mknod", childRel(parent, name))) return void(fuse_reply_err(req, e));
    if (::mknodat(inodeOf(parent).fd, name, mode, rdev) != 0)
        return void(fuse_reply_err(req, errno));
    replyEntryOrError(req, parent, name);
}

void opMkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
    counted(kMkdir);
    if (int e = enter("mkdir", childRel(parent, name))) return void(fuse_reply_err(req, e));
    if (::mkdirat(inodeOf(parent).fd, name, mode) != 0) return void(fuse_reply_err(req, errno));
    replyEntryOrError(req, parent, name);
}

void opSymlink(fuse_req_t req, const char* target, fuse_ino_t parent, const char* name) {
    counted(kSymlink);
    if (int e = enter("symlink", childRel(parent, name))) return void(fuse_reply_err(req, e));
    if (::symlinkat(target, inodeOf(parent).fd, name) != 0) return void(fuse_reply_err(req, errno));
    replyEntryOrError(req, parent, name);
}

void opLink(fuse_req_t req, fuse_ino_t ino, fuse_ino_t parent, const char* name) {
    counted(kLink);
    Inode& in = inodeOf(ino);
    const std::string from = relOf(in);
    if (int e = enter("link", childRel(parent, name), &from)) return void(fuse_reply_err(req, e));
    if (::linkat(AT_FDCWD, procPath(in.fd).c_str(), inodeOf(parent).fd, name, AT_SYMLINK_FOLLOW))
        return void(fuse_reply_err(req, errno));
    replyEntryOrError(req, parent, name);
}

void opUnlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
    counted(kUnlink);
    if (int e = enter("unlink", childRel(parent, name))) return void(fuse_reply_err(req, e));
    fuse_reply_err(req, ::unlinkat(inodeOf(parent).fd, name, 0) == 0 ? 0 : errno);
}

void opRmdir(fuse_req_t req, fuse_ino_t parent, const char* name) {
    counted(kRmdir);
    if (int e = enter("rmdir", childRel(parent, name))) return void(fuse_reply_err(req, e));
    fuse_reply_err(req, ::unlinkat(inodeOf(parent).fd, name, AT_REMOVEDIR) == 0 ? 0 : errno);
}

void opRename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newparent,
              const char* newname, unsigned int flags) {
    counted(kRename);
    const std::string a = childRel(parent, name), b = childRel(newparent, newname);
    if (int e = enter("rename", a, &b)) return void(fuse_reply_err(req, e));
    const int r = ::renameat2(inodeOf(parent).fd, name, inodeOf(newparent).fd, newname, flags);
    fuse_reply_err(req, r == 0 ? 0 : errno);
}

void setOpenFlags(fuse_file_info* fi, int fd, const std::string& rel) {
    fi->direct_io = g.directIo || faultMayMatch("read", rel) || faultMayMatch("write", rel);
    struct stat st {};
    fi->keep_cache = g.cacheExec && !fi->direct_io && ::fstat(fd, &st) == 0 &&
                     S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

void opOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    counted(kOpen);
    Inode& in = inodeOf(ino);
    const std::string rel = relOf(in);
    if (int e = enter("open", rel)) return void(fuse_reply_err(req, e));
    const int fd = ::open(procPath(in.fd).c_str(), (fi->flags & ~O_NOFOLLOW) | O_CLOEXEC);
    if (fd < 0) return void(fuse_reply_err(req, errno));
    fi->fh = reinterpret_cast<uintptr_t>(new Handle{fd, nullptr, rel, {}, {}});
    setOpenFlags(fi, fd, rel);
    if (fuse_reply_open(req, fi) != 0) {
        ::close(fd);
        delete handleOf(fi);
    }
}

void opCreate(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode,
              fuse_file_info* fi) {
    counted(kOpen);
    const std::string rel = childRel(parent, name);
    if (int e = enter("create", rel)) return void(fuse_reply_err(req, e));
    const int fd =
        ::openat(inodeOf(parent).fd, name, (fi->flags & ~O_NOFOLLOW) | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return void(fuse_reply_err(req, errno));
    fuse_entry_param e;
    if (int err = entryFor(parent, name, e)) {
        ::close(fd);
        return void(fuse_reply_err(req, err));
    }
    fi->fh = reinterpret_cast<uintptr_t>(new Handle{fd, nullptr, rel, {}, {}});
    setOpenFlags(fi, fd, rel);
    if (fuse_reply_create(req, &e, fi) != 0) {
        ::close(fd);
        delete handleOf(fi);
        forgetOne(e.ino, 1);
    }
}

void opRead(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
    counted(kRead);
    Handle* h = handleOf(fi);
    long long limit = -1;
    if (int e = enter("read", h->rel, nullptr, offset, &limit)) return void(fuse_reply_err(req, e));
    if (limit >= 0 && offset + static_cast<long long>(size) > limit)
        size = static_cast<size_t>(limit - offset);
    std::vector<char> buf(size);
    const ssize_t n = ::pread(h->fd, buf.data(), size, offset);
    if (n < 0) return void(fuse_reply_err(req, errno));
    fuse_reply_buf(req, buf.data(), static_cast<size_t>(n));
}

void opWrite(fuse_req_t req, fuse_ino_t, const char* data, size_t size, off_t offset,
             fuse_file_info* fi) {
    counted(kWrite);
    Handle* h = handleOf(fi);
    long long limit = -1;
    if (int e = enter("write", h->rel, nullptr, offset, &limit))
        return void(fuse_reply_err(req, e));
    if (limit >= 0 && offset + static_cast<long long>(size) > limit)
        size = static_cast<size_t>(limit - offset);
    const ssize_t n = ::pwrite(h->fd, data, size, offset);
    if (n < 0) return void(fuse_reply_err(req, errno));
    fuse_reply_write(req, static_cast<size_t>(n));
}

void opFlush(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    Handle* h = handleOf(fi);
    if (int e = enter("flush", h->rel)) return void(fuse_reply_err(req, e));
    // close(2) of a duplicate of our descriptor reports what a close of the file would.
    const int fd = ::dup(h->fd);
    fuse_reply_err(req, fd < 0 ? errno : ::close(fd) == 0 ? 0 : errno);
}

void opRelease(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    counted(kClose);
    Handle* h = handleOf(fi);
    const int e = enter("release", h->rel);
    ::close(h->fd);
    delete h;
    fuse_reply_err(req, e);
}

// FSYNC and FSYNCDIR: counted, failed where a fault says so, else the descriptor's own sync.
void syncReply(fuse_req_t req, Kind kind, const char* op, const Handle& h, int fd, int datasync) {
    counted(kind);
    if (int e = fault(op, h.rel)) return void(fuse_reply_err(req, e));
    const int r = datasync ? ::fdatasync(fd) : ::fsync(fd);
    fuse_reply_err(req, r == 0 ? 0 : errno);
}

void opFsync(fuse_req_t req, fuse_ino_t, int datasync, fuse_file_info* fi) {
    const Handle* h = handleOf(fi);
    syncReply(req, kFsync, "fsync", *h, h->fd, datasync);
}

void opOpendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    Inode& in = inodeOf(ino);
    const std::string rel = relOf(in);
    if (int e = enter("opendir", rel)) return void(fuse_reply_err(req, e));
    const int fd = ::openat(in.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return void(fuse_reply_err(req, errno));
    DIR* d = ::fdopendir(fd);
    if (!d) {
        const int err = errno;
        ::close(fd);
        return void(fuse_reply_err(req, err));
    }
    fi->fh = reinterpret_cast<uintptr_t>(new Handle{-1, d, rel, {}, {}});
    if (fuse_reply_open(req, fi) != 0) {
        ::closedir(d);
        delete handleOf(fi);
    }
}

// A pass over a directory is one listing: its first READDIR (at offset 0) reads the whole
// directory, the further ones of the pass are answered from what it read.
void opReaddir(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info* fi) {
    Handle* h = handleOf(fi);
    if (off == 0) {
        counted(kListing);
        if (int e = enter("readdir", h->rel)) return void(fuse_reply_err(req, e));
        h->names.clear();
        h->types.clear();
        ::rewinddir(h->dir);
        errno = 0;
        while (dirent* de = ::readdir(h->dir)) {
            struct stat st {};
            st.st_ino = de->d_ino;
            if (de->d_type != DT_UNKNOWN)
                st.st_mode = DTTOIF(de->d_type);
            else if (::fstatat(::dirfd(h->dir), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                st.st_mode = 0;
            h->names.emplace_back(de->d_name);
            h->types.push_back(st);
            errno = 0;
        }
        if (errno) return void(fuse_reply_err(req, errno));
    } else {
        waitWhileHeld("readdir", h->rel); // the rest of a listing waits too, with no fault
    }
    std::vector<char> buf(size);
    size_t used = 0;
    for (size_t i = static_cast<size_t>(off); i < h->names.size(); ++i) {
        const size_t need =
            fuse_add_direntry(req, buf.data() + used, size - used, h->names[i].c_str(),
                              &h->types[i], static_cast<off_t>(i + 1));
        if (need > size - used) break;
        used += need;
    }
    fuse_reply_buf(req, buf.data(), used);
}

void opReleasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    Handle* h = handleOf(fi);
    const int e = enter("releasedir", h->rel);
    ::closedir(h->dir);
    delete h;
    fuse_reply_err(req, e);
}

void opFsyncdir(fuse_req_t req, fuse_ino_t, int datasync, fuse_file_info* fi) {
    const Handle* h = handleOf(fi);
    syncReply(req, kFsyncdir, "fsyncdir", *h, ::dirfd(h->dir), datasync);
}

void opStatfs(fuse_req_t req, fuse_ino_t ino) {
    Inode& in = inodeOf(ino);
    if (int e = enter("statfs", relOf(in))) return void(fuse_reply_err(req, e));
    struct statvfs st {};
    if (::fstatvfs(in.fd, &st) != 0) return void(fuse_reply_err(req, errno));
    fuse_reply_statfs(req, &st);
}

void opAccess(fuse_req_t req, fuse_ino_t ino, int mask) {
    counted(kAccess);
    Inode& in = inodeOf(ino);
    if (int e = enter("access", relOf(in))) return void(fuse_reply_err(req, e));
    fuse_reply_err(req, ::faccessat(AT_FDCWD, procPath(in.fd).c_str(), mask, 0) == 0 ? 0 : errno);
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

// What a fault or a hold covers: OPS (a comma list, or "*") on the paths matching GLOB (a GLOB
// of "" is written as two quotes or as "/").
bool parseCovers(const std::string& ops, std::string glob, Rule& r, std::string& why) {
    r.ops.clear();
    if (ops != "*") {
        std::stringstream list(ops);
        std::string op;
        while (std::getline(list, op, ',')) {
            if (op == "lookup") op = "getattr";
            if (!knownOp(op)) {
                why = "unknown operation " + op;
                return false;
            }
            r.ops.push_back(op);
        }
    }
    if (glob == "\"\"" || glob == "/") glob.clear();
    while (!glob.empty() && glob.front() == '/')
        glob.erase(0, 1);
    r.glob = glob;
    return true;
}

// "OPS GLOB ERR [after=N] [times=K]".
std::optional<Rule> parseRule(const std::string& text, std::string& why) {
    std::istringstream in(text);
    std::string ops, glob, error, word;
    if (!(in >> ops >> glob >> error)) {
        why = "a fault needs OPS GLOB ERR";
        return std::nullopt;
    }
    Rule r;
    if (!parseCovers(ops, glob, r, why)) return std::nullopt;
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
        std::lock_guard lock(gHold.lock);
        return out + "total " + std::to_string(total) + "\nheld " +
               std::to_string(gHold.waiting.size()) + "\n";
    }
    if (verb == "hold") {
        std::string glob = "*", ops = "*", why, word;
        if (in >> word) glob = word;
        if (in >> word) ops = word;
        Rule covers;
        if (!parseCovers(ops, glob, covers, why)) return "error: " + why + "\n";
        std::lock_guard lock(gHold.lock);
        gHold.covers = covers;
        gHold.on = true;
        gHold.changed.notify_all(); // a narrower hold lets some go
        return "ok\n";
    }
    if (verb == "release") {
        std::lock_guard lock(gHold.lock);
        gHold.on = false;
        gHold.changed.notify_all();
        return "ok\n";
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

// --help: the usage line and the options, on standard output.
int help() {
    std::fputs(
        "usage: orva-testfs [options] SOURCE MOUNTPOINT\n"
        "Mounts SOURCE at MOUNTPOINT through FUSE, with chosen faults, delays, holds and counts.\n"
        "\n"
        "  --delay-ms N     wait N ms in every counted operation (default 0)\n"
        "  --cache-s S      the kernel's entry, attribute and negative timeout, in seconds\n"
        "                   (default 0)\n"
        "  --control PATH   Unix socket that takes commands while mounted\n"
        "                   (counts, reset, delay N, fault RULE, clear,\n"
        "                   hold [GLOB [OPS]], release)\n"
        "  --fault RULE     a fault from the start (repeatable): OPS GLOB ERR [after=N] "
        "[times=K]\n"
        "  --direct-io      every read(2) and write(2) reaches the layer as it was made\n"
        "  --cache-exec     executable files keep their data in the kernel's cache\n"
        "  --threads N      worker threads at most (default 64); each held operation\n"
        "                   keeps one, further requests wait in the kernel's queue\n"
        "  --help           this text\n"
        "\n"
        "hold [GLOB [OPS]]: every operation on the paths matching GLOB (default \"*\": all),\n"
        "of the kinds OPS (a comma list as for faults, default \"*\"), waits until release,\n"
        "and the program that made it with it, even when killed; \"counts\" ends with\n"
        "\"held N\", the operations waiting.\n"
        "\n"
        "It prints \"ready\" once mounted and ends on SIGTERM or SIGINT, when its parent dies,\n"
        "when it is unmounted (fusermount3 -u) or its connection aborted, releasing what is\n"
        "held.\n",
        stdout);
    return 0;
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
        } else if (a == "--help" || a == "-h") {
            return help();
        } else if (a.rfind("--", 0) == 0) {
            return usage(("unknown option " + a).c_str());
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) return usage("needs SOURCE and MOUNTPOINT");
    source = positional[0];
    mountpoint = positional[1];

    char real[PATH_MAX];
    if (!::realpath(source.c_str(), real) ||
        (gInodes.root.fd = ::open(real, O_PATH | O_DIRECTORY | O_CLOEXEC)) < 0) {
        std::fprintf(stderr, "orva-testfs: cannot open %s: %s\n", source.c_str(),
                     std::strerror(errno));
        return 1;
    }
    gRootPath = real;
    int listener = -1;
    if (!control.empty()) {
        listener = listenOn(control);
        if (listener < 0) {
            std::fprintf(stderr, "orva-testfs: cannot listen on %s: %s\n", control.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }

    fuse_lowlevel_ops ops{};
    ops.init = opInit;
    ops.lookup = opLookup;
    ops.forget = opForget;
    ops.forget_multi = opForgetMulti;
    ops.getattr = opGetattr;
    ops.setattr = opSetattr;
    ops.readlink = opReadlink;
    ops.mknod = opMknod;
    ops.mkdir = opMkdir;
    ops.unlink = opUnlink;
    ops.rmdir = opRmdir;
    ops.symlink = opSymlink;
    ops.rename = opRename;
    ops.link = opLink;
    ops.open = opOpen;
    ops.read = opRead;
    ops.write = opWrite;
    ops.flush = opFlush;
    ops.release = opRelease;
    ops.fsync = opFsync;
    ops.opendir = opOpendir;
    ops.readdir = opReaddir;
    ops.releasedir = opReleasedir;
    ops.fsyncdir = opFsyncdir;
    ops.statfs = opStatfs;
    ops.access = opAccess;
    ops.create = opCreate;

    // No default_permissions: the kernel checks nothing itself, the source's own rules hold
    // (root's, in CI), and the faults are the only refusals added.
    std::vector<std::string> fargv = {argv[0], "-o", "fsname=orva-testfs,subtype=orva-testfs"};
    std::vector<char*> fargp;
    fargp.reserve(fargv.size());
    for (auto& a : fargv)
        fargp.push_back(a.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(fargp.size()), fargp.data());
    fuse_session* se = fuse_session_new(&args, &ops, sizeof ops, nullptr);
    if (!se) return 1;
    if (fuse_set_signal_handlers(se) != 0 || fuse_session_mount(se, mountpoint.c_str()) != 0) {
        fuse_session_destroy(se);
        return 1;
    }
    gSession = se;
    if (listener >= 0) std::thread(serveControl, listener).detach();
    std::printf("ready\n");
    std::fflush(stdout);

    fuse_loop_config* cfg = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(cfg, static_cast<unsigned>(threads));
    fuse_loop_cfg_set_idle_threads(cfg, static_cast<unsigned>(threads));
    const int rc = fuse_session_loop_mt(se, cfg);
    fuse_loop_cfg_destroy(cfg);
    gSession = nullptr;
    fuse_session_unmount(se);
    fuse_remove_signal_handlers(se);
    fuse_session_destroy(se);
    if (!control.empty()) ::unlink(control.c_str());
    // A positive result names the signal that ended the loop: an orderly end too.
    return rc < 0 ? 1 : 0;
}
