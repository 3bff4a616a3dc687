// How the editor's start grows with the number of groups.
//
// 1. In process: the time to create the main window (title read, group list filled) on
//    stores of 1,000, 10,000 and 100,000 groups, less the time on an empty store; it must
//    grow no faster than n log n.
// 2. Whole processes, in one run and alternating: the minimal Qt program against the editor's
//    start on 1,000 and 10,000 groups; at 1,000 the editor must stay within 1.5 times.
// Both run on the offscreen platform, so no display is needed and neither side pays for one.
#include "fakedialogs.h"
#include "mainform.h"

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
#include <vector>

namespace {

QString makeStore(const QTemporaryDir& parent, int groups) {
    const QString root = parent.path() + QStringLiteral("/store%1/").arg(groups);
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
    return root;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double createMs(const QString& root, int* listed) {
    orva::test::FakeDialogs dialogs;
    QElapsedTimer t;
    t.start();
    orvadex::TForm1 form(root.toStdString(), dialogs);
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    if (listed) *listed = form.GroupList->count();
    return ms;
}

double processMs(const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        return NAN;
    }
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString empty = makeStore(dir, 0);
    const int sizes[] = {1000, 10000, 100000};
    QStringList roots;
    for (int n : sizes) roots << makeStore(dir, n);

    std::printf("In process: creating the main window, group list filled\n");
    std::vector<double> base;
    for (int i = 0; i < 9; ++i) base.push_back(createMs(empty, nullptr));
    const double baseMs = median(base);
    std::printf("  %7s groups  %8.2f ms\n", "0", baseMs);
    double fill[3];
    for (int k = 0; k < 3; ++k) {
        std::vector<double> runs;
        int listed = 0;
        for (int i = 0; i < (sizes[k] >= 100000 ? 3 : 9); ++i) runs.push_back(createMs(roots[k], &listed));
        fill[k] = median(runs) - baseMs;
        std::printf("  %7d groups  %8.2f ms  fill %8.2f ms  (%d listed)\n", sizes[k], median(runs),
                    fill[k], listed);
    }
    auto nlogn = [](double n) { return n * std::log2(n); };
    for (int k = 1; k < 3; ++k)
        std::printf("  fill %d -> %d: x%.1f (n log n allows x%.1f, n^2 would be x%.0f)\n", sizes[k - 1],
                    sizes[k], fill[k] / fill[k - 1], nlogn(sizes[k]) / nlogn(sizes[k - 1]),
                    double(sizes[k]) * sizes[k] / (double(sizes[k - 1]) * sizes[k - 1]));

    const QString binDir = QCoreApplication::applicationDirPath();
    const QString minimal = binDir + QStringLiteral("/orva_bench_minimal");
    const QString start = binDir + QStringLiteral("/orva_bench_editor_start");
    std::printf("Whole processes (median of 15, alternating)\n");
    std::vector<double> tMin, t1k, t10k;
    for (int i = 0; i < 15; ++i) {
        tMin.push_back(processMs(minimal, {}));
        t1k.push_back(processMs(start, {roots[0]}));
        t10k.push_back(processMs(start, {roots[1]}));
    }
    const double m = median(tMin), a = median(t1k), b = median(t10k);
    std::printf("  minimal Qt program        %8.2f ms\n", m);
    std::printf("  editor,  1,000 groups     %8.2f ms  x%.2f of minimal (target <= 1.5)\n", a, a / m);
    std::printf("  editor, 10,000 groups     %8.2f ms  x%.2f of minimal\n", b, b / m);
    return a / m <= 1.5 ? 0 : 1;
}
