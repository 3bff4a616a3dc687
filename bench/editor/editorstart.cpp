// The editor's start as main.cpp makes it, on the store root given as the argument, or without
// one on the store beside it as the real program does; shown, then quit, as the minimal program
// does.
#include "editor/mainform.h"
#include "editor/startup.h"
#include "platform/desktop/busycursor.h"
#include "platform/desktop/dialogs.h"
#include "platform/desktop/qtpaths.h"
#include "store/menu.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
    orva::desktop::BusyFileSystem fs(orva::files::PosixFileSystem());
    orva::desktop::PrepareStoreAccess(fs);
    orva::store::Menu menu(argc > 1 ? std::string(argv[1]) : orva::store::StoreRoot(fs), fs);
    const auto listing = orvadex::TForm1::BeginStart(menu);
    QApplication app(argc, argv);
    orvadex::SetUpApplication();
    orva::desktop::QtDialogs dialogs;
    orvadex::TForm1 form(menu, fs, dialogs, orva::desktop::DesktopScreens(), nullptr,
                         orvadex::TForm1::Start::Later);
    form.show();
    form.FormCreate(listing);
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
