// Show command 6 (run minimized) on X11: the started program's first top-level window is
// iconified through the window manager, found by the process id it publishes (_NET_WM_PID).
// On other window systems, or for a program that never shows such a window within a few
// seconds, the program simply runs as it opens.
#pragma once

#include <sys/types.h>

namespace orva {

// Whether the running Qt program talks to an X server (the only case where this can work).
bool CanMinimizeStartedPrograms();

// Watches, from the event loop, for the first top-level window of pid and asks the window
// manager to iconify it. Returns at once.
void MinimizeFirstWindowOf(pid_t pid);

} // namespace orva
