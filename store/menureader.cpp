#include "store/menureader.h"

#include "platform/dosfs.h"
#include "platform/errors.h"
#include "platform/names.h"
#include "platform/readahead.h"
#include "store/paths.h"
#include "store/storeops.h"

#include <algorithm>
#include <chrono>
#include <compare>
#include <cstdint>
#include <future>
#include <utility>
#include <vector>

namespace orva::store {

namespace {

// The last part of a path: the store's file names and patterns as paths.h spells them.
std::string lastPart(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}
const std::string& titleName() {
    static const std::string name = lastPart(TitleFile(""));
    return name;
}
const std::string& groupFileName() {
    static const std::string name = lastPart(GroupFile(""));
    return name;
}
const std::string& groupMask() {
    static const std::string mask = lastPart(GroupPattern(""));
    return mask;
}
const std::string& itemMask() {
    static const std::string mask = lastPart(ItemPattern(""));
    return mask;
}
const std::string& itemFileName() {
    static const std::string name = lastPart(ItemFile(""));
    return name;
}
const std::string& glyphName() {
    static const std::string name = lastPart(ItemGlyph(""));
    return name;
}

Str255 str255Of(const std::string& bytes) {
    return ParseStr255({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// A glyph file read whole, as the bitmap reader takes it: opened as written, and looked up
// without regard to case only when that misses.
std::string readGlyphFile(const std::string& path) {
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

} // namespace

// A directory as one operation listed it: each is listed once per start-up or page build.
struct DirListing {
    dos::Directory dir;
    std::vector<dos::DirEntry> entries;
    bool slow = false; // the listing waited on a file server: read ahead
};

struct StartupListings {
    DirListing root;
    std::string firstGroupDir;
    std::unique_ptr<DirListing> firstGroup;
};

namespace {

void listDirectory(DirListing& listing, const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    listing.dir = dos::Directory::Open(path);
    listing.entries = listing.dir.List();
    listing.slow = platform::WorthReadingAhead(std::chrono::steady_clock::now() - start);
}

// An item's files read ahead, the item file before its glyph. Anything but a plain read leaves
// the step to read the file itself.
struct ItemAhead {
    bool itemRead = false;
    ItemRecord record;
    bool glyphRead = false;
    std::string glyph;
};

ItemAhead readItemAhead(int groupFd, const std::string& name) {
    ItemAhead a;
    const dos::Directory itemDir = dos::Directory::OpenAt(groupFd, name);
    if (!itemDir.isOpen()) return a;
    std::string bytes;
    if (dos::ReadPlainFileHeadAt(itemDir.fd(), itemFileName(), sizeof(ItemRecord), bytes) !=
        dos::FileRead::Read)
        return a;
    a.record = ParseItemRecord({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    a.itemRead = true;
    a.glyphRead = dos::ReadPlainFileAt(itemDir.fd(), glyphName(), kMaxGlyphBytes, a.glyph) ==
                  dos::FileRead::Read;
    return a;
}

// The editor's order of a group's items: the name rule's order of their IDs (a directory's
// name up to its first dot), names of one ID by the rule's order of the whole names.
bool itemBefore(const dos::DirEntry* a, const dos::DirEntry* b) {
    const std::string_view nameA = a->name, nameB = b->name;
    const auto c = platform::CompareStoreNames(nameA.substr(0, nameA.find('.')),
                                               nameB.substr(0, nameB.find('.')));
    return std::is_neq(c) ? std::is_lt(c) : platform::StoreNameBefore(nameA, nameB);
}

} // namespace

// One page build over a group's listing.
struct PageReading {
    static void Run(const std::string& group, const DirListing& listing, int maxItems,
                    const ShowItem& show) {
        const int groupFd = listing.dir.fd();
        // The entries a search for item directories may return, in the editor's order; each is
        // looked up, where the listing does not tell its type, only when the build reaches it.
        std::vector<const dos::DirEntry*> named;
        for (const dos::DirEntry& e : listing.entries)
            if (!e.name.empty() && e.name.front() != '.' && dos::MatchesMask(e.name, itemMask()))
                named.push_back(&e);
        std::sort(named.begin(), named.end(), itemBefore);
        std::size_t scanned = 0;
        std::vector<std::string> itemDirs;
        auto nextItemDir = [&]() -> bool {
            while (scanned < named.size()) {
                const dos::DirEntry& e = *named[scanned++];
                const int attr = dos::SearchAttr(groupFd, e, itemMask(), dos::faDirectory);
                if (attr >= 0 && (attr & dos::faDirectory)) {
                    itemDirs.push_back(e.name);
                    return true;
                }
            }
            return false;
        };
        // The item files and glyphs of as many items as the page still has room for are read
        // ahead together; each step below then takes its item's result in order.
        std::vector<std::future<ItemAhead>> ahead;
        platform::ReadAhead reads(listing.slow ? maxItems : 0);
        auto lookAhead = [&](std::size_t upTo) {
            while (ahead.size() < upTo && (ahead.size() < itemDirs.size() || nextItemDir())) {
                const std::string& name = itemDirs[ahead.size()];
                ahead.push_back(
                    reads.Submit([groupFd, name] { return readItemAhead(groupFd, name); }));
            }
        };
        int shown = 0;
        for (std::size_t k = 0; shown < maxItems; ++k) {
            lookAhead(k + static_cast<std::size_t>(maxItems - shown));
            if (k >= ahead.size()) break;
            ItemAhead a = ahead[k].get();
            PageItem item;
            item.dir_ = group + "/" + itemDirs[k];
            // An item file the worker could not read is tested and read here, as it would be.
            if (!a.itemRead && !FileExists(ItemFile(item.dir_))) continue;
            ++shown;
            item.recordRead_ = a.itemRead;
            item.record_ = a.record;
            item.glyphRead_ = a.glyphRead;
            item.glyph_ = std::move(a.glyph);
            show(item);
        }
    }
};

Str255 GroupTab::Description() const {
    // A group file the worker could not simply read is read here, giving this step's error.
    return descriptionRead_ ? description_ : ReadStr255File(GroupFile(dir_));
}

const ItemRecord& PageItem::Record() {
    if (!recordRead_) {
        record_ = ReadItemFile(ItemFile(dir_));
        recordRead_ = true;
    }
    return record_;
}

std::string PageItem::GlyphBytes() {
    if (glyphRead_) {
        glyphRead_ = false;
        return std::move(glyph_);
    }
    return readGlyphFile(ItemGlyph(dir_));
}

void ReadPage(const std::string& groupDir, int maxItems, const ShowItem& show) {
    DirListing listing;
    listDirectory(listing, groupDir);
    PageReading::Run(groupDir, listing, maxItems, show);
}

MenuStartup::MenuStartup(std::string root)
    : root_(std::move(root)), listings_(std::make_unique<StartupListings>()) {
    listDirectory(listings_->root, root_);
}

MenuStartup::~MenuStartup() = default;

Str255 MenuStartup::Title() const {
    const std::string path = TitleFile(root_);
    // Whether it exists, the root's listing says; it is then opened in the listed directory.
    const DirListing& root = listings_->root;
    if (!root.dir.isOpen()) {
        // A root that cannot be listed may still let its files be read.
        if (!FileExists(path)) return {};
        return ReadStr255File(path);
    }
    const dos::DirEntry* entry = dos::FindEntry(root.entries, titleName());
    if (!entry || !dos::IsPlainFile(root.dir.fd(), *entry)) return {};
    std::string bytes;
    if (dos::ReadPlainFileHeadAt(root.dir.fd(), entry->name, sizeof(Str255), bytes) ==
        dos::FileRead::Read)
        return str255Of(bytes);
    return ReadStr255File(path); // the read's own error, if it fails again
}

namespace {

// What one listing of a group directory tells both passes: whether it has its group file and
// an entry named *.ITM; and, when it has both, the group file read whole.
struct GroupProbe {
    dos::Directory dir;
    std::vector<dos::DirEntry> entries;
    bool hasGroupFile = false;
    bool hasItemEntry = false;
    bool descriptionRead = false; // else the step reads the file itself
    Str255 description;
};

GroupProbe probeGroup(int rootFd, const std::string& name) {
    GroupProbe p;
    p.dir = dos::Directory::OpenAt(rootFd, name);
    if (!p.dir.isOpen()) return p; // neither its group file nor an item entry can be found
    p.entries = p.dir.List();
    const dos::DirEntry* groupFile = dos::FindEntry(p.entries, groupFileName());
    p.hasGroupFile = groupFile && dos::IsPlainFile(p.dir.fd(), *groupFile);
    for (const dos::DirEntry& e : p.entries)
        if (dos::SearchAttr(p.dir.fd(), e, itemMask(), dos::faDirectory) >= 0) {
            p.hasItemEntry = true;
            break;
        }
    // groupFile is tested again, though hasGroupFile implies it, for the analyzer's sake.
    if (groupFile && p.hasGroupFile && p.hasItemEntry) {
        std::string bytes;
        if (dos::ReadPlainFileHeadAt(p.dir.fd(), groupFile->name, sizeof(Str255), bytes) ==
            dos::FileRead::Read) {
            p.description = str255Of(bytes);
            p.descriptionRead = true;
        }
    }
    return p;
}

// The sorted list box of the groups: ascending, by the store's one rule for names.
bool groupBefore(const std::string& a, const std::string& b) {
    const auto c = platform::CompareStoreNames(a, b);
    return std::is_neq(c) ? std::is_lt(c) : a < b;
}

} // namespace

void MenuStartup::ForEachTab(int maxTabs, const std::function<void(const GroupTab& tab)>& add) {
    // Pass 1: the group directories, in the sorted list box's order, from the start-up's one
    // listing of the root; each entry's type comes from the listing.
    const DirListing& root = listings_->root;
    std::vector<std::string> names;
    for (const dos::DirEntry& e : root.entries) {
        const int attr = dos::SearchAttr(root.dir.fd(), e, groupMask(), dos::faDirectory);
        if (attr >= 0 && (attr & dos::faDirectory)) names.push_back(e.name);
    }
    std::stable_sort(names.begin(), names.end(), groupBefore);

    // Each group directory is listed once, in that order, ahead on worker threads: the listing
    // answers both passes' test for the group file and pass 2's search for an *.ITM entry, and
    // the group files of the groups that get tabs are read ahead with it. Only as many groups
    // are looked at as the tabs still to make need.
    std::vector<std::future<GroupProbe>> probes;
    probes.reserve(names.size());
    platform::ReadAhead ahead(root.slow ? maxTabs : 0);
    const int rootFd = root.dir.fd();
    auto lookAhead = [&](std::size_t upTo) {
        while (probes.size() < std::min(upTo, names.size())) {
            const std::string& name = names[probes.size()];
            probes.push_back(ahead.Submit([rootFd, name] { return probeGroup(rootFd, name); }));
        }
    };

    // Pass 2: a tab for each that has its group file and holds an entry named *.ITM.
    int tabs = 0;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (tabs >= maxTabs) break;
        lookAhead(k + static_cast<std::size_t>(maxTabs - tabs));
        GroupProbe probe = probes[k].get();
        if (!probe.hasGroupFile || !probe.hasItemEntry) continue;
        GroupTab tab;
        tab.dir_ = root_ + names[k];
        tab.descriptionRead_ = probe.descriptionRead;
        tab.description_ = probe.description;
        if (++tabs == 1) {
            listings_->firstGroupDir = tab.dir_;
            listings_->firstGroup.reset(
                new DirListing{std::move(probe.dir), std::move(probe.entries), root.slow});
        }
        add(tab);
    }
}

void MenuStartup::ReadFirstPage(int maxItems, const ShowItem& show) {
    if (!listings_->firstGroup) return;
    // The listing serves this one page: it goes with it.
    const std::unique_ptr<DirListing> listing = std::move(listings_->firstGroup);
    PageReading::Run(listings_->firstGroupDir, *listing, maxItems, show);
}

std::optional<Str255> ReadTitle(const std::string& root) {
    const std::string path = TitleFile(root);
    if (!FileFound(path)) return std::nullopt;
    return ReadStr255File(path);
}

std::optional<Str255> ReadGroup(const std::string& root, std::string_view groupId) {
    const std::string path = GroupFile(GroupDir(root, groupId));
    if (!FileFound(path)) return std::nullopt;
    return ReadStr255File(path);
}

std::optional<ItemRecord> ReadItem(const std::string& root, std::string_view groupId,
                                   std::string_view itemId) {
    const std::string path = ItemFile(ItemDir(GroupDir(root, groupId), itemId));
    if (!FileFound(path)) return std::nullopt;
    return ReadItemFile(path);
}

std::string ReadGlyph(const std::string& root, std::string_view groupId, std::string_view itemId) {
    return readGlyphFile(ItemGlyph(ItemDir(GroupDir(root, groupId), itemId)));
}

bool GlyphKnownAbsent(const std::string& root, std::string_view groupId, std::string_view itemId) {
    // Missing, or a directory or the like in its place; a look that fails otherwise (a flaky
    // share) proves nothing.
    return dos::KnownAbsent(ItemGlyph(ItemDir(GroupDir(root, groupId), itemId)));
}

} // namespace orva::store
