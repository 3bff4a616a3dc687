// How the store scales: listing a store of 10,000 groups, finding a name whose case differs
// (a scan of its parent), and finding a name as written (one system call, no scan).
//
// The file-system calls of the store code are counted by link-time wrappers (--wrap), so the
// counters below are exact for the code measured, not sampled.
#include "platform/files/directory.h"
#include "platform/files/dosfs.h"
#include "store/paths.h"
#include "store/records.h"
#include "store/storeops.h"
#include "tests/common/storefixture.h"

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A directory listed is one opened with O_DIRECTORY and read with getdents64: its scans, and the
// entries those read.
struct Calls {
    long stat = 0, lstat = 0, fstatat = 0, open = 0, opendir = 0, readdir = 0;
    long fileSystemCalls() const { return stat + lstat + fstatat + open; }
};
// Not reset between runs: each benchmark copies it before its loop and the copy is subtracted
// afterwards, since the library may call one function several times with growing iteration counts.
// The increments are plain, so the counts hold for a single thread.
Calls g_calls;

} // namespace

extern "C" {
int __real_stat(const char*, struct stat*);
int __real_lstat(const char*, struct stat*);
int __real_fstatat(int, const char*, struct stat*, int);
int __real_open(const char*, int, ...);
int __real_openat(int, const char*, int, ...);
ssize_t __real_getdents64(int, void*, size_t);

int __wrap_stat(const char* p, struct stat* st) {
    ++g_calls.stat;
    return __real_stat(p, st);
}
int __wrap_lstat(const char* p, struct stat* st) {
    ++g_calls.lstat;
    return __real_lstat(p, st);
}
int __wrap_fstatat(int fd, const char* p, struct stat* st, int flags) {
    ++g_calls.fstatat;
    return __real_fstatat(fd, p, st, flags);
}
// Counts an open (and the opening of a directory) and gives the mode of one that creates,
// from its variable arguments.
static mode_t counted(int flags, va_list ap) {
    ++g_calls.open;
    if (flags & O_DIRECTORY) ++g_calls.opendir;
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}
int __wrap_open(const char* p, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = counted(flags, ap);
    va_end(ap);
    return __real_open(p, flags, mode);
}
int __wrap_openat(int dir, const char* p, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = counted(flags, ap);
    va_end(ap);
    return __real_openat(dir, p, flags, mode);
}
ssize_t __wrap_getdents64(int fd, void* buf, size_t size) {
    const ssize_t n = __real_getdents64(fd, buf, size);
    for (ssize_t pos = 0; pos < n;) {
        ++g_calls.readdir;
        pos += reinterpret_cast<const dirent64*>(static_cast<const char*>(buf) + pos)->d_reclen;
    }
    return n;
}
}

