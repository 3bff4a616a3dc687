// The X display the program runs on: the one Qt's X11 platform connected to, named by Qt's
// -display option or else by $DISPLAY. Whatever here speaks X speaks to that display: the frame
// code asks on Qt's own connection; the run-minimized watch opens one of its own to the same
// display (it selects events on the root window, which on Qt's connection would change what
// Qt itself is told); the programs the launcher starts get its name as their DISPLAY, so they
// open beside the launcher; and the command line's check tests the display Qt will open.
#pragma once

#include <string>
#include <vector>

struct xcb_connection_t;

namespace orva::desktop {

// The display Qt's X11 platform connects to for these arguments (argv[0] first), read as Qt
// reads them: the last "-display NAME" or "--display NAME" (Qt knows no "-display=NAME"), else
// envDisplay, the value of $DISPLAY (null or empty: none). An empty NAME counts as none.
std::string XDisplayNameFor(const std::vector<std::string>& args, const char* envDisplay);

// Qt's own connection while the program runs on X11 and the connection works; null otherwise.
xcb_connection_t* QtXConnection();

// The name of the display Qt connected to, as Qt resolved it; empty when the program does not
// run on X11.
std::string QtXDisplayName();

} // namespace orva::desktop
