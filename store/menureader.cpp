#include "store/menureader.h"

#include "platform/files/dosfs.h"
#include "platform/files/readahead.h"
#include "store/menufiles.h"
#include "store/paths.h"
#include "store/storeops.h"

#include <algorithm>
#include <cstdint>
#include <future>
#include <utility>
#include <vector>

namespace orva::store {

namespace {

bool itemBefore(const files::DirEntry* a, const files::DirEntry* b) {
    return ItemNameBefore(a->name, b->name);
}

} // namespace

struct StartupListings {
    DirListing root;
    std::string firstGroupDir;
    std::unique_ptr<DirListing> firstGroup;
};

// One page build over a group's listing.
struct PageReading {
    static void Run(const std::string& group, const DirListing& listing, int maxItems,
                    const ShowItem& show) {
        const int groupFd = listing.dir.fd();
        // The entries a search for item directories may return, in the editor's order; each is
        // looked up, where the listing does not tell its type, only when the build reaches it.
        std::vector<const files::DirEntry*> named;
        for (const files::DirEntry& e : listing.entries)
            if (!e.name.empty() && e.name.front() != '.' && files::MatchesMask(e.name, ItemMask()))
                named.push_back(&e);
        std::sort(named.begin(), named.end(), itemBefore);
        std::size_t scanned = 0;
        std::vector<std::string> itemDirs;
        auto nextItemDir = [&]() -> bool {
            while (scanned < named.size()) {
                const files::DirEntry& e = *named[scanned++];
                const int attr = files::SearchAttr(groupFd, e, ItemMask(), files::faDirectory);
                if (attr >= 0 && (attr & files::faDirectory)) {
                    itemDirs.push_back(e.name);
                    return true;
                }
            }
            return false;
        };
        // The item files and glyphs of as many items as the page still has room for are read
        // ahead together; each step below then takes its item's result in order.
        std::vector<std::future<ItemAhead>> ahead;
        files::ReadAhead reads(listing.slow ? maxItems : 0);
        auto lookAhead = [&](std::size_t upTo) {
            while (ahead.size() < upTo && (ahead.size() < itemDirs.size() || nextItemDir())) {
                const std::string& name = itemDirs[ahead.size()];
                ahead.push_back(
                    reads.Submit([groupFd, name] { return ReadItemAhead(groupFd, name); }));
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
            if (a.itemRead)
                item.record_ = ParseItemRecord(
                    {reinterpret_cast<const std::uint8_t*>(a.itemFile.data()), a.itemFile.size()});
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
    return files::ReadBitmapFile(ItemGlyph(dir_));
}

void ReadPage(const std::string& groupDir, int maxItems, const ShowItem& show) {
    DirListing listing;
    ListDirectory(listing, groupDir);
    PageReading::Run(groupDir, listing, maxItems, show);
}

MenuStartup::MenuStartup(std::string root)
    : root_(std::move(root)), listings_(std::make_unique<StartupListings>()) {
    ListDirectory(listings_->root, root_);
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
    const files::DirEntry* entry = PlainFileEntry(root, TitleName());
    if (!entry) return {};
    if (std::string bytes; ReadHeadAt(root, *entry, sizeof(Str255), bytes)) return Str255Of(bytes);
    return ReadStr255File(path); // the read's own error, if it fails again
}

void MenuStartup::ForEachTab(int maxTabs, const std::function<void(const GroupTab& tab)>& add) {
    // Pass 1: the group directories, in the sorted list box's order, from the start-up's one
    // listing of the root; each entry's type comes from the listing.
    const DirListing& root = listings_->root;
    const std::vector<std::string> names = GroupDirs(root);

    // Each group directory is listed once, in that order, ahead on worker threads: the listing
    // answers both passes' test for the group file and pass 2's search for an *.ITM entry, and
    // the group files of the groups that get tabs are read ahead with it. Only as many groups
    // are looked at as the tabs still to make need.
    std::vector<std::future<GroupProbe>> probes;
    probes.reserve(names.size());
    files::ReadAhead ahead(root.slow ? maxTabs : 0);
    const int rootFd = root.dir.fd();
    auto lookAhead = [&](std::size_t upTo) {
        while (probes.size() < std::min(upTo, names.size())) {
            const std::string& name = names[probes.size()];
            probes.push_back(
                ahead.Submit([rootFd, name] { return ProbeGroup(rootFd, name, ProbeFor::Tab); }));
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
        tab.descriptionRead_ = probe.groupFileRead;
        if (probe.groupFileRead) tab.description_ = Str255Of(probe.groupFile);
        if (++tabs == 1) {
            listings_->firstGroupDir = tab.dir_;
            probe.listing.slow = root.slow;
            listings_->firstGroup = std::make_unique<DirListing>(std::move(probe.listing));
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
    return files::ReadBitmapFile(ItemGlyph(ItemDir(GroupDir(root, groupId), itemId)));
}

bool GlyphKnownAbsent(const std::string& root, std::string_view groupId, std::string_view itemId) {
    // Missing, or a directory or the like in its place; a look that fails otherwise (a flaky
    // share) proves nothing.
    return files::KnownAbsent(ItemGlyph(ItemDir(GroupDir(root, groupId), itemId)));
}

} // namespace orva::store
