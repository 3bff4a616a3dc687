// Interposed C library calls: defined in the executable, they are found before the C library's
// by every caller, Qt included, and each passes the call on to the real one. No system
// headers that declare them are included here, so their fortified forms cannot interfere.
#include "bench/launcher/fscalls.h"

#include <atomic>
#include <cstdarg>
#include <dlfcn.h>

namespace {

// Running totals for the whole process, atomic because the wrappers can be entered from several
// threads at once. They only rise and are not reset, so a caller measures a stretch of work by
// subtracting two snapshots, as BM_PageBuild does.
std::atomic<long> g_named{0}, g_reads{0}, g_other{0};

// RTLD_NEXT searches the objects after this one, so it finds the C library's function and not the
// wrapper of the same name, which would call itself without end. The cast checks nothing: F must
// match the real signature. Each wrapper keeps the pointer in a static local, so the lookup runs
// once, on its first call.
template <class F> F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

constexpr int kOCreat = 0100;        // O_CREAT on Linux
// Two bits, 020000000 and 0200000. On x86-64 the second alone is O_DIRECTORY, so a test for this
// flag has to compare the whole mask.
constexpr int kOTmpFile = 020200000; // O_TMPFILE

// Reads the optional mode only when the flags say the caller passed one, since reading an absent
// argument is undefined. Flags 0101 contain 0100, so the mode is read; a plain 0200000 matches
// neither test and gives 0. After this call the caller may only va_end its list.
unsigned modeArg(int flags, va_list ap) {
    return (flags & kOCreat) || (flags & kOTmpFile) == kOTmpFile ? va_arg(ap, unsigned) : 0u;
}

} // namespace

namespace orva::bench {
// The three loads are separate, so calls made meanwhile on other threads may appear in one total
// and not in another.
FsCalls CountedFsCalls() {
    return {g_named.load(), g_reads.load(), g_other.load()};
}
} // namespace orva::bench

// The C library declares some of the calls below with parameter names of its own, reserved
// ones (__fd, __buf): those definitions say so to clang-tidy, line by line.
using ssize = long;
using usize = unsigned long;

extern "C" {

// The macro argument is both the symbol defined and the name looked up. The count goes up before
// the call, so a failed open counts too, and nothing runs after the call that could disturb errno.
// A mode of 0 is passed on when the flags call for none.
#define ORVA_OPEN(name)                                                                            \
    int name(const char* path, int flags, ...) {                                                   \
        static auto next = real<int (*)(const char*, int, ...)>(#name);                            \
        va_list ap;                                                                                \
        va_start(ap, flags);                                                                       \
        unsigned mode = modeArg(flags, ap);                                                        \
        va_end(ap);                                                                                \
        ++g_named;                                                                                 \
        return next(path, flags, mode);                                                            \
    }
// Callers built for 64-bit file offsets may link to the 64 names, so both spellings need a wrapper
// or their calls would go uncounted.
ORVA_OPEN(open)
ORVA_OPEN(open64)

#define ORVA_OPENAT(name)                                                                          \
    int name(int dir, const char* path, int flags, ...) {                                          \
        static auto next = real<int (*)(int, const char*, int, ...)>(#name);                       \
        va_list ap;                                                                                \
        va_start(ap, flags);                                                                       \
        unsigned mode = modeArg(flags, ap);                                                        \
        va_end(ap);                                                                                \
        ++g_named;                                                                                 \
        return next(dir, path, flags, mode);                                                       \
    }
ORVA_OPENAT(openat)
ORVA_OPENAT(openat64)

#define ORVA_PATH_STAT(name)                                                                       \
    int name(const char* path, void* st) {                                                         \
        static auto next = real<int (*)(const char*, void*)>(#name);                               \
        ++g_named;                                                                                 \
        return next(path, st);                                                                     \
    }
ORVA_PATH_STAT(stat)
ORVA_PATH_STAT(stat64)
ORVA_PATH_STAT(lstat)
ORVA_PATH_STAT(lstat64)

#define ORVA_FSTATAT(name)                                                                         \
    int name(int dir, const char* path, void* st, int flags) {                                     \
        static auto next = real<int (*)(int, const char*, void*, int)>(#name);                     \
        ++g_named;                                                                                 \
        return next(dir, path, st, flags);                                                         \
    }
ORVA_FSTATAT(fstatat)
ORVA_FSTATAT(fstatat64)

int statx(int dir, const char* path, int flags, unsigned mask, void* st) {
    // The result buffer stays a void pointer because it is only passed on, which spares including
    // the header that defines its type.
    static auto next = real<int (*)(int, const char*, int, unsigned, void*)>("statx");
    // With an empty name it asks an open file, as fstat does.
    if (path && *path)
        ++g_named;
    else
        ++g_other;
    return next(dir, path, flags, mask, st);
}

// The C library declares these with reserved names (__name, __fd, ...), which ours do not take.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
int access(const char* path, int mode) {
    static auto next = real<int (*)(const char*, int)>("access");
    // A check for a missing file counts as well: the name is looked up either way.
    ++g_named;
    return next(path, mode);
}

int faccessat(int dir, const char* path, int mode, int flags) {
    static auto next = real<int (*)(int, const char*, int, int)>("faccessat");
    ++g_named;
    return next(dir, path, mode, flags);
}

// Opening a directory looks up its name; going through its entries afterwards adds to g_other
// through readdir.
void* opendir(const char* path) {
    static auto next = real<void* (*)(const char*)>("opendir");
    ++g_named;
    return next(path);
}

// For calls on a file that is already open, which look up no name; the counter to raise is passed
// in.
#define ORVA_FD_CALL(name, counter)                                                                \
    int name(int fd, void* st) {                                                                   \
        static auto next = real<int (*)(int, void*)>(#name);                                       \
        ++(counter);                                                                               \
        return next(fd, st);                                                                       \
    }
ORVA_FD_CALL(fstat, g_other)
ORVA_FD_CALL(fstat64, g_other)

int close(int fd) {
    static auto next = real<int (*)(int)>("close");
    ++g_other;
    return next(fd);
}

void* readdir(void* dir) {
    static auto next = real<void* (*)(void*)>("readdir");
    // One count for each call, the last one that returns null included: a directory of 10 files,
    // with its dot and dot-dot entries, takes 13.
    ++g_other;
    return next(dir);
}

void* readdir64(void* dir) {
    static auto next = real<void* (*)(void*)>("readdir64");
    ++g_other;
    return next(dir);
}

ssize read(int fd, void* buf, usize n) {
    static auto next = real<ssize (*)(int, void*, usize)>("read");
    // Counts calls, not bytes. A 10000-byte file read in blocks of 4096 until the end gives 4096,
    // 4096, 1808 and 0, so 4 reads.
    ++g_reads;
    return next(fd, buf, n);
}

// The offset is declared long, which matches the C library's offset type where long has 64 bits.
ssize pread(int fd, void* buf, usize n, long offset) {
    static auto next = real<ssize (*)(int, void*, usize, long)>("pread");
    ++g_reads;
    return next(fd, buf, n, offset);
}

ssize pread64(int fd, void* buf, usize n, long offset) {
    static auto next = real<ssize (*)(int, void*, usize, long)>("pread64");
    ++g_reads;
    return next(fd, buf, n, offset);
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name)

} // extern "C"
