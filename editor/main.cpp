// Orvadex, the menu editor: the main window on the store beside this program.
#include "dialogs.h"
#include "mainform.h"
#include "paths.h"
#include "startup.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    orvadex::SetUpApplication();
    orva::QtDialogs dialogs;
    orva::QtScreens screens;
    orvadex::TForm1 form(orva::store::StoreRoot(), dialogs, screens);
    form.show();
    return app.exec();
}
