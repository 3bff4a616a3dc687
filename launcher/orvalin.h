// The launcher's start-up, shared by the program and by the start-up benchmark's launcher,
// which differs only in quitting once its first page is shown.
#pragma once

namespace orvalin {

int RunOrvalin(int argc, char** argv, bool quitAfterFirstPage);

// Qt chooses Wayland on a Wayland session; there no window may place itself or stay on top.
// Where XWayland is there too and the user chose no Qt platform, Orvalin runs as an X11
// client. Must be called before the application object exists.
void PreferX11UnderWayland();

} // namespace orvalin
