// One window with an empty tab strip, shown, then quit: what every start of a Qt Widgets
// program costs, against which the launcher's and the editor's starts are measured.
#include <QApplication>
#include <QTabBar>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(526, 67);
    auto* tabs = new QTabBar(&window);
    tabs->setShape(QTabBar::RoundedSouth);
    tabs->setGeometry(0, 45, 518, 20);
    window.show();
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
