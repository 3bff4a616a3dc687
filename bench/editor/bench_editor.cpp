// How the editor's start grows with the number of groups, in one run:
//
// 1. In process: creating the main window (title read, group list filled) on stores of
//    1,000, 10,000 and 100,000 groups, and on an empty store; the fill, the difference, must
//    grow no faster than n log n (twice its growth allowed, for the noise of small differences).
// 2. Whole processes, alternating in every iteration: the minimal Qt program, then the
//    editor's start on 1,000, 10,000 and 100,000 groups, timed from the spawn to the end and
//    with their peak memory. Targets, against the minimal program: 1.5 times its time at
//    1,000 groups, 1.3 at 10,000, 3 at 100,000, and 1.3 times its peak memory at 100,000. The
//    run fails when one is missed.
// Both run on the offscreen platform, so no display is needed and neither side pays for one.
#include "bench/common/reporter.h"
#include "editor/mainform.h"
#include "tests/common/fakedialogs.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::unique_ptr<QTemporaryDir> g_dir;
std::map<int, QString> g_roots; // store root by number of groups

const QString& storeOf(int groups) {
    auto found = g_roots.find(groups);
    if (found != g_roots.end()) return found->second;
    const QString root = g_dir->path() + QStringLiteral("/store%1/").arg(groups);
    QDir().mkpath(root);
    QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/../../bin/ORVADEX.BMP"),
                root + QStringLiteral("ORVADEX.BMP"));
    // Names in no order, in both letter cases, as a store built over the years would hold.
    for (int i = 0; i < groups; ++i) {
        unsigned h = static_cast<unsigned>(i) * 2654435761u;
        QString id = QStringLiteral("%1").arg(h % 100000000u, 8, 10, QLatin1Char('0'));
        if (i % 2) id = QStringLiteral("g") + id.mid(1);
        QDir().mkdir(root + id + QStringLiteral(".GRP"));
    }
    return g_roots.emplace(groups, root).first->second;
}

void BM_CreateMainWindow(benchmark::State& state) {
    const int groups = static_cast<int>(state.range(0));
    const std::string root = storeOf(groups).toStdString();
    int listed = 0;
    for (auto _ : state) {
        orva::test::FakeDialogs dialogs;
        orva::store::Menu menu(root, orva::files::PosixFileSystem());
        orvadex::TForm1 form(menu, orva::files::PosixFileSystem(), dialogs);
        listed = form.GroupList->count();
        benchmark::DoNotOptimize(listed);
    }
    if (listed != groups) state.SkipWithError("not every group was listed");
    state.SetComplexityN(groups);
}
// Five repetitions each, compared by their medians: other programs on the machine disturb
// single runs.
BENCHMARK(BM_CreateMainWindow)
    ->Arg(0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateMainWindow)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Complexity(benchmark::oNLogN)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

struct Process {
    double ms = NAN;
    double rssKb = NAN;
};

