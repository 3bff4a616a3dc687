// The launcher's start-up, shared by the program and by the start-up benchmark's launcher,
// which differs only in quitting once its first page is shown.
#pragma once

#include "platform/programs/winexec.h"

#include <vector>

namespace orvalin {

int RunOrvalin(int argc, char** argv, bool quitAfterFirstPage);

// Qt chooses Wayland on a Wayland session; there no window may place itself or stay on top.
// Where XWayland is there too and the user chose no Qt platform, Orvalin runs as an X11
// client. Must be called before the application object exists. Returns what it set, with the
// value the launcher was given, for the programs it starts (they choose for themselves).
std::vector<orva::programs::OwnVariable> PreferX11UnderWayland();

} // namespace orvalin
