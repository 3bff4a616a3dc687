// Orvalin's start against the least a Qt Widgets program can do, and what one page build
// costs in file-system calls.
//
// BM_StartSideBySide starts, in turns, the minimal program (one window, an empty tab strip)
// and the benchmark's orvalin (the shipped start-up, quitting once its first page is shown) on
// a store of 10 groups of 10 items beside it. Each start is a whole process, timed from the
// spawn to its end, with its peak resident memory from the kernel. The counters give both
// medians and their ratios; the targets are 1.05 (time) and 1.15 (memory), printed at the end.
//
// BM_StartHeldKnown starts the same program from local disk with its store (the same one) on
// the test file layer, held: every operation waits until released, as a server that stops
// answering. A live start first leaves the last known menu; each timed start then shows it at
// the end of the grace time. Timed from the spawn to the moment the program says its first page
// is shown (it cannot end while the kernel holds its read: the hold is released then). Target:
// the grace time (1 s) and the bare window's start.
//
// BM_ClaimChannel is what a start costs to find no launcher running on its display and store
// and to listen for later starts (the lock, the ask, the socket; and its removal at the end).
// Target: at most 0.5 ms, about 1% of the bare window's start.
//
// BM_PageBuild rebuilds a page of 10 items in this process and counts, per item, the calls
// that look a name up (what a network file system answers with a round trip), the reads, and
// the rest. Target: at most 6 named calls per item.
#include "bench/launcher/fscalls.h"

#include "bench/common/processes.h"

#include "launcher/mainform.h"
#include "launcher/singlelauncher.h"
#include "platform/desktop/dialogs.h"
#include "platform/desktop/registry.h"
#include "platform/icons/qt/bitmaps.h"
#include "store/paths.h"
#include "store/records.h"
#include "store/storeops.h"
#include "tests/common/storeglyph.h"
#include "tests/common/testfs.h"
#include "tests/common/xsession.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QTabBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kGroups = 10;
constexpr int kItems = 10;

// A store root of 10 groups of 10 items each, made with the store's own code, removed at exit.
struct BenchStore {
    fs::path dir;
    std::string root;
    BenchStore() {
        std::string templ = (fs::temp_directory_path() / "orva-bench-launcher-XXXXXX").string();
        if (!mkdtemp(templ.data())) std::abort();
        dir = templ;
        root = templ + "/";
        QImage glyph(32, 32, QImage::Format_RGB32);
        glyph.fill(Qt::white);
        for (int y = 6; y < 26; ++y)
            for (int x = 6; x < 26; ++x)
                glyph.setPixel(x, y, qRgb(0, 96, 160));
        for (int g = 0; g < kGroups; ++g) {
            const std::string group = orva::test::makeGroup(root, "GROUP" + std::to_string(g),
                                                            "Group " + std::to_string(g));
            for (int i = 0; i < kItems; ++i)
                orva::test::makeItem(
                    group, "ITEM" + std::to_string(i),
                    {.description = "Program " + std::to_string(i), .commandLine = "true"}, true,
                    glyph);
        }
        fs::create_directory(dir / "config");
        fs::copy_file(ORVA_BENCH_LAUNCHER, dir / "orvalin");
    }
    ~BenchStore() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

BenchStore& benchStore() {
    static BenchStore store;
    return store;
}

// The X server the measured programs show their windows on: an Xvfb of their own where there
// is one (the tests' private X server), else Qt's offscreen platform for both.
std::string displayName() {
    static orva::test::XSession session(orva::test::WindowManager::None, QSize(1280, 1024), false);
    return session.display.toStdString();
}

template <class T> double median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0.0
                  : (n % 2 ? double(v[n / 2]) : (double(v[n / 2 - 1]) + double(v[n / 2])) / 2.0);
}

double g_timeRatio = 0, g_rssRatio = 0, g_minimalMs = 0;

// The measured programs' environment: the display, their own settings and cache, no bus.
std::vector<std::string> launcherEnv(const BenchStore& store, const std::string& display) {
    return orva::bench::DisplayEnvironment(store.dir.string(), display);
}

