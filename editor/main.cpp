// Orvadex, the menu editor: the main window on the store beside this program, or, with
// --check, the store checked from the command line without a window.
#include "editor/mainform.h"
#include "editor/menucheck.h"
#include "editor/startup.h"
#include "platform/desktop/busycursor.h"
#include "platform/desktop/cmdline.h"
#include "platform/desktop/dialogs.h"
#include "platform/desktop/qtpaths.h"
#include "store/menu.h"

#include <QApplication>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const orva::desktop::ProgramInfo info{"orvadex", "Orvadex v1.00",
                                          "Orvadex: the editor of the program menu.", true};
    // The check needs no display, and no application object: it reads the store and prints.
    const orva::desktop::CommandLineResult parsed =
        orva::desktop::ParseCommandLine(std::vector<std::string>(argv, argv + argc), info);
    if (parsed.check && !parsed.exitCode)
        return orvadex::RunMenuCheck(orva::store::StoreRoot(orva::files::PosixFileSystem()),
                                     parsed.tsv);
    if (auto exitCode = orva::desktop::HandleCommandLine(argc, argv, info)) return *exitCode;
    // The program's one file system, handed down to all that touches a file.
    orva::desktop::BusyFileSystem fs(orva::files::PosixFileSystem());
    orva::desktop::PrepareStoreAccess(fs);
    QApplication app(argc, argv);
    orvadex::SetUpApplication();
    orva::desktop::QtDialogs dialogs;
    orva::desktop::QtScreens screens;
    orva::store::Menu menu(orva::store::StoreRoot(fs), fs);
    orvadex::TForm1 form(menu, fs, dialogs, screens);
    form.show();
    return app.exec();
}
