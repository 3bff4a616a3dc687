#include "launcher/orvalin.h"

#include "launcher/aboutbox.h"
#include "launcher/mainform.h"
#include "launcher/sessionend.h"
#include "launcher/sharereads.h"
#include "launcher/singlelauncher.h"
#include "platform/desktop/busycursor.h"
#include "platform/desktop/cmdline.h"
#include "platform/desktop/dialogs.h"
#include "platform/desktop/qtpaths.h"
#include "platform/desktop/registry.h"
#include "store/menu.h"

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>

namespace orvalin {

std::vector<orva::programs::OwnVariable> PreferX11UnderWayland() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariableIsEmpty("DISPLAY"))
        return {};
    std::optional<std::string> given;
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) given = std::string(); // set, but empty
    qputenv("QT_QPA_PLATFORM", "xcb");
    return {{"QT_QPA_PLATFORM", given}};
}

int RunOrvalin(int argc, char** argv, bool quitAfterFirstPage) {
    // The grace time of the start-up's reads is counted from here.
    const SteadyTime started = std::chrono::steady_clock::now();
    orva::desktop::CommandLineResult parsed;
    if (auto exitCode = orva::desktop::HandleCommandLine(
            argc, argv,
            {"orvalin", "Orvalin v1.00", "Orvalin: the program menu of a shared directory."},
            &parsed))
        return *exitCode;
    // The program's one file system, handed down to all that touches a file. It is never
    // destroyed: a read that the share holds in the kernel keeps using it until the process is
    // gone, and the program ends without waiting for that read.
    static auto* const shared = new orva::desktop::BusyFileSystem(orva::files::PosixFileSystem());
    orva::desktop::BusyFileSystem& fs = *shared;
    const std::string own = orva::store::StoreRoot(fs);
    const std::optional<std::string> store = orva::store::LocateStore("orvalin", parsed.store, own);
    if (!store) return 2;
    const std::vector<orva::programs::OwnVariable> launcherOnly = PreferX11UnderWayland();
    orva::desktop::PrepareStoreAccess(fs);
    QApplication app(argc, argv);
    orva::desktop::SetApplicationTitle(QStringLiteral("Orvalin"));
    // The desktop entry the window belongs to: its icon and name in task bars and docks.
    QGuiApplication::setDesktopFileName(QStringLiteral("orvalin"));
    // The program ends by its main window's close (FormClose), not when the About box goes.
    app.setQuitOnLastWindowClosed(false);

    orva::desktop::QtDialogs dialogs;
    orva::desktop::SettingsRegistry registry;
    QtScreens screens;
    DesktopProgramStarter starter(fs, launcherOnly);
    const std::string& root = *store;
    // One launcher per user, display and store: a second start brings the first forward.
    const std::unique_ptr<SingleLauncher> single = ClaimSingleLauncher(root);
    if (!single) return 0;
    orva::store::Menu menu(root, fs);
    LauncherServices services{dialogs, registry, screens, starter,
                              [] { QCoreApplication::quit(); }};
    services.started = started;
    TForm1 Form1(menu, fs, services);
    Form1.show();
    // The README is installed beside the programs; a store named apart from them may hold one.
    std::unique_ptr<TForm2> Form2;
    Form1.setAboutBoxMaker([&] {
        // Looked up off the window's thread: a store that does not answer within the grace
        // time gives the program's own copy.
        const auto lookup = ShareRead<std::string>::Start(
            fs,
            [root = root, own = own](orva::files::FileSystem& files) {
                return orva::store::Menu(root, files).ShippedFile(own, "README.md");
            },
            nullptr);
        const std::string readme = lookup->WaitUntil(std::chrono::steady_clock::now() + kMaxGrace)
                                       ? lookup->Result()
                                       : own + "README.md";
        Form2 = std::make_unique<TForm2>(&Form1, screens, QString::fromStdString(readme),
                                         readme == own + "README.md");
        return Form2.get();
    });
    // The session's end closes the window as the user's close does; the session manager's
    // save stores the place.
    SessionEnd sessionEnd([&Form1] { Form1.close(); }, [&Form1] { Form1.StorePlacement(); });
    // Ends the loop without closing the window: no close handler, nothing written but the last
    // known menu, whose write (where the menu changed) is waited for, so that the next start
    // finds it. ORVA_BENCH_SHOWN=1: the moment the first page is shown (the monotonic clock, in
    // nanoseconds) goes to the standard output first, for the benchmark of a held share.
    if (quitAfterFirstPage)
        QTimer::singleShot(0, &app, [&Form1] {
            if (qEnvironmentVariableIntValue("ORVA_BENCH_SHOWN") == 1) {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("shown %lld\n",
                            static_cast<long long>(
                                std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                std::fflush(stdout);
            }
            Form1.WaitCacheWritten(std::chrono::seconds(5));
            QCoreApplication::exit(0);
        });
    return app.exec();
}

} // namespace orvalin
