// The last known menu's file on the local disk: a full menu (ten tabs of ten buttons, each glyph
// a 630-byte 32 x 32 bitmap as the editor makes them, about 220 kB) read and written, and the
// largest file a reader takes (64 MiB), read whole and refused torn. It prints the time of each
// and the reads' memory at its peak, with the targets:
//
//   reading the full menu          <= 20 ms (a fiftieth of the launcher's grace time)
//   the reads' memory at its peak  <= 3 x 64 MiB (the file's bytes and the menu they hold)
//
// Writing is timed too (a sync of the file and of its directory included), without a target: it
// follows the launcher's live reads and is no part of what the window waits for. Ends with
// status 1 when a target is missed.
#include "bench/common/reporter.h"
#include "launcher/menucache.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr double kMaxReadFullMs = 20;
constexpr double kMaxLargestPeakFactor = 3;
const std::string kStore = "/mnt/orva/";

orvalin::LastKnownMenu fullMenu(std::size_t glyphBytes, int tabs = 10, int items = 10) {
    orvalin::LastKnownMenu menu;
    menu.storePath = kStore;
    menu.title.assign("The menu");
    for (int t = 0; t < tabs; ++t) {
        orvalin::CachedTab& tab = menu.tabs.emplace_back();
        tab.name = std::string("GROUP").append(std::to_string(t)).append(".GRP");
        tab.description.assign(tab.name);
        tab.page.emplace();
        for (int i = 0; i < items; ++i) {
            orvalin::CachedItem item;
            item.record.Description.assign("A program");
            item.record.CommandLine.assign("/usr/bin/xterm -geometry 80x25");
            item.glyph = std::string(glyphBytes, static_cast<char>(t * 10 + i));
            tab.page->items.push_back(std::move(item));
        }
    }
    return menu;
}

struct Dir {
    std::string path;
    Dir() {
        char tmpl[] = "/tmp/orva-bench-cache-XXXXXX";
        path = ::mkdtemp(tmpl) != nullptr ? std::string(tmpl) : std::string();
    }
    ~Dir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

Dir& dir() {
    static Dir d;
    return d;
}

// The files read, written before the runs: the largest in a child process, so that what
// making it costs in memory is not the reader's.
std::string g_full, g_torn, g_largest;

std::string written(const std::string& name, const orvalin::LastKnownMenu& menu) {
    std::string d = dir().path + "/" + name;
    if (!orvalin::WriteMenuCache(orva::files::PosixFileSystem(), d, menu).ok()) std::abort();
    return d;
}

bool writeFiles() {
    g_full = written("full", fullMenu(630));
    g_largest = dir().path + "/largest";
    g_torn = dir().path + "/torn";
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Just under the limit: one page of ten glyphs of 6.4 MiB each.
        const orvalin::LastKnownMenu largest =
            fullMenu((orvalin::kMaxMenuCacheBytes - std::size_t{64} * 1024) / 10, 1, 10);
        const bool ok =
            orvalin::WriteMenuCache(orva::files::PosixFileSystem(), g_largest, largest).ok() &&
            orvalin::WriteMenuCache(orva::files::PosixFileSystem(), g_torn, largest).ok();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    const std::string torn = orvalin::MenuCachePath(g_torn, kStore);
    std::filesystem::resize_file(torn, std::filesystem::file_size(torn) / 2);
    return true;
}

void timeReads(benchmark::State& state, const std::string& d, bool whole) {
    for (auto _ : state) {
        auto menu = orvalin::ReadMenuCache(orva::files::PosixFileSystem(), d, kStore);
        if (menu.has_value() != whole) state.SkipWithError(whole ? "not read" : "a torn file read");
        benchmark::DoNotOptimize(menu);
    }
}

void BM_ReadFullMenu(benchmark::State& state) {
    timeReads(state, g_full, true);
}
BENCHMARK(BM_ReadFullMenu)->Unit(benchmark::kMillisecond);

void BM_WriteFullMenu(benchmark::State& state) {
    const orvalin::LastKnownMenu menu = fullMenu(630);
    const std::string d = dir().path + "/write";
    for (auto _ : state)
        if (!orvalin::WriteMenuCache(orva::files::PosixFileSystem(), d, menu).ok())
            state.SkipWithError("not written");
}
BENCHMARK(BM_WriteFullMenu)->Unit(benchmark::kMillisecond);

void BM_RefuseTornLargest(benchmark::State& state) {
    timeReads(state, g_torn, false);
}
BENCHMARK(BM_RefuseTornLargest)->Unit(benchmark::kMillisecond);

void BM_ReadLargest(benchmark::State& state) {
    timeReads(state, g_largest, true);
}
BENCHMARK(BM_ReadLargest)->Unit(benchmark::kMillisecond);

long peakKiB() {
    struct rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (dir().path.empty() || !writeFiles()) {
        std::printf("cannot write the menus in a temporary directory\n");
        return 1;
    }
    std::map<std::string, double> ms;
    orva::bench::KeepingReporter reporter([&ms](const benchmark::BenchmarkReporter::Run& run) {
        ms[run.benchmark_name()] = run.GetAdjustedRealTime();
    });
    const long before = peakKiB();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double peakMiB = double(peakKiB() - before) / 1024;

    bool met = true;
    auto report = [&met](const char* what, double value, const char* unit, double target) {
        const bool ok = value <= target;
        met = met && ok;
        std::printf("%-40s %8.2f %s   [target <= %.0f %s: %s]\n", what, value, unit, target, unit,
                    ok ? "met" : "MISSED");
    };
    report("reading the full menu", ms["BM_ReadFullMenu"], "ms", kMaxReadFullMs);
    std::printf("%-40s %8.2f ms\n", "writing the full menu", ms["BM_WriteFullMenu"]);
    std::printf("%-40s %8.2f ms\n", "refusing the largest file torn", ms["BM_RefuseTornLargest"]);
    std::printf("%-40s %8.2f ms\n", "reading the largest file", ms["BM_ReadLargest"]);
    report("memory of the reads at their peak", peakMiB, "MiB",
           kMaxLargestPeakFactor * double(orvalin::kMaxMenuCacheBytes) / (1024 * 1024));
    std::printf("%s\n", met ? "every target met" : "a target was missed");
    benchmark::Shutdown();
    return met ? 0 : 1;
}
