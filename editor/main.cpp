// Orvadex, the menu editor: the main window on the store beside this program, or, with
// --check, the store checked from the command line without a window.
#include "editor/mainform.h"
#include "editor/menucheck.h"
#include "editor/startup.h"
#include "platform/qt/cmdline.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qtpaths.h"
#include "store/paths.h"

#include <QApplication>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const orva::platform::ProgramInfo info{"orvadex", "Orvadex v1.00",
                                           "Orvadex: the editor of the program menu.", true};
    // The check needs no display, and no application object: it reads the store and prints.
    const orva::platform::CommandLineResult parsed =
        orva::platform::ParseCommandLine(std::vector<std::string>(argv, argv + argc), info);
    if (parsed.check && !parsed.exitCode)
        return orvadex::RunMenuCheck(orva::store::StoreRoot(), parsed.tsv);
    if (auto exitCode = orva::platform::HandleCommandLine(argc, argv, info)) return *exitCode;
    orva::platform::PrepareStoreAccess();
    QApplication app(argc, argv);
    orvadex::SetUpApplication();
    orva::platform::QtDialogs dialogs;
    orva::platform::QtScreens screens;
    orvadex::TForm1 form(orva::store::StoreRoot(), dialogs, screens);
    form.show();
    return app.exec();
}
