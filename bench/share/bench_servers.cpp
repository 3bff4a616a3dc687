// Orvalin's start on the real file servers of the tests (tests/common/servers.h): Samba through
// smbnetfs and OpenSSH through sshfs, both on 127.0.0.1, with the store of 10 groups of 10 items
// on the share. Side by side with the bare Qt window of bench/minimal (started locally), it
// prints per server and layout (the program on the share, as the store's own directory; the
// program on local disk with `--store` on the share) the median wall time of 5 starts (spawn to
// the end of the benchmark's orvalin, which quits once its first page is shown), its ratio to
// the bare window, and the requests the server served by kind for the first start after the
// mount (cold: the client knows nothing of the share yet) and for a later one (warm). Targets,
// on Samba: at most 200 requests and 1.8 times the bare window.
//
// What smbnetfs asks of Samba, as counted here: each name looked up afresh costs a CREATE, a
// GETINFO and a CLOSE (one looked up in the last start, nothing), each file read a CREATE, two
// READs and a CLOSE, each directory listed a CREATE, two QUERY_DIRECTORY and a CLOSE. A cold
// start looks up at least 51 names (the title, 10 group directories and their group files, the
// first page's 10 item directories, item files and glyphs): 153 requests before anything is read.
//
// It needs root (smbd's port 445, sshd for the test's key) and says so, ending with status 0,
// without it. It starts the real servers: run it under `flock /tmp/orva-servers.lock`, as the
// tests that start them. It ends with status 1 when a target is missed.
#include "bench/common/processes.h"
#include "bench/share/launcherstore.h"
#include "tests/common/servers.h"
#include "tests/common/xsession.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orva::test::Counts;
using orva::test::FileServer;
using orva::test::ServerKind;

constexpr int kStarts = 5;
constexpr qint64 kMaxSmbRequests = 200;
constexpr double kMaxSmbRatio = 1.8;

// display: an X server of the programs' own, else "" for Qt's offscreen platform.
std::vector<std::string> childEnvironment(const fs::path& home, const std::string& display) {
    return orva::bench::DisplayEnvironment(home.string(), display);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// What the server served since its last reset, once the closes that come after a program's end
// have come too: the count that stays the same for 300 ms.
Counts settledRequests(const FileServer& server) {
    Counts last = server.requests();
    QDeadlineTimer stable(300);
    const QDeadlineTimer limit(5000);
    while (!stable.hasExpired() && !limit.hasExpired()) {
        QThread::msleep(50);
        const Counts now = server.requests();
        if (now.byKind != last.byKind) {
            last = now;
            stable.setRemainingTime(300);
        }
    }
    return last;
}

struct Layout {
    const char* what;
    std::string program;
    std::vector<std::string> args;
};

bool g_allMet = true;

// The first start (cold), then kStarts more: their median time, and the last one's requests.
void measure(FileServer& server, const Layout& layout, const std::vector<std::string>& env,
             double bare) {
    server.resetRequests();
    const orva::bench::ProcessRun first =
        orva::bench::RunOnce(layout.program, env, "/", layout.args);
    const Counts cold = settledRequests(server);
    std::vector<double> times;
    Counts warm;
    bool ok = first.ok;
    for (int i = 0; i < kStarts && ok; ++i) {
        server.resetRequests();
        const orva::bench::ProcessRun r =
            orva::bench::RunOnce(layout.program, env, "/", layout.args);
        ok = r.ok;
        times.push_back(r.seconds);
        warm = settledRequests(server);
    }
    if (!ok) {
        std::printf("  %-30s did not start and end cleanly\n", layout.what);
        g_allMet = false;
        return;
    }
    const double seconds = median(times);
    const double ratio = bare > 0 ? seconds / bare : 0;
    std::printf("  %-30s %7.3f s  %5.2f x bare\n", layout.what, seconds, ratio);
    std::printf("    %-28s %s\n", "requests, cold:", qPrintable(cold.toString()));
    std::printf("    %-28s %s\n", "requests, warm:", qPrintable(warm.toString()));
    if (server.kind() != ServerKind::Smb) return;
    const bool met =
        cold.total() <= kMaxSmbRequests && warm.total() <= kMaxSmbRequests && ratio <= kMaxSmbRatio;
    g_allMet = g_allMet && met;
    std::printf("    [target <= %lld requests, <= %.2f x bare: %s]\n",
                static_cast<long long>(kMaxSmbRequests), kMaxSmbRatio, met ? "met" : "MISSED");
}

} // namespace

// A store or a server that cannot be made is a run that cannot be measured: said, and status 1.
int main(int argc, char** argv) try {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (::geteuid() != 0) {
        std::printf("skipped: not root (smbd needs port 445, sshd runs as root for the test's "
                    "key)\n");
        return 0;
    }
    QTemporaryDir tmp;
    const fs::path home = tmp.path().toStdString();
    fs::create_directories(home / "config");
    // The windows are shown on an X server of their own where there is one, as the launcher's
    // local start is measured (bench/launcher).
    const orva::test::XSession x(orva::test::WindowManager::None, QSize(1280, 1024), false);
    const std::vector<std::string> env = childEnvironment(home, x.display.toStdString());

    std::vector<double> bare;
    bare.reserve(kStarts);
    orva::bench::RunOnce(ORVA_BENCH_MINIMAL, env, "/");
    for (int i = 0; i < kStarts; ++i)
        bare.push_back(orva::bench::RunOnce(ORVA_BENCH_MINIMAL, env, "/").seconds);
    std::printf("medians of %d starts after a first one; the store of 10 groups x 10 items on the "
                "share\n",
                kStarts);
    std::printf("  %-30s %7.3f s  (local, %s)\n", "bare Qt window", median(bare),
                x.display.isEmpty() ? "offscreen" : "Xvfb");

    for (const ServerKind kind : {ServerKind::Smb, ServerKind::Ssh}) {
        FileServer server(kind);
        if (!server.skipReason.isEmpty()) {
            std::printf("%s: skipped: %s\n", qPrintable(server.name()),
                        qPrintable(server.skipReason));
            continue;
        }
        const fs::path exported = server.exported().toStdString();
        orva::bench::MakeLauncherStore(exported, {});
        const std::string share = server.client(0).toStdString();
        // Copied in through the client, as a program is deployed on a share: over SMB its mode
        // is the archive attribute's, which the server gives every new file.
        const fs::path installed = fs::path(share) / "orvalin";
        fs::copy_file(ORVA_BENCH_LAUNCHER, installed);
        fs::permissions(installed, fs::perms::owner_all);
        std::printf("%s (%s):\n", qPrintable(server.name()),
                    kind == ServerKind::Smb ? "smbnetfs" : "sshfs");
        measure(server, {"orvalin from the share", share + "/orvalin", {}}, env, median(bare));
        measure(server, {"orvalin local, --store share", ORVA_BENCH_LAUNCHER, {"--store", share}},
                env, median(bare));
    }
    std::printf("%s\n", g_allMet ? "every target met" : "a target was missed");
    return g_allMet ? 0 : 1;
} catch (const std::exception& e) {
    std::printf("cannot measure: %s\n", e.what());
    return 1;
}
