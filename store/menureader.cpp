// The launcher's reads of the menu: its start-up (the title, the tabs, the first page) and the
// page of a tab, each as plain values. The steps are those of reading one file after the other;
// where the store answers slowly, the files the next steps need are read ahead, together, on
// worker threads, and each step takes its result when it reaches it (menufiles.h: TakeOrRead).
#include "store/menu.h"

#include "platform/files/plainfile.h"
#include "platform/files/readahead.h"
#include "store/menufiles.h"
#include "store/paths.h"
#include "store/storeops.h"

#include <algorithm>
#include <cstdint>
#include <future>
#include <utility>

namespace orva::store {

using files::FsResult;

namespace {

ItemRecord recordOf(const std::string& bytes) {
    return ParseItemRecord({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The page of a tab from its group's listing: its item directories that hold an item file, in
// the editor's order, the first maxButtons of them, as far as the build gets.
PageRead readPage(files::FileSystem& fs, const std::string& groupDir, const DirListing& listing,
                  int maxButtons) {
    PageRead page;
    ItemDirCursor cursor(listing);
    std::vector<std::string> itemDirs;
    // A look-up of an entry that failed on the way: the build stops there, at its place.
    std::optional<Failure> cursorFailure;
    std::vector<std::future<ItemAhead>> ahead;
    files::ReadAhead reads(listing.slow ? maxButtons : 0);
    const auto saveOf = [&cursor](const std::string& name) -> const save::SaveInProgress* {
        const auto it = cursor.Saves().find(name);
        return it == cursor.Saves().end() ? nullptr : &it->second;
    };
    // The item files and glyphs of as many items as the page still has room for are read
    // ahead together; each step below then takes its item's result in order.
    const auto lookAhead = [&](std::size_t upTo) {
        while (ahead.size() < upTo && !cursorFailure) {
            if (ahead.size() == itemDirs.size()) {
                std::string name;
                const FsResult<bool> more = cursor.Next(name);
                if (!more) cursorFailure = FailureOf(more.status().error(), Asked::List, groupDir);
                if (!more || !*more) return;
                itemDirs.push_back(std::move(name));
            }
            const std::string& name = itemDirs[ahead.size()];
            const save::SaveInProgress* save = saveOf(name);
            ahead.push_back(reads.Submit(
                [&listing, name, save] { return ReadItemAhead(listing.dir, name, save); }));
        }
    };
    for (std::size_t k = 0; page.buttons.size() < static_cast<std::size_t>(maxButtons); ++k) {
        lookAhead(k + static_cast<std::size_t>(maxButtons) - page.buttons.size());
        if (k >= ahead.size()) {
            page.failure = cursorFailure;
            break;
        }
        ItemAhead a = ahead[k].get();
        const ItemByStep step{fs, groupDir + "/" + itemDirs[k], saveOf(itemDirs[k])};
        // An item file the worker could not read is tested and read here, as it would be; the
        // launcher's test takes a look-up that fails for no item file, but a listing of the
        // item directory that fails (for a name in another case) for no emptiness.
        if (!a.itemFile.read) {
            const FsResult<bool> has = step.HasItemFile();
            if (!has && has.status().error().op == files::FsOp::ReadDir) {
                page.failure =
                    FailureOf(has.status().error(), Asked::List, has.status().error().path);
                break;
            }
            if (!has || !*has) continue;
        }
        const FsResult<std::string> item =
            TakeOrRead(std::move(a.itemFile), [&step] { return step.ItemFile(); });
        if (!item) {
            page.failure = FailureOf(item.status().error(), Asked::Read, step.ItemFilePath());
            break;
        }
        FsResult<std::string> glyph =
            TakeOrRead(std::move(a.glyph), [&step] { return step.Glyph(); });
        if (!glyph) {
            page.failure = FailureOf(glyph.status().error(), Asked::Picture, step.GlyphPath());
            break;
        }
        page.buttons.push_back({recordOf(*item), std::move(*glyph)});
    }
    return page;
}

} // namespace

PageRead Menu::ReadPage(const std::string& groupDir, int maxButtons) const {
    FsResult<DirListing> listing = ListDirectory(fs_, groupDir);
    if (!listing) {
        // A group directory that is gone gives an empty page, as the original's search did.
        const int err = listing.err();
        if (err == ENOENT || err == ENOTDIR) return {};
        PageRead page;
        page.failure = FailureOf(listing.status().error(), Asked::List, groupDir);
        return page;
    }
    return readPage(fs_, groupDir, *listing, maxButtons);
}

StartRead Menu::ReadStart(int maxTabs, int maxButtons) const {
    StartRead start;
    // The root is listed once, for the title file and the groups.
    FsResult<DirListing> root = ListDirectory(fs_, root_);
    const std::string titlePath = TitleFile(root_);
    const auto readTitle = [&](FsResult<std::string> bytes) {
        if (bytes)
            start.title = Str255Of(*bytes);
        else
            start.titleFailure = FailureOf(bytes.status().error(), Asked::Read, titlePath);
    };
    if (root) {
        // Whether it exists, the root's listing says; it is then read in the listed directory.
        const FsResult<const files::DirEntry*> entry = PlainFileEntry(*root, FileNames().title);
        if (entry && *entry) {
            ReadAheadFile ahead;
            if (FsResult<std::string> bytes =
                    files::ReadFileHead(fs_, root->dir.fd(), (*entry)->name, sizeof(Str255)))
                ahead = {true, std::move(*bytes)};
            readTitle(TakeOrRead(std::move(ahead),
                                 [&] { return ReadRecord(fs_, titlePath, sizeof(Str255)); }));
        }
    } else if (const FsResult<bool> found = FileFound(fs_, titlePath); found && *found) {
        // A root that cannot be listed may still let its files be read.
        readTitle(ReadRecord(fs_, titlePath, sizeof(Str255)));
    }
    if (start.titleFailure) return start;
    if (!root) {
        start.tabsFailure = FailureOf(root.status().error(), Asked::List, root_);
        return start;
    }

    // Pass 1: the group directories, in the sorted list box's order, from the start-up's one
    // listing of the root; each entry's type comes from the listing.
    const FsResult<std::vector<std::string>> names = GroupDirs(*root);
    if (!names) {
        start.tabsFailure = FailureOf(names.status().error(), Asked::List, root_);
        return start;
    }

    // Each group directory is listed once, in that order, ahead on worker threads: the listing
    // answers both passes' test for the group file and pass 2's search for an *.ITM entry, and
    // the group files of the groups that get tabs are read ahead with it. Only as many groups
    // are looked at as the tabs still to make need.
    std::vector<std::future<GroupProbe>> probes;
    probes.reserve(names->size());
    files::ReadAhead ahead(root->slow ? maxTabs : 0);
    const files::Directory& rootDir = root->dir;
    const auto lookAhead = [&](std::size_t upTo) {
        while (probes.size() < std::min(upTo, names->size())) {
            const std::string& name = (*names)[probes.size()];
            probes.push_back(ahead.Submit(
                [&rootDir, name] { return ProbeGroup(rootDir, name, ProbeFor::Tab); }));
        }
    };

    // Pass 2: a tab for each that has its group file and holds an entry named *.ITM.
    std::optional<DirListing> firstGroup;
    for (std::size_t k = 0; k < names->size(); ++k) {
        if (start.tabs.size() >= static_cast<std::size_t>(maxTabs)) break;
        lookAhead(k + static_cast<std::size_t>(maxTabs) - start.tabs.size());
        GroupProbe probe = probes[k].get();
        const std::string dir = root_ + (*names)[k];
        if (probe.listError) {
            // Gone since the root was listed: as a group without its group file, no tab. Any
            // other failure stops the tabs here: the group is not silently dropped.
            if (probe.listError->err == ENOENT || probe.listError->err == ENOTDIR) continue;
            start.tabsFailure = FailureOf(*probe.listError, Asked::List, dir);
            break;
        }
        if (!probe.hasGroupFile || !probe.hasItemEntry) continue;
        const std::string groupFile = GroupFile(dir);
        const FsResult<std::string> caption = TakeOrRead(
            std::move(probe.groupFile), [&] { return ReadRecord(fs_, groupFile, sizeof(Str255)); });
        if (!caption) {
            start.tabsFailure = FailureOf(caption.status().error(), Asked::Read, groupFile);
            break;
        }
        start.tabs.push_back({dir, Str255Of(*caption)});
        if (start.tabs.size() == 1) {
            probe.listing.slow = root->slow;
            firstGroup = std::move(probe.listing);
        }
    }
    if (!start.tabs.empty() && !start.tabsFailure)
        start.firstPage = readPage(fs_, start.tabs.front().dir, *firstGroup, maxButtons);
    return start;
}

} // namespace orva::store