void BM_StartSideBySide(benchmark::State& state) {
    BenchStore& store = benchStore();
    const std::string display = displayName();
    const std::vector<std::string> env = launcherEnv(store, display);
    state.SetLabel(display.empty() ? "offscreen" : "Xvfb");

    const std::string launcher = (store.dir / "orvalin").string();
    const std::string minimal = ORVA_BENCH_MINIMAL;
    // Warm the page cache and the font caches for both before anything counts.
    for (int i = 0; i < 3; ++i) {
        if (!orva::bench::RunOnce(minimal, env).ok || !orva::bench::RunOnce(launcher, env).ok) {
            state.SkipWithError("a program did not start and end cleanly");
            return;
        }
    }
    std::vector<double> tMin, tLau;
    std::vector<long> mMin, mLau;
    bool launcherFirst = false;
    for (auto _ : state) {
        // In turns, each first every other round, so that drift of the machine hits both alike.
        orva::bench::ProcessRun a, b;
        if (launcherFirst) {
            b = orva::bench::RunOnce(launcher, env);
            a = orva::bench::RunOnce(minimal, env);
        } else {
            a = orva::bench::RunOnce(minimal, env);
            b = orva::bench::RunOnce(launcher, env);
        }
        launcherFirst = !launcherFirst;
        if (!a.ok || !b.ok) {
            state.SkipWithError("a program did not start and end cleanly");
            return;
        }
        tMin.push_back(a.seconds);
        tLau.push_back(b.seconds);
        mMin.push_back(a.maxRssKb);
        mLau.push_back(b.maxRssKb);
        state.SetIterationTime(b.seconds);
    }
    const double tm = median(tMin), tl = median(tLau), mm = median(mMin), ml = median(mLau);
    state.counters["minimal_ms"] = tm * 1000;
    state.counters["orvalin_ms"] = tl * 1000;
    state.counters["time_ratio"] = tl / tm;
    state.counters["minimal_rss_kb"] = mm;
    state.counters["orvalin_rss_kb"] = ml;
    state.counters["rss_ratio"] = ml / mm;
    g_timeRatio = tl / tm;
    g_minimalMs = tm * 1000;
    g_rssRatio = ml / mm;
}
BENCHMARK(BM_StartSideBySide)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

