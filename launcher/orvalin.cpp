#include "orvalin.h"

#include "aboutbox.h"
#include "cmdline.h"
#include "dialogs.h"
#include "mainform.h"
#include "paths.h"
#include "qtpaths.h"
#include "registry.h"

#include <QApplication>
#include <QTimer>
#include <memory>

namespace orvalin {

std::vector<orva::OwnVariable> PreferX11UnderWayland() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariableIsEmpty("DISPLAY"))
        return {};
    std::optional<std::string> given;
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) given = std::string(); // set, but empty
    qputenv("QT_QPA_PLATFORM", "xcb");
    return {{"QT_QPA_PLATFORM", given}};
}

int RunOrvalin(int argc, char** argv, bool quitAfterFirstPage) {
    if (auto exitCode = orva::HandleCommandLine(
            argc, argv,
            {"orvalin", "Orvalin v1.00", "Orvalin: the program menu of its directory."}))
        return *exitCode;
    const std::vector<orva::OwnVariable> launcherOnly = PreferX11UnderWayland();
    orva::PrepareStoreAccess();
    QApplication app(argc, argv);
    orva::SetApplicationTitle(QStringLiteral("Orvalin"));
    // The desktop entry the window belongs to: its icon and name in task bars and docks.
    QGuiApplication::setDesktopFileName(QStringLiteral("orvalin"));
    // The program ends by its main window's close (FormClose), not when the About box goes.
    app.setQuitOnLastWindowClosed(false);

    orva::QtDialogs dialogs;
    orva::SettingsRegistry registry;
    QtScreens screens;
    DesktopProgramStarter starter(launcherOnly);
    const std::string root = orva::store::StoreRoot();
    TForm1 Form1(root, {dialogs, registry, screens, starter, [] { QCoreApplication::quit(); }});
    Form1.show();
    // The README is installed beside the programs.
    std::unique_ptr<TForm2> Form2;
    Form1.setAboutBoxMaker([&] {
        Form2 = std::make_unique<TForm2>(
            &Form1, screens, QString::fromStdString(root) + QStringLiteral("README.md"));
        return Form2.get();
    });
    // Ends the loop without closing the window: no close handler, nothing written.
    if (quitAfterFirstPage) QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    return app.exec();
}

} // namespace orvalin
