// The editor's start as main.cpp makes it, on the store root given as the argument, or without
// one on the store beside it as the real program does; shown, then quit, as the minimal program
// does.
#include "editor/mainform.h"
#include "editor/startup.h"
#include "platform/desktop/dialogs.h"
#include "platform/desktop/qtpaths.h"
#include "store/paths.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
    orva::desktop::PrepareStoreAccess();
    QApplication app(argc, argv);
    orvadex::SetUpApplication();
    orva::desktop::QtDialogs dialogs;
    orvadex::TForm1 form(argc > 1 ? std::string(argv[1]) : orva::store::StoreRoot(), dialogs);
    form.show();
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
