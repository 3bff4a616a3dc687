// Where each file of the menu store lives, for the store's own code: the face (menu.h) is the
// forms' door, and no form names a path of the store. Every path is built afresh from the store
// root, which ends in '/'.
#pragma once

#include <string>
#include <string_view>

namespace orva::store {

std::string TitleFile(const std::string& root);     // root + "ORVALIN.CFG"
std::string PreviewBitmap(const std::string& root); // root + "ORVADEX.BMP"
std::string GroupPattern(const std::string& root);  // root + "*.GRP"
std::string GroupDir(const std::string& root, std::string_view groupId);
std::string GroupFile(const std::string& groupDir);   // + "/ORVALIN.GRP"
std::string ItemPattern(const std::string& groupDir); // + "/*.ITM"
std::string ItemDir(const std::string& groupDir, std::string_view itemId);
std::string ItemFile(const std::string& itemDir);  // + "/ORVALIN.ITM"
std::string ItemGlyph(const std::string& itemDir); // + "/ORVALIN.BMP"

// A group's or an item's directory name for an ID.
std::string GroupDirName(std::string_view groupId); // + ".GRP"
std::string ItemDirName(std::string_view itemId);   // + ".ITM"
// An ID as a listing shows it: the directory's name up to its first dot.
std::string_view IdOf(std::string_view dirName);

// Whether a typed ID may become a directory name: not empty, and free of '/', '\', '.' and
// control characters. Anything else would name another place, or one that is never listed or
// is listed as another ID.
bool IsSafeId(std::string_view id);

} // namespace orva::store
