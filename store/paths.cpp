#include "store/paths.h"

#include "platform/files/dosfs.h"

#include <climits>
#include <unistd.h>
#include <vector>

namespace orva::store {

std::string StoreRoot() {
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    // The kernel gives the executable's path with every link already followed: resolving it
    // again would only look up each of its directories once more, on the file server.
    std::string exe = n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
    std::string dir = files::ExtractFilePath(exe);
    return dir.empty() ? std::string("./") : dir;
}

std::string TitleFile(const std::string& root) {
    return root + "ORVALIN.CFG";
}
std::string PreviewBitmap(const std::string& root) {
    return root + "ORVADEX.BMP";
}
std::string GroupPattern(const std::string& root) {
    return root + "*.GRP";
}
std::string GroupDir(const std::string& root, std::string_view groupId) {
    return root + std::string(groupId) + ".GRP";
}
std::string GroupFile(const std::string& groupDir) {
    return groupDir + "/ORVALIN.GRP";
}
std::string ItemPattern(const std::string& groupDir) {
    return groupDir + "/*.ITM";
}
std::string ItemDir(const std::string& groupDir, std::string_view itemId) {
    return groupDir + "/" + std::string(itemId) + ".ITM";
}
std::string ItemFile(const std::string& itemDir) {
    return itemDir + "/ORVALIN.ITM";
}
std::string ItemGlyph(const std::string& itemDir) {
    return itemDir + "/ORVALIN.BMP";
}

bool IsSafeId(std::string_view id) {
    // No dot anywhere: a name that begins with one is hidden and never listed, and a listed
    // ID ends at its directory name's first dot, so "v1.2" would come back as "v1" and name
    // another group (DOS names had no dot in the name itself).
    if (id.empty()) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        auto b = static_cast<unsigned char>(id[i]);
        if (b == '/' || b == '\\' || b == '.' || b < 0x20 || b == 0x7F) return false;
        // U+0080..U+009F, the C1 controls, in UTF-8.
        if (b == 0xC2 && i + 1 < id.size()) {
            auto next = static_cast<unsigned char>(id[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

} // namespace orva::store