// Through orva_bench_peak, which reports the program's peak memory on its standard output.
Process runProcess(const QString& program, const QStringList& args) {
    const std::string peak =
        (QCoreApplication::applicationDirPath() + QStringLiteral("/orva_bench_peak")).toStdString();
    std::vector<std::string> argStrings{peak, program.toStdString()};
    for (const QString& a : args)
        argStrings.push_back(a.toStdString());
    std::vector<char*> argv;
    argv.reserve(argStrings.size() + 1);
    for (std::string& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Process r;
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    const bool spawned =
        posix_spawn(&pid, peak.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    ::close(out[1]);
    char text[64] = {};
    std::size_t got = 0;
    for (ssize_t n;
         got + 1 < sizeof text && (n = ::read(out[0], text + got, sizeof text - 1 - got)) > 0;)
        got += static_cast<std::size_t>(n);
    ::close(out[0]);
    int status = 0;
    if (spawned && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
        WEXITSTATUS(status) == 0) {
        r.ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        r.rssKb = std::atof(text);
    }
    posix_spawn_file_actions_destroy(&actions);
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

double g_ratio1k = NAN, g_ratio10k = NAN, g_ratio100k = NAN, g_rss100k = NAN;

// Its time is the editor's start on 1,000 groups; the counters hold the medians of all.
void BM_WholeProcesses(benchmark::State& state) {
    const QString binDir = QCoreApplication::applicationDirPath();
    const QString minimal = binDir + QStringLiteral("/orva_bench_minimal");
    const QString start = binDir + QStringLiteral("/orva_bench_editor_start");
    const QString stores[3] = {storeOf(1000), storeOf(10000), storeOf(100000)};
    std::vector<double> tMin, mMin, t[3], m[3];
    for (auto _ : state) {
        const Process base = runProcess(minimal, {});
        tMin.push_back(base.ms);
        mMin.push_back(base.rssKb);
        bool failed = std::isnan(base.ms);
        for (int k = 0; k < 3; ++k) {
            const Process p = runProcess(start, {stores[k]});
            t[k].push_back(p.ms);
            m[k].push_back(p.rssKb);
            failed = failed || std::isnan(p.ms);
        }
        if (failed) {
            state.SkipWithError("a program failed");
            return;
        }
        state.SetIterationTime(t[0].back() / 1e3);
    }
    const double tm = median(tMin), mm = median(mMin);
    g_ratio1k = median(t[0]) / tm;
    g_ratio10k = median(t[1]) / tm;
    g_ratio100k = median(t[2]) / tm;
    g_rss100k = median(m[2]) / mm;
    state.counters["minimal_ms"] = tm;
    state.counters["editor_1k_ms"] = median(t[0]);
    state.counters["editor_10k_ms"] = median(t[1]);
    state.counters["editor_100k_ms"] = median(t[2]);
    state.counters["ratio_1k"] = g_ratio1k;
    state.counters["ratio_10k"] = g_ratio10k;
    state.counters["ratio_100k"] = g_ratio100k;
    state.counters["minimal_rss_kb"] = mm;
    state.counters["editor_100k_rss_kb"] = median(m[2]);
    state.counters["rss_ratio_100k"] = g_rss100k;
}
BENCHMARK(BM_WholeProcesses)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_dir = std::make_unique<QTemporaryDir>();
    benchmark::Initialize(&argc, argv);
    // The in-process times, to print the growth of the fill at the end.
    std::map<long, double> ms; // median by number of groups
    orva::bench::KeepingReporter reporter([&ms](const benchmark::BenchmarkReporter::Run& run) {
        if (run.run_name.function_name == "BM_CreateMainWindow" &&
            run.run_type == benchmark::BenchmarkReporter::Run::RT_Aggregate &&
            run.aggregate_name == "median")
            ms[std::stol(run.run_name.args)] = run.GetAdjustedRealTime();
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);

    bool ok = true;
    if (ms.count(0)) {
        const long sizes[] = {1000, 10000, 100000};
        auto nlogn = [](double n) { return n * std::log2(n); };
        for (int k = 1; k < 3; ++k) {
            if (!ms.count(sizes[k - 1]) || !ms.count(sizes[k])) continue;
            const double before = ms[sizes[k - 1]] - ms[0], after = ms[sizes[k]] - ms[0];
            const double allowed = nlogn(double(sizes[k])) / nlogn(double(sizes[k - 1]));
            std::printf(
                "fill %ld -> %ld groups: %.2f -> %.2f ms, x%.1f (n log n x2 allows x%.1f)\n",
                sizes[k - 1], sizes[k], before, after, after / before, allowed * 2);
            // Slack for the noise of a difference of a few tenths of a millisecond at 1,000
            // groups, where the empty store's window costs more than the fill; quadratic growth
            // would be x100.
            ok = ok && after / before <= allowed * 2;
        }
    }
    if (!std::isnan(g_ratio1k)) {
        auto line = [&ok](const char* what, double ratio, double target) {
            const bool met = ratio <= target;
            std::printf("editor %s: x%.2f of the minimal Qt program (target <= %.1f): %s\n", what,
                        ratio, target, met ? "met" : "MISSED");
            ok = ok && met;
        };
        line("start on 1,000 groups", g_ratio1k, 1.5);
        line("start on 10,000 groups", g_ratio10k, 1.3);
        line("start on 100,000 groups", g_ratio100k, 3.0);
        line("peak memory on 100,000 groups", g_rss100k, 1.3);
    }
    benchmark::Shutdown();
    g_dir.reset();
    return ok ? 0 : 1;
}
