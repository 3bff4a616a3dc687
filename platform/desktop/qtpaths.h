// The program's own directory is the menu store, as a rule on a file server: Qt is kept from
// searching it for its configuration and plug-ins (every such look-up is a round trip).
#pragma once

#include "platform/files/filesystem.h"

namespace orva::desktop {

// Call before the application object is made, with the program's file system (which reads
// where the program is).
void PrepareStoreAccess(files::FileSystem& fs);

} // namespace orva::desktop
