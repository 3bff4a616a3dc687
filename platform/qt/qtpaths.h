// Keeps Qt from searching the program's own directory (the menu store, as a rule on a file
// server) for its configuration and plug-ins: every such look-up is a round trip.
#pragma once

namespace orva {

// Call before the application object is made.
void KeepQtOffTheStore();

} // namespace orva
