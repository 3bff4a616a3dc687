#include "store/paths.h"

#include "store/storenames.h"

namespace orva::store {

namespace {

constexpr std::string_view kTitle = "ORVALIN.CFG", kPreview = "ORVADEX.BMP",
                           kGroupFile = "ORVALIN.GRP", kItemFile = "ORVALIN.ITM",
                           kGlyph = "ORVALIN.BMP", kGroupExt = ".GRP", kItemExt = ".ITM",
                           kGroupMask = "*.GRP", kItemMask = "*.ITM";

std::string joined(std::string_view a, std::string_view b, std::string_view c = {}) {
    std::string out;
    out.reserve(a.size() + b.size() + c.size());
    out.append(a).append(b).append(c);
    return out;
}
} // namespace

const StoreFileNames& FileNames() {
    static const StoreFileNames names{std::string(kTitle),     std::string(kPreview),
                                      std::string(kGroupMask), std::string(kGroupFile),
                                      std::string(kItemMask),  std::string(kItemFile),
                                      std::string(kGlyph)};
    return names;
}

std::string GroupDirName(std::string_view groupId) {
    return joined(groupId, kGroupExt);
}
std::string ItemDirName(std::string_view itemId) {
    return joined(itemId, kItemExt);
}
std::string_view IdOf(std::string_view dirName) {
    return dirName.substr(0, dirName.find('.'));
}

std::string TitleFile(const std::string& root) {
    return joined(root, kTitle);
}
std::string PreviewBitmap(const std::string& root) {
    return joined(root, kPreview);
}
std::string GroupPattern(const std::string& root) {
    return joined(root, kGroupMask);
}
std::string GroupDir(const std::string& root, std::string_view groupId) {
    return joined(root, groupId, kGroupExt);
}
std::string GroupFile(const std::string& groupDir) {
    return joined(groupDir, "/", kGroupFile);
}
std::string ItemPattern(const std::string& groupDir) {
    return joined(groupDir, "/", kItemMask);
}
std::string ItemDir(const std::string& groupDir, std::string_view itemId) {
    return joined(groupDir, "/", ItemDirName(itemId));
}
std::string ItemFile(const std::string& itemDir) {
    return joined(itemDir, "/", kItemFile);
}
std::string ItemGlyph(const std::string& itemDir) {
    return joined(itemDir, "/", kGlyph);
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
