// Show command 6 (run minimized) on X11: the started program's first top-level window is
// iconified through the window manager and kept so until it has held.
//
// A window is the program's when its process (the one it names in _NET_WM_PID, on this host,
// else the one the X server knows for its connection) is the started one, runs in its session (the
// start makes the program lead a session of its own, so a wrapper script's children count, also
// after the wrapper has ended) or descends from it. The watch runs from the event loop on window
// events of its own X connection, to the display the program was started on (the launcher's:
// platform/desktop/x11display.h). Until the window has stood in the iconic state for kHoldMs
// without a break, every return to the normal state is answered with another iconify request; then
// the window is the user's. The watch ends at the latest kWindowMs after the first window appeared,
// or kNoWindowMs after the start when none appears. Without a window manager nothing can iconify a
// window (an unmapped one could not be brought back by the user), so there the window stays as the
// program opens it. On other window systems the program simply runs as it opens.
#pragma once

#include "platform/files/filesystem.h"

#include <functional>
#include <string>
#include <sys/types.h>

namespace orva::programs {

inline constexpr int kHoldMs = 500;
inline constexpr int kWindowMs = 10000;
inline constexpr int kNoWindowMs = 30000;

// Whether the running Qt program talks to an X server (the only case where this can work).
bool CanMinimizeStartedPrograms();

// Watches, from the event loop, for the first top-level window of pid on the X display named
// (the one the program was started on) and has the window manager iconify it. Returns at once.
// The process table is read through fs, which must outlive the watch.
void MinimizeFirstWindowOf(files::FileSystem& fs, pid_t pid, const std::string& display);

// How one watch ended, for diagnostics and the tests.
struct MinimizeOutcome {
    enum End {
        Held,            // iconic for kHoldMs without a break
        WindowTimedOut,  // kWindowMs after the first window, not yet held
        NoWindow,        // no window of the program within kNoWindowMs
        NoWindowManager, // a window, but no window manager to iconify it
        Lost,            // the X connection failed
    };
    pid_t pid = 0;
    End end = NoWindow;
    unsigned window = 0; // the program's first window, 0 when none was found
    int windowMs = -1;   // when it was found, from the start of the watch
    int iconicMs = -1;   // when it first stood iconic
    int requests = 0;    // iconify requests sent (1 when the first one held)
};

// Called with the outcome of every watch that ends from then on; an empty function stops it.
void SetMinimizeObserver(std::function<void(const MinimizeOutcome&)> observer);

} // namespace orva::programs
