// The busy cursor while the program works on the store: set at the first store operation of a
// handler (on the GUI thread), taken back as soon as an event loop runs again, that is at the
// end of the handler, or while a dialog of the handler waits for the user. A step on the store
// that runs on another thread while the window's thread waits for it holds the cursor itself
// (BusyWhile), through the event loop that the wait runs.
#pragma once

#include "platform/files/filesystem.h"

#include <string>
#include <thread>

namespace orva::desktop {

// A file system that notes each call that names a path (a look-up, an open, a change) on the
// thread it was made on, the GUI thread, by showing the busy cursor. Calls on other threads (the
// read-ahead's, a step's on its worker) touch nothing of Qt: what waits for them holds the
// cursor (BusyWhile). Each program's start makes its one, over the POSIX file
// system, and hands it down to what it makes.
// The busy cursor for as long as it lives, whatever event loops run meanwhile. Made and ended
// on the GUI thread; without a GUI application it does nothing.
class BusyWhile {
public:
    BusyWhile();
    ~BusyWhile();
    BusyWhile(const BusyWhile&) = delete;
    BusyWhile& operator=(const BusyWhile&) = delete;

private:
    bool shown_ = false;
};

class BusyFileSystem : public files::FileSystemWrapper {
public:
    explicit BusyFileSystem(files::FileSystem& target);

protected:
    void Entering(files::FsOp op) override;

private:
    void noteAccess() const;

    const std::thread::id guiThread_;
};

} // namespace orva::desktop
