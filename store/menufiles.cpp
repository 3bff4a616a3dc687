#include "store/menufiles.h"

#include "platform/errors.h"
#include "platform/names.h"
#include "platform/readahead.h"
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
    listing.dir = dos::Directory::Open(path);
    listing.entries = listing.dir.List();
    listing.slow = platform::WorthReadingAhead(std::chrono::steady_clock::now() - start);
}

const dos::DirEntry* PlainFileEntry(const DirListing& listing, std::string_view name) {
    const dos::DirEntry* entry = dos::FindEntry(listing.entries, name);
    return entry && dos::IsPlainFile(listing.dir.fd(), *entry) ? entry : nullptr;
}

bool ReadHeadAt(const DirListing& listing, const dos::DirEntry& entry, std::size_t size,
                std::string& bytes) {
    return dos::ReadPlainFileHeadAt(listing.dir.fd(), entry.name, size, bytes) ==
           dos::FileRead::Read;
}

std::vector<std::string> GroupDirs(const DirListing& root) {
    std::vector<std::string> names;
    for (const dos::DirEntry& e : root.entries) {
        const int attr = dos::SearchAttr(root.dir.fd(), e, GroupMask(), dos::faDirectory);
        if (attr >= 0 && (attr & dos::faDirectory)) names.push_back(e.name);
    }
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const auto c = platform::CompareStoreNames(a, b);
        return std::is_neq(c) ? std::is_lt(c) : a < b;
    });
    return names;
}

bool ItemNameBefore(std::string_view a, std::string_view b) {
    const auto c = platform::CompareStoreNames(a.substr(0, a.find('.')), b.substr(0, b.find('.')));
    return std::is_neq(c) ? std::is_lt(c) : platform::StoreNameBefore(a, b);
}

GroupProbe ProbeGroup(int rootFd, const std::string& name, ProbeFor purpose) {
    GroupProbe p;
    DirListing& listing = p.listing;
    listing.dir = dos::Directory::OpenAt(rootFd, name);
    if (!listing.dir.isOpen()) return p; // neither its group file nor an item entry can be found
    listing.entries = listing.dir.List();
    const int fd = listing.dir.fd();
    const dos::DirEntry* groupFile = PlainFileEntry(listing, GroupFileName());
    p.hasGroupFile = groupFile != nullptr;
    for (const dos::DirEntry& e : listing.entries) {
        const int attr = dos::SearchAttr(fd, e, ItemMask(), dos::faDirectory);
        if (attr < 0) continue;
        p.hasItemEntry = true;
        if (purpose == ProbeFor::Tab) break;
        if (attr & dos::faDirectory) p.itemDirs.push_back(e.name);
    }
    std::sort(p.itemDirs.begin(), p.itemDirs.end(),
              [](const std::string& a, const std::string& b) { return ItemNameBefore(a, b); });
    if (groupFile && (p.hasItemEntry || purpose == ProbeFor::Survey))
        p.groupFileRead = ReadHeadAt(listing, *groupFile, sizeof(Str255), p.groupFile);
    return p;
}

ItemAhead ReadItemAhead(int groupFd, const std::string& name) {
    ItemAhead a;
    const dos::Directory itemDir = dos::Directory::OpenAt(groupFd, name);
    if (!itemDir.isOpen()) return a;
    if (dos::ReadPlainFileHeadAt(itemDir.fd(), ItemFileName(), sizeof(ItemRecord), a.itemFile) !=
        dos::FileRead::Read) {
        a.itemFile.clear();
        return a;
    }
    a.itemRead = true;
    a.glyphRead = dos::ReadPlainFileAt(itemDir.fd(), GlyphName(), kMaxGlyphBytes, a.glyph) ==
                  dos::FileRead::Read;
    return a;
}

std::string ReadGlyphFile(const std::string& path) {
    std::string bytes;
    dos::FileRead read = dos::ReadPlainFile(path, kMaxGlyphBytes, bytes);
    if (read == dos::FileRead::NotPlainFile) {
        const std::string resolved = dos::ResolvePath(path);
        if (resolved != path) read = dos::ReadPlainFile(resolved, kMaxGlyphBytes, bytes);
    }
    // A read that failed part-way is a file that could not be read, not a damaged picture.
    if (read == dos::FileRead::NotPlainFile || read == dos::FileRead::ReadFailed)
        throw platform::FileOpenError(path);
    if (read == dos::FileRead::TooLarge) throw platform::InvalidImageError();
    return bytes;
}

} // namespace orva::store
