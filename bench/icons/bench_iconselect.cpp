// The Select Icon dialog's spin step (SpinEdit1Change: the picture of icon n of the program in
// EXEField, read afresh) on a program file of our own making: a large one, 14.8 MB with 184
// icon groups of four images each in its resource section, against a small one of 1.4 MB with
// three. The step on the large one must stay within 1.5 times the step on the small one: a
// step reads the headers, the resource directory and the chosen icon, not the whole file.
// The run ends with status 1 when it does not.
#include "bench/common/reporter.h"
#include "editor/iconselect.h"
#include "tests/common/fakedialogs.h"
#include "tests/common/iconfixtures.h"
#include "tests/common/testfiles.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> g_dir;

// A PE32 with `groups` icon groups, padded behind its resources to `size` bytes (the code and
// data of a real library).
QString makeProgram(const QString& name, int groups, qsizetype size) {
    std::vector<std::vector<fixtures::Image>> all;
    all.reserve(static_cast<std::size_t>(groups));
    for (int g = 0; g < groups; ++g)
        all.push_back(
            {{16, 16, 8, g}, {32, 32, 8, g + 1}, {32, 32, 32, g + 2}, {48, 48, 32, g + 3}});
    QByteArray bytes = fixtures::PeProgram(all, false);
    if (bytes.size() < size) bytes += QByteArray(size - bytes.size(), '\x90');
    QString path = g_dir->filePath(name);
    if (!orva::test::writeFile(path, bytes)) std::abort();
    std::printf("%s: %lld bytes, %d icon groups, resources %lld bytes\n", qPrintable(name),
                static_cast<long long>(bytes.size()), groups,
                static_cast<long long>(fixtures::PeProgram(all, false).size()));
    return path;
}

const QString& program(int large) {
    static std::map<int, QString> made;
    auto found = made.find(large);
    if (found != made.end()) return found->second;
    const QString path = large ? makeProgram(QStringLiteral("LARGE.DLL"), 184, 14'800'000)
                               : makeProgram(QStringLiteral("SMALL.EXE"), 3, 1'400'000);
    return made.emplace(large, path).first->second;
}

std::map<int, double> g_stepUs;

void BM_SpinStep(benchmark::State& state) {
    const int large = static_cast<int>(state.range(0));
    const QString file = program(large);
    const std::string root = g_dir->path().toStdString() + "/";
    orva::test::FakeDialogs dialogs;
    const orva::store::Menu menu(root, orva::files::PosixFileSystem());
    orvadex::TIconSelect dialog(menu, orva::files::PosixFileSystem(), dialogs);
    dialog.RadioButton2->setChecked(true);
    dialog.EXEField->setText(file);
    const int groups = large ? 184 : 3;
    int step = 0;
    for (auto _ : state) {
        // Up and down through the icons, as the spin buttons go.
        step = (step + 1) % (2 * groups);
        dialog.SpinEdit1->setValue(step < groups ? step : 2 * groups - 1 - step);
    }
    if (!dialogs.shown.isEmpty()) state.SkipWithError("the step showed an error");
    state.SetLabel(large ? "14.8 MB, 184 icons" : "1.4 MB, 3 icons");
}
BENCHMARK(BM_SpinStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_dir = std::make_unique<QTemporaryDir>();
    QFile::copy(QStringLiteral(ORVA_PREVIEW_BITMAP),
                g_dir->filePath(QStringLiteral("ORVADEX.BMP")));
    benchmark::Initialize(&argc, argv);
    orva::bench::KeepingReporter reporter([](const benchmark::BenchmarkReporter::Run& run) {
        if (run.run_type == benchmark::BenchmarkReporter::Run::RT_Iteration)
            g_stepUs[std::stoi(run.run_name.args)] = run.GetAdjustedRealTime();
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bool ok = true;
    if (g_stepUs.count(0) && g_stepUs.count(1)) {
        const double ratio = g_stepUs[1] / g_stepUs[0];
        std::printf("spin step: %.0f us on the large program, %.0f us on the small one: x%.2f "
                    "(target <= 1.5)\n",
                    g_stepUs[1], g_stepUs[0], ratio);
        ok = ratio <= 1.5;
    }
    g_dir.reset();
    return ok ? 0 : 1;
}