// One start of the benchmark's launcher with arguments, its standard output read for the line
// that says when its first page was shown; shown() is called then (the hold released), and the
// run waited for. Seconds from the spawn to the page shown; negative where it failed.
double shownAfter(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::function<void()>& shown) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const bool spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buf[256];
    ssize_t n = 0;
    while (spawned && text.find('\n') == std::string::npos &&
           (n = ::read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    if (shown) shown();
    ::close(out[0]);
    int status = 0;
    if (!spawned || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 || text.rfind("shown ", 0) != 0)
        return -1;
    const std::chrono::nanoseconds at(std::stoll(text.substr(6)));
    return std::chrono::duration<double>(at - start.time_since_epoch()).count();
}

double g_heldMs = 0;

void BM_StartHeldKnown(benchmark::State& state) {
    if (const QString why = orva::test::TestFs::unavailableReason(); !why.isEmpty()) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    BenchStore& store = benchStore();
    orva::test::TestFs share(QString::fromStdString(store.dir.string()));
    if (!share.isMounted()) {
        state.SkipWithError(share.errorString().toStdString().c_str());
        return;
    }
    const std::string display = displayName();
    // The cache of the store as the share names it: its own file beside the local store's.
    std::vector<std::string> env = launcherEnv(store, display);
    env.push_back("ORVA_BENCH_SHOWN=1");
    state.SetLabel(display.empty() ? "offscreen" : "Xvfb");
    const std::vector<std::string> args{"--store", share.mountPoint().toStdString() + "/"};
    // Live starts: the last known menu is written, and the caches are warm.
    for (int i = 0; i < 2; ++i)
        if (shownAfter(ORVA_BENCH_LAUNCHER, args, env, nullptr) < 0) {
            state.SkipWithError("the live start did not show its page and end cleanly");
            return;
        }
    std::vector<double> t;
    for (auto _ : state) {
        if (!share.hold()) {
            state.SkipWithError("the hold was refused");
            return;
        }
        const double s = shownAfter(ORVA_BENCH_LAUNCHER, args, env, [&share] { share.release(); });
        if (s < 0) {
            share.release();
            state.SkipWithError("the held start did not show its page and end cleanly");
            return;
        }
        t.push_back(s);
        state.SetIterationTime(s);
    }
    g_heldMs = median(t) * 1000;
    state.counters["held_known_ms"] = g_heldMs;
}
BENCHMARK(BM_StartHeldKnown)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

double g_claimUs = 0;

void BM_ClaimChannel(benchmark::State& state) {
    const fs::path dir = benchStore().dir / "runtime";
    fs::create_directory(dir);
    const auto paths =
        orvalin::ChannelPathsIn(dir.string(), orvalin::ChannelName(0, "x11 :0", "/srv/orva/"));
    if (!paths) {
        state.SkipWithError("no channel path");
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const orvalin::LauncherChannel channel(*paths, orvalin::kAnswerPatience);
        if (channel.outcome() != orvalin::LauncherChannel::Outcome::Listening) {
            state.SkipWithError("the channel was not taken");
            return;
        }
    }
    const std::chrono::duration<double, std::micro> took =
        std::chrono::steady_clock::now() - started;
    g_claimUs = took.count() / double(state.iterations());
    state.counters["claim_us"] = g_claimUs;
}
BENCHMARK(BM_ClaimChannel)->Unit(benchmark::kMicrosecond);

// Seams that never block: an error is counted, not shown.
struct CountingDialogs : orva::desktop::Dialogs {
    int errors = 0;
    void errorBox(QWidget*, const QString&, const QString&) override { ++errors; }
    bool confirm(QWidget*, const QString&, const QString&, bool) override { return true; }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override {
        return {};
    }
    void beep() override {}
};
struct NoStarts : orvalin::ProgramStarter {
    int Start(orva::files::FileSystem&, const std::string&, int, const orva::programs::StartGate&,
              pid_t*) override {
        return 0;
    }
};

void BM_PageBuild(benchmark::State& state) {
    BenchStore& store = benchStore();
    CountingDialogs dialogs;
    orva::desktop::SettingsRegistry registry(
        QString::fromStdString((store.dir / "config" / "bench.conf").string()));
    orvalin::QtScreens screens;
    NoStarts starter;
    orva::store::Menu menu(store.root, orva::files::PosixFileSystem());
    // The page build alone: no last known menu is kept.
    orvalin::LauncherServices services{dialogs, registry, screens, starter, [] {}};
    services.cacheDir = std::nullopt;
    orvalin::TForm1 form(menu, orva::files::PosixFileSystem(), services);
    if (form.TabSet1->count() != kGroups || form.ButtonCount() != kItems) {
        state.SkipWithError("the store does not give 10 tabs of 10 buttons");
        return;
    }
    const orva::bench::FsCalls before = orva::bench::CountedFsCalls();
    for (auto _ : state)
        form.SetTab(static_cast<int>(state.iterations() % kGroups));
    const orva::bench::FsCalls after = orva::bench::CountedFsCalls();
    if (dialogs.errors != 0 || form.ButtonCount() != kItems) {
        state.SkipWithError("a page build failed");
        return;
    }
    const double items = double(state.iterations()) * kItems;
    state.counters["named_calls_per_item"] = double(after.named - before.named) / items;
    state.counters["reads_per_item"] = double(after.reads - before.reads) / items;
    state.counters["other_calls_per_item"] = double(after.other - before.other) / items;
    state.SetItemsProcessed(static_cast<std::int64_t>(items));
}
BENCHMARK(BM_PageBuild)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The in-process page build needs widgets but no desktop.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    orva::desktop::SetApplicationTitle(QStringLiteral("Orvalin"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bool claimMet = true;
    if (g_claimUs > 0) {
        claimMet = g_claimUs <= 500;
        std::printf("a start's channel: %.1f us (target <= 500): %s\n", g_claimUs,
                    claimMet ? "met" : "MISSED");
    }
    bool heldMet = true;
    if (g_heldMs > 0) {
        // Within the grace time (counted from the program's start) and what the bare window's
        // start takes besides.
        const double target = 1000 + g_minimalMs;
        heldMet = g_minimalMs == 0 || g_heldMs <= target;
        std::printf("orvalin start on a held share with a last known menu: %.0f ms to the page "
                    "shown (target <= 1000 ms of grace + the bare window's %.0f ms): %s\n",
                    g_heldMs, g_minimalMs, heldMet ? "met" : "MISSED");
    }
    claimMet = claimMet && heldMet;
    if (g_timeRatio == 0) return claimMet ? 0 : 1;
    const bool met = g_timeRatio <= 1.05 && g_rssRatio <= 1.15;
    std::printf("orvalin start: x%.3f of the bare window's time (target <= 1.05), x%.3f of its "
                "peak memory (target <= 1.15): %s\n",
                g_timeRatio, g_rssRatio, met ? "met" : "MISSED");
    return met && claimMet ? 0 : 1;
}
