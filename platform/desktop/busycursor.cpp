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

files::FsResult<int> BusyFileSystem::Open(int dirFd, const std::string& path, int flags,
                                          mode_t mode) {
    noteAccess();
    return FileSystemWrapper::Open(dirFd, path, flags, mode);
}

files::FsResult<struct ::stat> BusyFileSystem::Stat(int dirFd, const std::string& path,
                                                    bool followLinks) {
    noteAccess();
    return FileSystemWrapper::Stat(dirFd, path, followLinks);
}

files::FsStatus BusyFileSystem::ListDir(const std::string& path, const files::EachEntry& each) {
    noteAccess();
    return FileSystemWrapper::ListDir(path, each);
}

files::FsStatus BusyFileSystem::Rename(const std::string& from, const std::string& to) {
    noteAccess();
    return FileSystemWrapper::Rename(from, to);
}

files::FsStatus BusyFileSystem::Link(const std::string& from, const std::string& to) {
    noteAccess();
    return FileSystemWrapper::Link(from, to);
}

files::FsStatus BusyFileSystem::Unlink(const std::string& path) {
    noteAccess();
    return FileSystemWrapper::Unlink(path);
}

files::FsStatus BusyFileSystem::MkDir(const std::string& path, mode_t mode) {
    noteAccess();
    return FileSystemWrapper::MkDir(path, mode);
}

files::FsStatus BusyFileSystem::RmDir(const std::string& path) {
    noteAccess();
    return FileSystemWrapper::RmDir(path);
}

files::FsStatus BusyFileSystem::ChDir(const std::string& path) {
    noteAccess();
    return FileSystemWrapper::ChDir(path);
}

files::FsStatus BusyFileSystem::Access(const std::string& path, int mode) {
    noteAccess();
    return FileSystemWrapper::Access(path, mode);
}

void ShowBusyWhileTouchingStore() {
    // Made once, on the GUI thread, and kept for the program's life: every thread may use it.
    static BusyFileSystem busy(files::ProcessFileSystem());
    files::SetProcessFileSystem(busy);
}

} // namespace orva::desktop
