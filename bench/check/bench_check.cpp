// orvadex --check on a slow file server: a store of 100 groups of 10 items (item files and
// glyphs, programs on PATH) mounted through orva-testfs (tests/common), which waits 2 ms in
// every operation and counts the operations by kind, once without the kernel's name and
// attribute cache and once with a cache of 1 s. Beside the same check on the local disk, it
// prints, per case, the median wall time of 5 runs (spawn to end, after a warm-up run) and the
// operations of one run, in all and per item, with the target each must meet:
//
//   operations per item                    <= 10, with and without the cache
//   wall time                              <= 2 s with the 1 s cache
//
// Every run must give the same report: 90 findings (the groups after the tenth shown one) and
// status 1. The run ends with status 1 when a target is missed, and skips (status 0, with the
// reason) where FUSE is not available.
#include "store/paths.h"
#include "tests/common/storeglyph.h"
#include "tests/common/testfs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

using namespace orva::test;

constexpr int kGroups = 100;
constexpr int kItems = 10;
constexpr int kRuns = 5;
constexpr int kDelayMs = 2;
constexpr double kMaxOpsPerItem = 10;
constexpr double kMaxSecondsCached = 2.0;
const QString kExpectedSummary = QStringLiteral("%1 groups, %2 programs checked: %3 findings.")
                                     .arg(kGroups)
                                     .arg(kGroups * kItems)
                                     .arg(kGroups - 10);

void makeStore(const QString& dir) {
    const std::string root = dir.toStdString() + "/";
    writeStr255File(orva::store::TitleFile(root), "Menu");
    const QImage glyph = testGlyph();
    for (int g = 0; g < kGroups; ++g) {
        char id[16];
        std::snprintf(id, sizeof id, "GROUP%03d", g);
        const std::string group = makeGroup(root, id, "Group " + std::to_string(g));
        for (int i = 0; i < kItems; ++i)
            makeItem(group, std::string("ITEM").append(std::to_string(i)),
                     {.description = "Program", .commandLine = "true"}, true, glyph);
    }
    QFile::copy(QStringLiteral(ORVA_ORVADEX), dir + QStringLiteral("/orvadex"));
}

struct Run {
    double seconds = 0;
    bool ok = false; // ended by itself with status 1 and the expected summary
};

// One check, from / so that its current directory costs the share nothing, on no display.
Run runCheck(const QString& program) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(v));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QStringLiteral("/"));
    QElapsedTimer t;
    t.start();
    p.start(program, {QStringLiteral("--check")});
    Run r;
    if (!p.waitForStarted(30000)) return r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 1 &&
           QString::fromUtf8(lines.last()) == kExpectedSummary;
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool g_allMet = true;

// The median of kRuns runs after a warm-up, with the operations of the last when counted.
void measure(const char* what, const QString& program, TestFs* share, double maxSeconds) {
    if (!runCheck(program).ok) {
        std::printf("  %-30s did not give the expected report\n", what);
        g_allMet = false;
        return;
    }
    std::vector<double> times;
    TestFs::Counts counts;
    for (int i = 0; i < kRuns; ++i) {
        if (share) share->resetCounts();
        const Run r = runCheck(program);
        if (share) counts = share->counts();
        if (!r.ok) {
            std::printf("  %-30s did not give the expected report\n", what);
            g_allMet = false;
            return;
        }
        times.push_back(r.seconds);
    }
    const double seconds = median(times);
    if (!share) {
        std::printf("  %-30s %7.3f s  0 operations (local)\n", what, seconds);
        return;
    }
    const double perItem = double(counts.total()) / (kGroups * kItems);
    const bool met = perItem <= kMaxOpsPerItem && (maxSeconds <= 0 || seconds <= maxSeconds);
    g_allMet = g_allMet && met;
    std::printf("  %-30s %7.3f s  %.2f operations per item (%s)", what, seconds, perItem,
                qPrintable(counts.toString()));
    std::printf("   [target <= %.0f per item", kMaxOpsPerItem);
    if (maxSeconds > 0) std::printf(", <= %.2f s", maxSeconds);
    std::printf(": %s]\n", met ? "met" : "MISSED");
}

} // namespace

static int run(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString unavailable = TestFs::unavailableReason();
    if (!unavailable.isEmpty()) {
        std::printf("skipped: %s\n", qPrintable(unavailable));
        return 0;
    }
    QTemporaryDir dir;
    makeStore(dir.path());
    std::printf("orvadex --check on %d groups x %d items; operations take %d ms each; medians of "
                "%d runs after a warm-up\n",
                kGroups, kItems, kDelayMs, kRuns);
    measure("local disk", dir.filePath(QStringLiteral("orvadex")), nullptr, 0);
    for (const double cache : {0.0, 1.0}) {
        TestFs share(dir.path(),
                     {.delayMs = kDelayMs, .cacheSeconds = cache, .cacheExecutables = true});
        if (!share.isMounted()) {
            std::printf("  cannot mount: %s\n", qPrintable(share.errorString()));
            return 1;
        }
        measure(cache == 0 ? "no attribute cache" : "1 s attribute cache",
                share.path(QStringLiteral("orvadex")), &share, cache == 0 ? 0 : kMaxSecondsCached);
    }
    std::printf("%s\n", g_allMet ? "every target met" : "a target was missed");
    return g_allMet ? 0 : 1;
}

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
        return 1;
    } catch (...) {
        std::printf("failed\n");
        return 1;
    }
}
