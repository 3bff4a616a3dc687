// Orvadex, the menu editor: the main window on the store (beside this program, unless
// --store or the workstation's setting names another), or, with --check, the store checked
// from the command line without a window.
#include "editor/mainform.h"
#include "editor/menucheck.h"
#include "editor/startup.h"
#include "platform/desktop/busycursor.h"
#include "platform/desktop/cmdline.h"
#include "platform/desktop/dialogs.h"
#include "platform/desktop/qtpaths.h"
#include "store/menu.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const orva::desktop::ProgramInfo info{"orvadex", "Orvadex v1.00",
                                          "Orvadex: the editor of the program menu.", true};
    // The check needs no display, and no application object: it reads the store and prints.
    const orva::desktop::CommandLineResult parsed =
        orva::desktop::ParseCommandLine(std::vector<std::string>(argv, argv + argc), info);
    if (!parsed.check || parsed.exitCode)
        if (auto exitCode = orva::desktop::HandleCommandLine(argc, argv, info)) return *exitCode;
    orva::files::FileSystem& posix = orva::files::PosixFileSystem();
    const std::string own = orva::store::StoreRoot(posix);
    const auto root = orva::store::LocateStore(info.program, parsed.store, own);
    if (!root) return 2;
    if (parsed.check)
        return orvadex::RunMenuCheck(
            *root, parsed.tsv,
            parsed.timeout
                ? std::chrono::milliseconds(std::max(1LL, std::llround(*parsed.timeout * 1000)))
                : orvadex::kDefaultCheckTimeout);
    // The program's one file system, handed down to all that touches a file.
    orva::desktop::BusyFileSystem fs(posix);
    orva::desktop::PrepareStoreAccess(fs);
    orva::store::Menu menu(*root, fs);
    // The store is listed while the application starts; the window shows at once and takes
    // the listing when it is there, answering meanwhile.
    const auto listing = orvadex::TForm1::BeginStart(menu);
    QApplication app(argc, argv);
    orvadex::SetUpApplication();
    orva::desktop::QtDialogs dialogs;
    orva::desktop::QtScreens screens;
    orvadex::TForm1 form(menu, fs, dialogs, screens, nullptr, orvadex::TForm1::Start::Later);
    form.SetProgramDirectory(own);
    form.show();
    form.FormCreate(listing);
    return app.exec();
}
