// The editor's start as main.cpp makes it, on the store root given as the argument (the real
// program takes none: its store is its own directory), shown, then quit, as the minimal
// program does.
#include "dialogs.h"
#include "mainform.h"
#include "qtpaths.h"
#include "startup.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
    orva::KeepQtOffTheStore();
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    orvadex::SetUpApplication();
    orva::QtDialogs dialogs;
    orvadex::TForm1 form(argv[1], dialogs);
    form.show();
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
