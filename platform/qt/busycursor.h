// The busy cursor while the program works on the store: set at the first store operation of a
// handler (on the GUI thread), taken back as soon as an event loop runs again, that is at the
// end of the handler, or while a dialog of the handler waits for the user.
#pragma once

namespace orva::platform {

void ShowBusyWhileTouchingStore();

} // namespace orva::platform
