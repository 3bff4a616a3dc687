// The program's own directory is the menu store, as a rule on a file server: Qt is kept from
// searching it for its configuration and plug-ins (every such look-up is a round trip), and the
// busy cursor shows while a handler works on the store (busycursor.h).
#pragma once

namespace orva::desktop {

// Call before the application object is made.
void PrepareStoreAccess();

} // namespace orva::desktop
