// Orvadex, the menu editor: the main window on the store beside this program.
#include "dialogs.h"
#include "mainform.h"
#include "paths.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The caption of the error box and the title of the task; Qt's display name stays unset,
    // since Qt would append it to every caption.
    orva::SetApplicationTitle(QStringLiteral("Orvadex v1.00"));
    orva::QtDialogs dialogs;
    orvadex::TForm1 form(orva::store::StoreRoot(), dialogs);
    form.show();
    return app.exec();
}
