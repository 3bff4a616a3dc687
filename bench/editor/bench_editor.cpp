// How the editor's start grows with the number of groups, in one run:
//
// 1. In process: creating the main window (title read, group list filled) on stores of
//    1,000, 10,000 and 100,000 groups, and on an empty store; the fill, the difference, must
//    grow no faster than n log n.
// 2. Whole processes, alternating in every iteration: the minimal Qt program, then the
//    editor's start on 1,000 and on 10,000 groups; at 1,000 the editor must stay within 1.5
//    times the minimal program. The run fails when it does not.
// Both run on the offscreen platform, so no display is needed and neither side pays for one.
#include "fakedialogs.h"
#include "mainform.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
        orvadex::TForm1 form(root, dialogs);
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

double processMs(const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return NAN;
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

double g_ratio1k = NAN;

// Its time is the editor's start on 1,000 groups; the counters hold the medians of all three.
void BM_WholeProcesses(benchmark::State& state) {
    const QString binDir = QCoreApplication::applicationDirPath();
    const QString minimal = binDir + QStringLiteral("/orva_bench_minimal");
    const QString start = binDir + QStringLiteral("/orva_bench_editor_start");
    const QString k1 = storeOf(1000), k10 = storeOf(10000);
    std::vector<double> tMin, t1k, t10k;
    for (auto _ : state) {
        tMin.push_back(processMs(minimal, {}));
        t1k.push_back(processMs(start, {k1}));
        t10k.push_back(processMs(start, {k10}));
        if (std::isnan(tMin.back() + t1k.back() + t10k.back())) {
            state.SkipWithError("a program failed");
            return;
        }
        state.SetIterationTime(t1k.back() / 1e3);
    }
    const double m = median(tMin), a = median(t1k), b = median(t10k);
    g_ratio1k = a / m;
    state.counters["minimal_ms"] = m;
    state.counters["editor_1k_ms"] = a;
    state.counters["editor_10k_ms"] = b;
    state.counters["ratio_1k"] = a / m;
    state.counters["ratio_10k"] = b / m;
}
BENCHMARK(BM_WholeProcesses)->UseManualTime()->Iterations(25)->Unit(benchmark::kMillisecond);

// Keeps the in-process times, to print the growth of the fill at the end.
class Reporter : public benchmark::ConsoleReporter {
public:
    std::map<long, double> createMs; // median by number of groups
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_name.function_name == "BM_CreateMainWindow" &&
                run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                createMs[std::stol(run.run_name.args)] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_dir = std::make_unique<QTemporaryDir>();
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    bool ok = true;
    auto& ms = reporter.createMs;
    if (ms.count(0)) {
        const long sizes[] = {1000, 10000, 100000};
        auto nlogn = [](double n) { return n * std::log2(n); };
        for (int k = 1; k < 3; ++k) {
            if (!ms.count(sizes[k - 1]) || !ms.count(sizes[k])) continue;
            const double before = ms[sizes[k - 1]] - ms[0], after = ms[sizes[k]] - ms[0];
            const double allowed = nlogn(double(sizes[k])) / nlogn(double(sizes[k - 1]));
            std::printf("fill %ld -> %ld groups: %.2f -> %.2f ms, x%.1f (n log n allows x%.1f)\n",
                        sizes[k - 1], sizes[k], before, after, after / before, allowed);
            // Some slack for the noise of one run; quadratic growth would be x100.
            ok = ok && after / before <= allowed * 1.25;
        }
    }
    if (!std::isnan(g_ratio1k)) {
        std::printf("editor on 1,000 groups: x%.2f of the minimal Qt program (target <= 1.5)\n",
                    g_ratio1k);
        ok = ok && g_ratio1k <= 1.5;
    }
    benchmark::Shutdown();
    g_dir.reset();
    return ok ? 0 : 1;
}
