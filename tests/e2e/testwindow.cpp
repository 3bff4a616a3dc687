// A Qt program for the run-minimized tests: one window with the title it is given, shown
// normally, that ends by itself after the given seconds (60 unless told) so none outlives a
// test that failed.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("window"));
    window.resize(240, 120);
    window.show();
    const int seconds = argc > 2 ? QByteArray(argv[2]).toInt() : 60;
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    return app.exec();
}
