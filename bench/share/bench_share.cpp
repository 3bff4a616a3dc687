// Both programs on a slow file server: the store is mounted through orva-testfs (tests/common),
// which waits 2 ms (then 30 ms) in every operation and counts the operations by kind, once without
// the kernel's name and attribute cache and once with a cache of 1 s. Side by side with the bare Qt
// window of bench/minimal (started locally: it touches no share), it prints, per case, the
// median wall time of 5 starts (spawn to shown window, after a warm-up start) and the
// operations of one start by kind, with the target each must meet:
//
//   orvalin start on 10 groups x 10 items      <= 160 operations; <= 0.40 s without a cache,
//                                               <= 0.20 s with 1 s (goal 0.12 s)
//   a tab change (one page of 10 items)        <= 85 operations; <= 0.08 s with 1 s
//   orvadex start on 1,000 groups              <= 50 operations and <= 0.25 s
//   orvadex start on 10,000 groups             <= 1 s without a cache
//   selecting a group of 10 items (orvadex)    <= 30 operations
//
// Then the launcher's start on a share 30 ms away per operation, where what counts is how many
// steps wait on one another (12 are 0.36 s): <= 0.60 s without a cache, <= 0.45 s with 1 s; and,
// with no target, its first start after a mount (the median of 3 mounts), the program on local
// disk with `--store` on the share.
//
// The tab change and the group selection run in this process, on the same mount. The run ends
// with status 1 when a target is missed, and skips (status 0, with the reason) where FUSE is
// not available.
#include "bench/common/processes.h"
#include "bench/share/launcherstore.h"
#include "editor/mainform.h"
#include "launcher/mainform.h"
#include "platform/desktop/dialogs.h"
#include "platform/desktop/registry.h"
#include "platform/icons/qt/bitmaps.h"
#include "store/paths.h"
#include "store/records.h"
#include "store/storeops.h"
#include "tests/common/fakedialogs.h"
#include "tests/common/storeglyph.h"
#include "tests/common/testfs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTabBar>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace orva::test;

constexpr int kStarts = 5;
constexpr int kDelayMs = 2;
constexpr int kFarDelayMs = 30;
constexpr int kFirstStarts = 3;

// Groups with group files, the first of them with 10 items, and the editor beside them.
void makeEditorStore(const fs::path& dir, int groups) {
    fs::create_directories(dir);
    const std::string root = dir.string() + "/";
    writeStr255File(orva::store::TitleFile(root), "Menu");
    fs::copy_file(ORVA_PREVIEW_BITMAP, dir / "ORVADEX.BMP");
    for (int g = 0; g < groups; ++g) {
        char id[16];
        std::snprintf(id, sizeof id, "G%07d", g);
        fs::create_directory(dir / (std::string(id) + ".GRP"));
    }
    const std::string first = orva::store::GroupDir(root, "G0000000");
    writeStr255File(orva::store::GroupFile(first), "First");
    for (int i = 0; i < 10; ++i)
        fs::create_directory(orva::store::ItemDir(first, "ITEM" + std::to_string(i)));
    fs::copy_file(ORVA_BENCH_EDITOR, dir / "orvadex");
}

std::vector<std::string> childEnvironment(const fs::path& config) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        if (s.rfind("QT_QPA_PLATFORM=", 0) == 0 || s.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
            s.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0)
            continue;
        env.push_back(s);
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("XDG_CONFIG_HOME=" + config.string());
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (config / "no-bus").string());
    return env;
}

