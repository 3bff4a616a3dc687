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
#include <memory>
#include <optional>
#include <utility>

namespace orva::store {

using files::FsResult;

namespace {

ItemRecord recordOf(const std::string& bytes) {
    return ParseItemRecord({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The page of a tab from its group's listing: its item directories that hold an item file, in
// the editor's order, the first maxButtons of them, as far as the build gets. The item files and
// glyphs of as many items as the page has room for are read ahead together when it is made (on
// worker threads, where slow: the listing waited on a file server); Take then takes each item's
// result in the build's order. Made in place, never moved: its reads refer to its members.
class PageReads {
public:
    PageReads(files::FileSystem& fs, std::string groupDir,
              std::shared_ptr<const DirListing> listing, int maxButtons, bool slow)
        : fs_(fs), groupDir_(std::move(groupDir)), listing_(std::move(listing)),
          maxButtons_(static_cast<std::size_t>(maxButtons)), cursor_(*listing_),
          reads_(slow ? maxButtons : 0) {
        lookAhead(maxButtons_);
    }
    PageReads(const PageReads&) = delete;
    PageReads& operator=(const PageReads&) = delete;

    PageRead Take();

private:
    const save::SaveInProgress* saveOf(const std::string& name) const {
        const auto it = cursor_.Saves().find(name);
        return it == cursor_.Saves().end() ? nullptr : &it->second;
    }
    // Reads ahead the items up to the upTo-th, as far as the listing's look-ups get.
    void lookAhead(std::size_t upTo);

    files::FileSystem& fs_;
    const std::string groupDir_;
    const std::shared_ptr<const DirListing> listing_;
    const std::size_t maxButtons_;
    ItemDirCursor cursor_;
    std::vector<std::string> itemDirs_;
    // A look-up of an entry that failed on the way: the build stops there, at its place.
    std::optional<Failure> cursorFailure_;
    std::vector<std::future<ItemAhead>> ahead_;
    files::ReadAhead reads_; // last: its end waits for the reads, which use the members above
};

void PageReads::lookAhead(std::size_t upTo) {
    while (ahead_.size() < upTo && !cursorFailure_) {
        if (ahead_.size() == itemDirs_.size()) {
            std::string name;
            const FsResult<bool> more = cursor_.Next(name);
            if (!more) cursorFailure_ = FailureOf(more.status().error(), Asked::List, groupDir_);
            if (!more || !*more) return;
            itemDirs_.push_back(std::move(name));
        }
        const std::string& name = itemDirs_[ahead_.size()];
        const save::SaveInProgress* save = saveOf(name);
        ahead_.push_back(reads_.Submit(
            [listing = listing_, name, save] { return ReadItemAhead(listing->dir, name, save); }));
    }
}

PageRead PageReads::Take() {
    PageRead page;
    for (std::size_t k = 0; page.buttons.size() < maxButtons_; ++k) {
        lookAhead(k + maxButtons_ - page.buttons.size());
        if (k >= ahead_.size()) {
            page.failure = cursorFailure_;
            break;
        }
        ItemAhead a = ahead_[k].get();
        const ItemByStep step{fs_, groupDir_ + "/" + itemDirs_[k], saveOf(itemDirs_[k])};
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

// A group directory's probe for a tab, read ahead: its listing with the launcher's test, handed
// over as soon as it is there, and then, for a group that gets a tab, its group file.
struct TabAhead {
    std::future<std::shared_ptr<const GroupProbe>> probe;
    std::future<ReadAheadFile> groupFile;
};

TabAhead probeAhead(files::ReadAhead& ahead, const files::Directory& root,
                    const std::string& name) {
    auto probed = std::make_shared<std::promise<std::shared_ptr<const GroupProbe>>>();
    auto caption = std::make_shared<std::promise<ReadAheadFile>>();
    TabAhead a{probed->get_future(), caption->get_future()};
    (void)ahead.Submit([&root, name, probed, caption] {
        const auto p = std::make_shared<const GroupProbe>(ProbeGroup(root, name, ProbeFor::Tab));
        probed->set_value(p);
        const bool getsTab = !p->listError && p->hasGroupFile && p->hasItemEntry;
        caption->set_value(getsTab ? ReadGroupFileAhead(*p) : ReadAheadFile{});
    });
    return a;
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
    const bool slow = listing->slow;
    return PageReads(fs_, groupDir, std::make_shared<const DirListing>(std::move(*listing)),
                     maxButtons, slow)
        .Take();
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
    if (!root) {
        // A root that cannot be listed may still let its files be read.
        if (const FsResult<bool> found = FileFound(fs_, titlePath); found && *found)
            readTitle(ReadRecord(fs_, titlePath, sizeof(Str255)));
        if (!start.titleFailure)
            start.tabsFailure = FailureOf(root.status().error(), Asked::List, root_);
        return start;
    }

    // Where the root waited on a file server, everything the steps below need from the one
    // listing is read ahead at once, side by side: the title, and each group directory's
    // listing with its group file; the first tab's page as soon as its group's listing is
    // there. The steps take the results in their order, so the values are those of reading
    // one file after the other.
    files::ReadAhead ahead(root->slow ? maxTabs + 1 : 0);
    const files::Directory& rootDir = root->dir;

    // Whether the title exists, the root's listing says; it is then read in the listed
    // directory.
    const FsResult<const files::DirEntry*> titleEntry = PlainFileEntry(*root, FileNames().title);
    std::future<ReadAheadFile> titleAhead;
    if (titleEntry && *titleEntry) {
        titleAhead = ahead.Submit([&rootDir, name = (*titleEntry)->name]() -> ReadAheadFile {
            FsResult<std::string> bytes =
                files::ReadFileHead(rootDir.fs(), rootDir.fd(), name, sizeof(Str255));
            if (!bytes) return {};
            return {true, std::move(*bytes)};
        });
    }

    // Pass 1: the group directories, in the sorted list box's order, from the start-up's one
    // listing of the root; each entry's type comes from the listing.
    FsResult<std::vector<std::string>> names = std::vector<std::string>();
    bool named = false;
    const auto nameGroups = [&] {
        if (!named) names = GroupDirs(*root);
        named = true;
    };

    // Each group directory is listed once, in that order: the listing answers both passes'
    // test for the group file and pass 2's search for an entry named *.ITM, and the group
    // files of the groups that get tabs are read after it. Only as many groups are looked at
    // as the tabs still to make need.
    std::vector<TabAhead> probes;
    const auto lookAhead = [&](std::size_t upTo) {
        if (!names) return;
        probes.reserve(names->size());
        while (probes.size() < std::min(upTo, names->size()))
            probes.push_back(probeAhead(ahead, rootDir, (*names)[probes.size()]));
    };
    // From a local disk, the steps' own order: nothing of the groups is read for a title that
    // cannot be.
    if (root->slow) {
        nameGroups();
        lookAhead(static_cast<std::size_t>(maxTabs));
    }

    if (titleEntry && *titleEntry)
        readTitle(TakeOrRead(titleAhead.get(),
                             [&] { return ReadRecord(fs_, titlePath, sizeof(Str255)); }));
    if (start.titleFailure) return start;
    nameGroups();
    if (!names) {
        start.tabsFailure = FailureOf(names.status().error(), Asked::List, root_);
        return start;
    }

    // Pass 2: a tab for each that has its group file and holds an entry named *.ITM.
    std::shared_ptr<const GroupProbe> firstGroup;
    std::optional<PageReads> firstPage;
    for (std::size_t k = 0; k < names->size(); ++k) {
        if (start.tabs.size() >= static_cast<std::size_t>(maxTabs)) break;
        lookAhead(k + static_cast<std::size_t>(maxTabs) - start.tabs.size());
        const std::shared_ptr<const GroupProbe> probe = probes[k].probe.get();
        const std::string dir = root_ + (*names)[k];
        if (probe->listError) {
            // Gone since the root was listed: as a group without its group file, no tab. Any
            // other failure stops the tabs here: the group is not silently dropped.
            if (probe->listError->err == ENOENT || probe->listError->err == ENOTDIR) continue;
            start.tabsFailure = FailureOf(*probe->listError, Asked::List, dir);
            break;
        }
        if (!probe->hasGroupFile || !probe->hasItemEntry) continue;
        if (start.tabs.empty()) {
            firstGroup = probe;
            if (root->slow)
                firstPage.emplace(fs_, dir,
                                  std::shared_ptr<const DirListing>(probe, &probe->listing),
                                  maxButtons, true);
        }
        const std::string groupFile = GroupFile(dir);
        const FsResult<std::string> caption = TakeOrRead(
            probes[k].groupFile.get(), [&] { return ReadRecord(fs_, groupFile, sizeof(Str255)); });
        if (!caption) {
            start.tabsFailure = FailureOf(caption.status().error(), Asked::Read, groupFile);
            break;
        }
        start.tabs.push_back({dir, Str255Of(*caption)});
    }
    if (start.tabs.empty() || start.tabsFailure) return start;
    if (!firstPage)
        firstPage.emplace(fs_, start.tabs.front().dir,
                          std::shared_ptr<const DirListing>(firstGroup, &firstGroup->listing),
                          maxButtons, false);
    start.firstPage = firstPage->Take();
    return start;
}

} // namespace orva::store
