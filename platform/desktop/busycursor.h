// The busy cursor while the program works on the store: set at the first store operation of a
// handler (on the GUI thread), taken back as soon as an event loop runs again, that is at the
// end of the handler, or while a dialog of the handler waits for the user.
#pragma once

#include "platform/files/filesystem.h"

#include <string>
#include <thread>

namespace orva::desktop {

// A file system that notes each call that names a path (a look-up, an open, a listing, a
// change) on the thread it was made on, the GUI thread, by showing the busy cursor. Calls on
// other threads (the read-ahead's) touch nothing of Qt.
class BusyFileSystem : public files::FileSystemWrapper {
public:
    explicit BusyFileSystem(files::FileSystem& target);

    files::FsResult<int> Open(int dirFd, const std::string& path, int flags, mode_t mode) override;
    files::FsResult<struct ::stat> Stat(int dirFd, const std::string& path,
                                        bool followLinks) override;
    files::FsStatus ListDir(const std::string& path, const files::EachEntry& each) override;
    files::FsStatus Rename(const std::string& from, const std::string& to) override;
    files::FsStatus Link(const std::string& from, const std::string& to) override;
    files::FsStatus Unlink(const std::string& path) override;
    files::FsStatus MkDir(const std::string& path, mode_t mode) override;
    files::FsStatus RmDir(const std::string& path) override;
    files::FsStatus ChDir(const std::string& path) override;
    files::FsStatus Access(const std::string& path, int mode) override;

private:
    void noteAccess() const;

    const std::thread::id guiThread_;
};

// Puts a BusyFileSystem over the process's file system, for the rest of the program: called
// once at the start, on the GUI thread.
void ShowBusyWhileTouchingStore();

} // namespace orva::desktop