// One start, away from the share (in /), so that its working directory costs the share nothing.
orva::bench::ProcessRun runOnce(const std::string& program, const std::vector<std::string>& env) {
    return orva::bench::RunOnce(program, env, "/");
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool g_allMet = true;

// maxOps < 0: no target for the operations; maxSeconds <= 0: none for the time.
void report(const char* what, double seconds, const orva::test::TestFs::Counts& counts,
            qint64 maxOps, double maxSeconds) {
    const bool met =
        (maxOps < 0 || counts.total() <= maxOps) && (maxSeconds <= 0 || seconds <= maxSeconds);
    g_allMet = g_allMet && met;
    std::printf("  %-34s %7.3f s  %s", what, seconds, qPrintable(counts.toString()));
    if (maxOps < 0 && maxSeconds <= 0) {
        std::printf("   [no target]\n");
        return;
    }
    std::printf("   [target");
    if (maxOps >= 0) std::printf(" <= %lld ops", static_cast<long long>(maxOps));
    if (maxOps >= 0 && maxSeconds > 0) std::printf(",");
    if (maxSeconds > 0) std::printf(" <= %.2f s", maxSeconds);
    std::printf(": %s]\n", met ? "met" : "MISSED");
}

// Median wall time of kStarts starts after a warm-up start, with the operations of the last.
void measureStart(orva::test::TestFs& share, const std::string& program,
                  const std::vector<std::string>& env, const char* what, qint64 maxOps,
                  double maxSeconds) {
    if (!runOnce(program, env).ok) {
        std::printf("  %-34s did not start and end cleanly\n", what);
        g_allMet = false;
        return;
    }
    std::vector<double> times;
    orva::test::TestFs::Counts counts;
    for (int i = 0; i < kStarts; ++i) {
        share.resetCounts();
        const orva::bench::ProcessRun r = runOnce(program, env);
        counts = share.counts();
        if (!r.ok) {
            std::printf("  %-34s did not start and end cleanly\n", what);
            g_allMet = false;
            return;
        }
        times.push_back(r.seconds);
    }
    report(what, median(times), counts, maxOps, maxSeconds);
}

// Median time of an in-process step, with the operations of its last run.
void measureStep(orva::test::TestFs& share, const char* what, const std::function<void()>& step,
                 qint64 maxOps, double maxSeconds) {
    step(); // warm-up
    std::vector<double> times;
    orva::test::TestFs::Counts counts;
    for (int i = 0; i < kStarts; ++i) {
        share.resetCounts();
        QElapsedTimer t;
        t.start();
        step();
        times.push_back(double(t.nsecsElapsed()) / 1e9);
        counts = share.counts();
    }
    report(what, median(times), counts, maxOps, maxSeconds);
}

struct NoStarts : orvalin::ProgramStarter {
    int Start(orva::files::FileSystem&, const std::string&, int, const orva::programs::StartGate&,
              pid_t*) override {
        return 0;
    }
};

} // namespace

