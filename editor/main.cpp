// Orvadex, the menu editor: the main window on the store beside this program.
#include "editor/mainform.h"
#include "editor/startup.h"
#include "platform/qt/cmdline.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qtpaths.h"
#include "store/paths.h"

#include <QApplication>

// An exit code from the command line ends the program before QApplication exists, so that path
// needs no display; otherwise the main window runs until the event loop ends.
int main(int argc, char** argv) {
    if (auto exitCode = orva::platform::HandleCommandLine(
            argc, argv, {"orvadex", "Orvadex v1.00", "Orvadex: the editor of the program menu."}))
        return *exitCode;
    orva::platform::PrepareStoreAccess();
    QApplication app(argc, argv);
    orvadex::SetUpApplication();
    orva::platform::QtDialogs dialogs;
    orva::platform::QtScreens screens;
    // The form uses dialogs and screens throughout its life, so both are declared before it and
    // destroyed after it.
    orvadex::TForm1 form(orva::store::StoreRoot(), dialogs, screens);
    form.show();
    return app.exec();
}
