// Where each file of the menu store lives. Every path is built afresh from the store root:
// the directory of the running executable, with '/' at its end.
#pragma once

#include <string>
#include <string_view>

namespace orva::store {

// The directory of the running executable, symbolic links resolved, ending in '/'.
std::string StoreRoot();

std::string TitleFile(const std::string& root);     // root + "ORVALIN.CFG"
std::string PreviewBitmap(const std::string& root); // root + "ORVADEX.BMP"
std::string GroupPattern(const std::string& root);  // root + "*.GRP"
std::string GroupDir(const std::string& root, std::string_view groupId);
std::string GroupFile(const std::string& groupDir);   // + "/ORVALIN.GRP"
std::string ItemPattern(const std::string& groupDir); // + "/*.ITM"
std::string ItemDir(const std::string& groupDir, std::string_view itemId);
std::string ItemFile(const std::string& itemDir);  // + "/ORVALIN.ITM"
std::string ItemGlyph(const std::string& itemDir); // + "/ORVALIN.BMP"

// Whether a typed ID may become a directory name: not empty, and free of '/', '\', '.' and
// control characters. Anything else would name another place, or one that is never listed or
// is listed as another ID.
bool IsSafeId(std::string_view id);

} // namespace orva::store