// A store that cannot be made is a run that cannot be measured: said, and status 1.
int main(int argc, char** argv) try {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    orva::desktop::SetApplicationTitle(QStringLiteral("Orvalin"));
    const QString unavailable = orva::test::TestFs::unavailableReason();
    if (!unavailable.isEmpty()) {
        std::printf("skipped: %s\n", qPrintable(unavailable));
        return 0;
    }
    QTemporaryDir tmp;
    const fs::path base = tmp.path().toStdString();
    orva::bench::MakeLauncherStore(base / "launcher", ORVA_BENCH_LAUNCHER);
    makeEditorStore(base / "editor1k", 1000);
    makeEditorStore(base / "editor10k", 10000);
    fs::create_directories(base / "config");
    const std::vector<std::string> env = childEnvironment(base / "config");

    std::vector<double> bare;
    bare.reserve(kStarts);
    runOnce(ORVA_BENCH_MINIMAL, env);
    for (int i = 0; i < kStarts; ++i)
        bare.push_back(runOnce(ORVA_BENCH_MINIMAL, env).seconds);
    std::printf("operations take %d ms each; medians of %d starts after a warm-up\n", kDelayMs,
                kStarts);
    std::printf("  %-34s %7.3f s  0 operations (local)\n", "bare Qt window", median(bare));

    for (const double cache : {0.0, 1.0}) {
        std::printf("%s\n", cache == 0 ? "no attribute cache:" : "1 s attribute cache:");
        const bool cached = cache > 0;
        {
            orva::test::TestFs share(
                QString::fromStdString((base / "launcher").string()),
                {.delayMs = kDelayMs, .cacheSeconds = cache, .cacheExecutables = true});
            if (!share.isMounted()) {
                std::printf("  cannot mount: %s\n", qPrintable(share.errorString()));
                return 1;
            }
            const std::string root = share.mountPoint().toStdString() + "/";
            measureStart(share, root + "orvalin", env, "orvalin start, 10 x 10", 160,
                         cached ? 0.20 : 0.40);
            orva::test::FakeDialogs dialogs;
            orva::desktop::SettingsRegistry registry(
                QString::fromStdString((base / "config" / "bench.conf").string()));
            orvalin::QtScreens screens;
            NoStarts starter;
            orva::store::Menu menu(root, orva::files::PosixFileSystem());
            orvalin::TForm1 form(menu, orva::files::PosixFileSystem(),
                                 {dialogs, registry, screens, starter, [] {}});
            int tab = 0;
            measureStep(
                share, "orvalin tab change, 10 items",
                [&] {
                    tab = 1 - tab;
                    form.TabSet1->setCurrentIndex(tab);
                },
                85, cached ? 0.08 : 0);
            if (!dialogs.shown.isEmpty() || form.ButtonCount() != 10) {
                std::printf("  the launcher did not show 10 buttons without an error\n");
                g_allMet = false;
            }
        }
        for (const int groups : {1000, 10000}) {
            if (groups == 10000 && cached) continue;
            const fs::path dir = base / (groups == 1000 ? "editor1k" : "editor10k");
            orva::test::TestFs share(
                QString::fromStdString(dir.string()),
                {.delayMs = kDelayMs, .cacheSeconds = cache, .cacheExecutables = true});
            if (!share.isMounted()) {
                std::printf("  cannot mount: %s\n", qPrintable(share.errorString()));
                return 1;
            }
            const std::string root = share.mountPoint().toStdString() + "/";
            const std::string what = "orvadex start, " + std::to_string(groups) + " groups";
            measureStart(share, root + "orvadex", env, what.c_str(), groups == 1000 ? 50 : 1000000,
                         groups == 1000 ? 0.25 : 1.0);
            if (groups != 1000) continue;
            orva::test::FakeDialogs dialogs;
            orva::store::Menu menu(root, orva::files::PosixFileSystem());
            orvadex::TForm1 form(menu, orva::files::PosixFileSystem(), dialogs);
            measureStep(
                share, "orvadex group selection, 10 items",
                [&] {
                    form.GroupList->clearSelection();
                    form.GroupList->setCurrentIndex(form.GroupList->model()->index(0, 0));
                },
                30, 0);
            if (form.ProgramList->count() != 10) {
                std::printf("  the editor did not list the 10 items of its first group\n");
                g_allMet = false;
            }
        }
    }
    // A share far away: the start-up's dependent steps, not its operations, make its time.
    std::printf("operations take %d ms each:\n", kFarDelayMs);
    for (const double cache : {0.0, 1.0}) {
        orva::test::TestFs share(
            QString::fromStdString((base / "launcher").string()),
            {.delayMs = kFarDelayMs, .cacheSeconds = cache, .cacheExecutables = true});
        if (!share.isMounted()) {
            std::printf("  cannot mount: %s\n", qPrintable(share.errorString()));
            return 1;
        }
        const std::string root = share.mountPoint().toStdString() + "/";
        measureStart(share, root + "orvalin", env,
                     cache == 0 ? "orvalin start, no cache" : "orvalin start, 1 s cache", -1,
                     cache == 0 ? 0.60 : 0.45);
    }
    // The first start after a mount, the program on local disk and the share as its store: the
    // kernel knows no name of the share yet, and the first look-ups of names in one directory
    // reach the layer one at a time (libfuse 3.14 does not offer the kernel parallel directory
    // operations), so these overlap less. For the record: no target.
    {
        std::vector<double> times;
        orva::test::TestFs::Counts counts;
        for (int i = 0; i < kFirstStarts; ++i) {
            orva::test::TestFs share(QString::fromStdString((base / "launcher").string()),
                                     {.delayMs = kFarDelayMs});
            if (!share.isMounted()) {
                std::printf("  cannot mount: %s\n", qPrintable(share.errorString()));
                return 1;
            }
            const orva::bench::ProcessRun r = orva::bench::RunOnce(
                ORVA_BENCH_LAUNCHER, env, "/", {"--store", share.mountPoint().toStdString()});
            counts = share.counts();
            if (!r.ok) {
                std::printf("  the first start after a mount did not start and end cleanly\n");
                return 1;
            }
            times.push_back(r.seconds);
        }
        report("orvalin's first start, --store", median(times), counts, -1, 0);
    }
    std::printf("%s\n", g_allMet ? "every target met" : "a target was missed");
    return g_allMet ? 0 : 1;
} catch (const std::exception& e) {
    std::printf("cannot measure: %s\n", e.what());
    return 1;
}
