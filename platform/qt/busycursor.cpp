#include "platform/qt/busycursor.h"

#include "platform/dosfs.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTimer>
#include <atomic>
#include <thread>

namespace orva::platform {

namespace {

bool g_shown = false;
// The thread that set the hook up, the GUI thread (the application object is made there):
// reads on worker threads (the read-ahead) touch nothing of Qt here.
std::atomic<std::thread::id> g_guiThread;

void restore() {
    if (!g_shown) return;
    g_shown = false;
    QGuiApplication::restoreOverrideCursor();
}

void onAccess() {
    if (std::this_thread::get_id() != g_guiThread.load(std::memory_order_relaxed)) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (g_shown || !app || !qobject_cast<QGuiApplication*>(app)) return;
    // A handler that shows its own busy cursor (a program start) keeps it as it is.
    if (QGuiApplication::overrideCursor()) return;
    g_shown = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Runs as soon as an event loop runs again: after the handler, or in its dialog.
    QTimer::singleShot(0, app, restore);
}

} // namespace

void ShowBusyWhileTouchingStore() {
    g_guiThread = std::this_thread::get_id();
    dos::SetAccessHook(onAccess);
}

} // namespace orva::platform
