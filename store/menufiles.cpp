#include "store/menufiles.h"

#include "platform/base/errors.h"
#include "platform/base/names.h"
#include "platform/files/readahead.h"
#include "store/menureader.h"
#include "store/paths.h"

#include <algorithm>
#include <chrono>
#include <compare>
#include <cstdint>

namespace orva::store {

namespace {

// The last part of a path: the store's file names and patterns as paths.h spells them.
std::string lastPart(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

} // namespace

const std::string& TitleName() {
    static const std::string name = lastPart(TitleFile(""));
    return name;
}
const std::string& GroupFileName() {
    static const std::string name = lastPart(GroupFile(""));
    return name;
}
const std::string& GroupMask() {
    static const std::string mask = lastPart(GroupPattern(""));
    return mask;
}
const std::string& ItemMask() {
    static const std::string mask = lastPart(ItemPattern(""));
    return mask;
}
const std::string& ItemFileName() {
    static const std::string name = lastPart(ItemFile(""));
    return name;
}
const std::string& GlyphName() {
    static const std::string name = lastPart(ItemGlyph(""));
    return name;
}

Str255 Str255Of(const std::string& bytes) {
    return ParseStr255({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

void ListDirectory(DirListing& listing, const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    listing.dir = files::Directory::Open(path);
    listing.entries = listing.dir.List();
    listing.slow = files::WorthReadingAhead(std::chrono::steady_clock::now() - start);
}

const files::DirEntry* PlainFileEntry(const DirListing& listing, std::string_view name) {
    const files::DirEntry* entry = files::FindEntry(listing.entries, name);
    return entry && files::IsPlainFile(listing.dir.fd(), *entry) ? entry : nullptr;
}

bool ReadHeadAt(const DirListing& listing, const files::DirEntry& entry, std::size_t size,
                std::string& bytes) {
    return files::ReadPlainFileHeadAt(listing.dir.fd(), entry.name, size, bytes) ==
           files::FileRead::Read;
}

std::vector<std::string> GroupDirs(const DirListing& root) {
    std::vector<std::string> names;
    for (const files::DirEntry& e : root.entries) {
        const int attr = files::SearchAttr(root.dir.fd(), e, GroupMask(), files::faDirectory);
        if (attr >= 0 && (attr & files::faDirectory)) names.push_back(e.name);
    }
    // The name rule is a total order (names are equal only when their bytes are).
    std::sort(names.begin(), names.end(), base::StoreNameBefore);
    return names;
}

bool ItemNameBefore(std::string_view a, std::string_view b) {
    const auto c = base::CompareStoreNames(a.substr(0, a.find('.')), b.substr(0, b.find('.')));
    return std::is_neq(c) ? std::is_lt(c) : base::StoreNameBefore(a, b);
}

GroupProbe ProbeGroup(int rootFd, const std::string& name, ProbeFor purpose) {
    GroupProbe p;
    DirListing& listing = p.listing;
    listing.dir = files::Directory::OpenAt(rootFd, name);
    if (!listing.dir.isOpen()) return p; // neither its group file nor an item entry can be found
    listing.entries = listing.dir.List();
    const int fd = listing.dir.fd();
    const files::DirEntry* groupFile = PlainFileEntry(listing, GroupFileName());
    p.hasGroupFile = groupFile != nullptr;
    for (const files::DirEntry& e : listing.entries) {
        const int attr = files::SearchAttr(fd, e, ItemMask(), files::faDirectory);
        if (attr < 0) continue;
        p.hasItemEntry = true;
        if (purpose == ProbeFor::Tab) break;
        if (attr & files::faDirectory) p.itemDirs.push_back(e.name);
    }
    std::sort(p.itemDirs.begin(), p.itemDirs.end(), ItemNameBefore);
    if (groupFile && (p.hasItemEntry || purpose == ProbeFor::Survey))
        p.groupFileRead = ReadHeadAt(listing, *groupFile, sizeof(Str255), p.groupFile);
    return p;
}

ItemAhead ReadItemAhead(int groupFd, const std::string& name) {
    ItemAhead a;
    const files::Directory itemDir = files::Directory::OpenAt(groupFd, name);
    if (!itemDir.isOpen()) return a;
    if (files::ReadPlainFileHeadAt(itemDir.fd(), ItemFileName(), sizeof(ItemRecord), a.itemFile) !=
        files::FileRead::Read) {
        a.itemFile.clear();
        return a;
    }
    a.itemRead = true;
    a.glyphRead = files::ReadPlainFileAt(itemDir.fd(), GlyphName(), kMaxGlyphBytes, a.glyph) ==
                  files::FileRead::Read;
    return a;
}

} // namespace orva::store
