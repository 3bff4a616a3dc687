#include "platform/qt/busycursor.h"

#include "platform/dosfs.h"

#include <QCursor>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

namespace orva::platform {

namespace {

bool g_shown = false;

void restore() {
    if (!g_shown) return;
    g_shown = false;
    QGuiApplication::restoreOverrideCursor();
}

void onAccess() {
    QCoreApplication* app = QCoreApplication::instance();
    if (g_shown || !app || QThread::currentThread() != app->thread() ||
        !qobject_cast<QGuiApplication*>(app))
        return;
    // A handler that shows its own busy cursor (a program start) keeps it as it is.
    if (QGuiApplication::overrideCursor()) return;
    g_shown = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Runs as soon as an event loop runs again: after the handler, or in its dialog.
    QTimer::singleShot(0, app, restore);
}

} // namespace

void ShowBusyWhileTouchingStore() {
    dos::SetAccessHook(onAccess);
}

} // namespace orva::platform
