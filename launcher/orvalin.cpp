#include "orvalin.h"

#include "aboutbox.h"
#include "dialogs.h"
#include "mainform.h"
#include "paths.h"
#include "registry.h"

#include <QApplication>
#include <QTimer>

namespace orvalin {

void PreferX11UnderWayland() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

int RunOrvalin(int argc, char** argv, bool quitAfterFirstPage) {
    PreferX11UnderWayland();
    QApplication app(argc, argv);
    orva::SetApplicationTitle(QStringLiteral("Orvalin"));
    // The program ends by its main window's close (FormClose), not when the About box goes.
    app.setQuitOnLastWindowClosed(false);

    orva::QtDialogs dialogs;
    orva::SettingsRegistry registry;
    QtScreens screens;
    DesktopProgramStarter starter;
    TForm1 Form1(orva::store::StoreRoot(), {dialogs, registry, screens, starter, [] { QCoreApplication::quit(); }});
    Form1.show();
    TForm2 Form2(&Form1, screens);
    Form1.setAboutBox(&Form2);
    if (quitAfterFirstPage) QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}

} // namespace orvalin
