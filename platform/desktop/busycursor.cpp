#include "platform/desktop/busycursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTimer>

namespace orva::desktop {

namespace {

bool g_shown = false;

void restore() {
    if (!g_shown) return;
    g_shown = false;
    QGuiApplication::restoreOverrideCursor();
}

} // namespace

BusyWhile::BusyWhile() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    shown_ = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyWhile::~BusyWhile() {
    if (shown_) QGuiApplication::restoreOverrideCursor();
}

BusyFileSystem::BusyFileSystem(files::FileSystem& target)
    : FileSystemWrapper(target), guiThread_(std::this_thread::get_id()) {}

void BusyFileSystem::noteAccess() const {
    if (std::this_thread::get_id() != guiThread_) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (g_shown || !app || !qobject_cast<QGuiApplication*>(app)) return;
    // A handler that shows its own busy cursor (a program start) keeps it as it is.
    if (QGuiApplication::overrideCursor()) return;
    g_shown = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Runs as soon as an event loop runs again: after the handler, or in its dialog.
    QTimer::singleShot(0, app, restore);
}

void BusyFileSystem::Entering(files::FsOp op) {
    // The calls that name a path: each may wait on the file server.
    switch (op) {
    case files::FsOp::Open:
    case files::FsOp::Stat:
    case files::FsOp::Rename:
    case files::FsOp::Link:
    case files::FsOp::Unlink:
    case files::FsOp::MkDir:
    case files::FsOp::MakeFile:
    case files::FsOp::RmDir:
    case files::FsOp::ChDir:
    case files::FsOp::Access:
    case files::FsOp::ReadLink:
        noteAccess();
        break;
    default:
        break;
    }
}

} // namespace orva::desktop
