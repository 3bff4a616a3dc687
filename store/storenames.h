// The last parts of the store's paths, for the store's face (menu.h) and its own code alike.
#pragma once

#include <string>

namespace orva::store {

// As a listing shows them and texts name them.
struct StoreFileNames {
    std::string title;     // ORVALIN.CFG
    std::string preview;   // ORVADEX.BMP
    std::string groupMask; // *.GRP
    std::string groupFile; // ORVALIN.GRP
    std::string itemMask;  // *.ITM
    std::string itemFile;  // ORVALIN.ITM
    std::string glyph;     // ORVALIN.BMP
};
const StoreFileNames& FileNames();

} // namespace orva::store
