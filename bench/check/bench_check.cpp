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
// Then, on the local disk, a store whose 100 items have glyphs of 64 MiB each (sparse files: no
// disk used), once of zeros and once beginning as a bitmap file does: the peak resident memory
// of the check's process (its own, from wait4), with its target:
//
//   peak resident memory                   <= 100 MB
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
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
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

constexpr double kMaxPeakMb = 100;
constexpr int kHugeItems = 100;
const QString kHugeSummary = QStringLiteral("1 group, %1 programs checked: %2 findings.")
                                 .arg(kHugeItems)
                                 .arg(kHugeItems + 9);

// One group of kHugeItems items, each glyph 64 MiB: head, then a hole.
void makeHugeStore(const QString& dir, const QByteArray& head) {
    const std::string root = dir.toStdString() + "/";
    writeStr255File(orva::store::TitleFile(root), "Menu");
    const std::string group = makeGroup(root, "G", "Group");
    for (int i = 0; i < kHugeItems; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "I%03d", i);
        const std::string item = makeItem(group, id, {.description = "P", .commandLine = "true"});
        QFile glyph(QString::fromStdString(orva::store::ItemGlyph(item)));
        if (!glyph.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            glyph.write(head) != head.size() || !glyph.resize(qint64{64} << 20))
            throw std::runtime_error("cannot make " + glyph.fileName().toStdString());
    }
}

// The check of the store at dir in a child of its own, its output into out: the child's peak
// resident memory in MB (wait4 tells a child's alone), or a negative number where it did not
// end with the expected summary.
double peakOfCheck(const QString& dir, const QString& out) {
    const QByteArray program = QByteArrayLiteral(ORVA_ORVADEX);
    const QByteArray store = dir.toLocal8Bit(), output = out.toLocal8Bit();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    char* const argv[] = {const_cast<char*>(program.constData()), const_cast<char*>("--check"),
                          const_cast<char*>("--store"), const_cast<char*>(store.constData()),
                          nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return -1;
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 1 &&
                    QString::fromUtf8(lines.last()) == kHugeSummary;
    return ok ? double(usage.ru_maxrss) / 1024.0 : -1; // ru_maxrss in KiB
}

void measureHuge(const char* what, const QByteArray& head) {
    QTemporaryDir dir, aside;
    makeHugeStore(dir.path(), head);
    QElapsedTimer t;
    t.start();
    const double peak = peakOfCheck(dir.path(), aside.filePath(QStringLiteral("out")));
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    if (peak < 0) {
        std::printf("  %-30s did not give the expected report\n", what);
        g_allMet = false;
        return;
    }
    const bool met = peak <= kMaxPeakMb;
    g_allMet = g_allMet && met;
    std::printf("  %-30s %7.3f s  peak %.1f MB   [target <= %.0f MB: %s]\n", what, seconds, peak,
                kMaxPeakMb, met ? "met" : "MISSED");
}

} // namespace

static int run(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString unavailable = TestFs::unavailableReason();
    if (!unavailable.isEmpty()) {
        std::printf("skipped: %s\n", qPrintable(unavailable));
        return 0;
    }
    std::printf("orvadex --check on %d items whose glyphs are 64 MiB each (sparse), local disk\n",
                kHugeItems);
    measureHuge("glyphs of zeros", {});
    measureHuge("glyphs beginning \"BM\"", QByteArrayLiteral("BM"));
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