namespace {

constexpr int kGroups = 10000;

orva::files::FileSystem& fs() {
    return orva::files::PosixFileSystem();
}

// One store of 10,000 group directories (each with its group file), made once per run and
// removed at exit.
struct BigStore {
    std::string dir;
    BigStore() {
        std::string templ = (std::filesystem::temp_directory_path() / "orva-bench-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's, so it needs the string's own buffer.
        if (!mkdtemp(templ.data())) std::abort();
        dir = templ;
        std::string root = dir + "/";
        for (int i = 0; i < kGroups; ++i) {
            char id[16];
            // Gives G0000000 to G0009999; the benchmarks below look up fixed names from this
            // range.
            std::snprintf(id, sizeof id, "G%07d", i);
            std::string group = orva::store::GroupDir(root, id);
            if (mkdir(group.c_str(), 0777) != 0) std::abort();
            orva::test::writeStr255File(orva::store::GroupFile(group), id);
        }
    }
    ~BigStore() { std::filesystem::remove_all(dir); }
};

// The first call builds the whole store, so callers ask for it before they copy g_calls and enter
// the timed loop; otherwise the building would be in the figures.
std::string bigStore() {
    static BigStore store;
    return store.dir + "/";
}

// Averages the calls made since the copy over the iterations, which must not be 0: 50,015 readdir
// calls in 5 iterations give 10,003 entries per operation. It reads g_calls as it stands, so it
// has to run before a benchmark's closing check touches the store again.
void setPerCall(benchmark::State& state, const Calls& before, long calls) {
    auto per = [&](long a, long b) { return benchmark::Counter(double(a - b) / double(calls)); };
    state.counters["fs_calls_per_op"] = per(g_calls.fileSystemCalls(), before.fileSystemCalls());
    state.counters["dir_scans_per_op"] = per(g_calls.opendir, before.opendir);
    state.counters["entries_read_per_op"] = per(g_calls.readdir, before.readdir);
    // Time per directory entry read: what a scan costs as the store grows.
    if (g_calls.readdir > before.readdir)
        state.counters["time_per_entry"] =
            benchmark::Counter(double(g_calls.readdir - before.readdir),
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ListGroups(benchmark::State& state) {
    const std::string root = bigStore();
    std::size_t n = 0;
    Calls before = g_calls;
    for (auto _ : state) {
        auto ids = orva::store::SubdirectoryList(fs(), orva::store::GroupPattern(root));
        n = ids ? ids->size() : 0;
        benchmark::DoNotOptimize(ids);
    }
    if (n != kGroups) state.SkipWithError("wrong number of groups listed");
    setPerCall(state, before, long(state.iterations()));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
}
BENCHMARK(BM_ListGroups)->Unit(benchmark::kMillisecond);

void BM_FileExistsAsWritten(benchmark::State& state) {
    std::string path = orva::store::GroupFile(orva::store::GroupDir(bigStore(), "G0005000"));
    Calls before = g_calls;
    for (auto _ : state)
        benchmark::DoNotOptimize(orva::files::FileExists(fs(), path));
    setPerCall(state, before, long(state.iterations()));
    if (!orva::files::FileExists(fs(), path)) state.SkipWithError("not found");
}
BENCHMARK(BM_FileExistsAsWritten);

void BM_FileExistsOtherCase(benchmark::State& state) {
    // The group directory's name differs in case: its parent of 10,000 entries is scanned.
    std::string path = orva::store::GroupFile(orva::store::GroupDir(bigStore(), "g0005000"));
    Calls before = g_calls;
    for (auto _ : state)
        benchmark::DoNotOptimize(orva::files::FileExists(fs(), path));
    setPerCall(state, before, long(state.iterations()));
    if (!orva::files::FileExists(fs(), path)) state.SkipWithError("not found");
}
BENCHMARK(BM_FileExistsOtherCase)->Unit(benchmark::kMicrosecond);

void BM_ResolvePathOtherCase(benchmark::State& state) {
    std::string path = bigStore() + "g0005000.grp/orvalin.grp";
    std::string want = bigStore() + "G0005000.GRP/ORVALIN.GRP";
    Calls before = g_calls;
    for (auto _ : state)
        benchmark::DoNotOptimize(orva::files::ResolvePath(fs(), path));
    setPerCall(state, before, long(state.iterations()));
    if (*orva::files::ResolvePath(fs(), path) != want) state.SkipWithError("not resolved");
}
BENCHMARK(BM_ResolvePathOtherCase)->Unit(benchmark::kMicrosecond);

void BM_ReadGroupFile(benchmark::State& state) {
    const std::string path = orva::store::GroupFile(orva::store::GroupDir(bigStore(), "G0000042"));
    Calls before = g_calls;
    for (auto _ : state)
        benchmark::DoNotOptimize(orva::store::ReadRecord(fs(), path, sizeof(orva::store::Str255)));
    setPerCall(state, before, long(state.iterations()));
}
BENCHMARK(BM_ReadGroupFile);

} // namespace

BENCHMARK_MAIN();
