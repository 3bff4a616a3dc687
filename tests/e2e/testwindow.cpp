// A Qt program for the run-minimized tests: one window with the title it is given, shown
// normally, that ends by itself after the given seconds (60 unless told) so none outlives a
// test that failed. Given a count, it also brings its window back that many times when it is
// iconified, as a program that restores its last state does; given "stubborn" after that, it
// shows its window anew every 300 ms, so that no iconic state lasts.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

class Window : public QWidget {
public:
    explicit Window(int restores) : restores_(restores) {}

protected:
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::WindowStateChange && isMinimized() && restores_ > 0) {
            --restores_;
            QTimer::singleShot(50, this, [this] { showNormal(); });
        }
        QWidget::changeEvent(e);
    }

private:
    int restores_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window window(argc > 3 ? QByteArray(argv[3]).toInt() : 0);
    window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("window"));
    window.resize(240, 120);
    window.show();
    QTimer stubborn;
    if (argc > 4 && QByteArray(argv[4]) == "stubborn") {
        QObject::connect(&stubborn, &QTimer::timeout, &window, [&window] {
            window.hide();
            window.showNormal();
        });
        stubborn.start(300);
    }
    const int seconds = argc > 2 ? QByteArray(argv[2]).toInt() : 60;
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    return app.exec();
}
