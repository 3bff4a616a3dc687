// The check's survey: the whole menu read as the launcher reads it (menureader.cpp), every file
// once, ahead on worker threads where the store answers slowly, and handed over as plain values
// in the order the check takes them.
#include "store/menu.h"

#include "platform/base/errors.h"
#include "platform/files/dosfs.h"
#include "platform/files/plainfile.h"
#include "platform/files/readahead.h"
#include "store/menufiles.h"
#include "store/paths.h"
#include "store/storeops.h"

#include <algorithm>
#include <deque>
#include <future>
#include <optional>
#include <utility>

namespace orva::store {

using files::FsResult;

namespace {

// On a file server, reads wait on the server, not on the processor: this many at once, and
// this much read ahead of the step that takes it (and held in memory until then).
constexpr int kReadThreads = 32;
constexpr std::size_t kGroupsAhead = 32;
constexpr std::size_t kItemsAhead = 96;

std::string listErrorText(const files::FsError& error, const std::string& dir) {
    return FailureOf(error, Asked::List, dir).Text();
}

// The item's files as its step takes them: read ahead, else looked up and read by path, the
// item file before its glyph.
SurveyedItem surveyItem(files::FileSystem& fs, const std::string& groupDir, const std::string& name,
                        const save::SaveInProgress* save, ItemAhead a) {
    SurveyedItem item;
    item.name = name;
    const ItemByStep step{fs, groupDir + "/" + name, save};
    if (!a.itemFile.read) {
        const FsResult<bool> has = step.HasItemFile();
        if (!has) {
            item.listFailed = has.status().error().op == files::FsOp::ReadDir;
            item.itemError =
                FailureOf(has.status().error(), Asked::Read, step.ItemFilePath()).Text();
            return item;
        }
        if (!*has) return item;
        a.glyph.read = false; // read below, after its item file
    }
    item.hasItemFile = true;
    FsResult<std::string> bytes =
        TakeOrRead(std::move(a.itemFile), [&] { return step.ItemFile(); });
    if (!bytes) {
        item.itemError = FailureOf(bytes.status().error(), Asked::Read, step.ItemFilePath()).Text();
        return item;
    }
    item.itemFile = std::move(*bytes);
    FsResult<std::string> glyph = TakeOrRead(std::move(a.glyph), [&] { return step.Glyph(); });
    if (glyph) {
        item.glyph = SurveyedGlyph::Read;
        item.glyphBytes = std::move(*glyph);
    } else if (glyph.err() == ENOENT || glyph.err() == ENOTDIR ||
               (glyph.err() == EACCES && KnownAbsent(fs, step.GlyphPath()))) {
        item.glyph = SurveyedGlyph::Missing;
    } else {
        const Failure failure = FailureOf(glyph.status().error(), Asked::Picture, step.GlyphPath());
        item.glyph = failure.kind() == Failure::Kind::NotABitmap ? SurveyedGlyph::TooLarge
                                                                 : SurveyedGlyph::Unreadable;
        item.glyphError = failure.Text();
    }
    return item;
}

} // namespace

struct MenuSurvey::Reads {
    struct Group {
        std::string name; // the directory's name as listed
        std::future<GroupProbe> probe;
        std::optional<GroupProbe> read;
        std::deque<std::future<ItemAhead>> items; // asked for, not yet taken
        std::size_t asked = 0;                    // item directories asked for
    };

    files::FileSystem* fs = nullptr;
    std::string root;
    std::optional<DirListing> rootListing;
    std::string listError;
    SurveyedTitle title;
    std::vector<Group> groups;
    std::size_t probed = 0;    // groups whose listing was asked for
    std::size_t itemGroup = 0; // the group whose items are being asked for
    std::size_t inFlight = 0;  // item reads asked for and not yet taken
    // Last, so it goes first: no read outlives the directories it reads in.
    std::unique_ptr<files::ReadAhead> ahead;

    void readTitle();
    void readAheadFor(std::size_t current);
    void probeUpTo(std::size_t upTo);
    GroupProbe& listed(std::size_t k);
    void askItem(Group& g, const GroupProbe& read);
    const save::SaveInProgress* saveOf(const GroupProbe& read, const std::string& name) const {
        const auto it = read.items.saves.find(name);
        return it == read.items.saves.end() ? nullptr : &it->second;
    }
};

void MenuSurvey::Reads::readTitle() {
    const FsResult<const files::DirEntry*> entry = PlainFileEntry(*rootListing, FileNames().title);
    const std::string path = TitleFile(root);
    if (!entry) {
        title.present = true;
        title.error = FailureOf(entry.status().error(), Asked::Read, path).Text();
        return;
    }
    if (!*entry) return;
    title.present = true;
    ReadAheadFile ahead;
    if (FsResult<std::string> bytes =
            files::ReadFileHead(*fs, rootListing->dir.fd(), (*entry)->name, sizeof(Str255)))
        ahead = {true, std::move(*bytes)};
    FsResult<std::string> bytes =
        TakeOrRead(std::move(ahead), [&] { return ReadRecord(*fs, path, sizeof(Str255)); });
    if (bytes)
        title.bytes = std::move(*bytes);
    else
        title.error = FailureOf(bytes.status().error(), Asked::Read, path).Text();
}

void MenuSurvey::Reads::probeUpTo(std::size_t upTo) {
    const files::Directory& dir = rootListing->dir;
    for (; probed < std::min(upTo, groups.size()); ++probed) {
        const std::string& name = groups[probed].name;
        groups[probed].probe =
            ahead->Submit([&dir, name] { return ProbeGroup(dir, name, ProbeFor::Survey); });
    }
}

// The group's listing, waited for; the listings of the groups after it asked for first.
GroupProbe& MenuSurvey::Reads::listed(std::size_t k) {
    Group& g = groups[k];
    if (!g.read) {
        probeUpTo(k + kGroupsAhead);
        g.read = g.probe.get();
    }
    return *g.read;
}

void MenuSurvey::Reads::askItem(Group& g, const GroupProbe& read) {
    const files::Directory& dir = read.listing.dir;
    const std::string& name = read.items.names[g.asked++];
    const save::SaveInProgress* save = saveOf(read, name);
    g.items.push_back(ahead->Submit([&dir, name, save] { return ReadItemAhead(dir, name, save); }));
    ++inFlight;
}

// Asks for the listings of the groups ahead and for the reads of their items in the order they
// are taken, so that a few dozen reads are under way whenever a step waits for one.
void MenuSurvey::Reads::readAheadFor(std::size_t current) {
    probeUpTo(current + kGroupsAhead);
    while (itemGroup < groups.size() && inFlight < kItemsAhead) {
        Group& g = groups[itemGroup];
        const GroupProbe& read = listed(itemGroup);
        if (read.listError || g.asked == read.items.names.size()) {
            ++itemGroup;
            continue;
        }
        askItem(g, read);
    }
    // The reads asked for come in the order they are taken, so the group being taken is
    // listed and its next item asked for by now; this only makes sure.
    Group& g = groups[current];
    const GroupProbe& read = listed(current);
    if (g.items.empty() && !read.listError && g.asked < read.items.names.size()) askItem(g, read);
}

MenuSurvey::MenuSurvey(std::unique_ptr<Reads> reads) : reads_(std::move(reads)) {}
MenuSurvey::MenuSurvey(MenuSurvey&&) noexcept = default;
MenuSurvey::~MenuSurvey() = default;

MenuSurvey Menu::Survey() const {
    auto r = std::make_unique<MenuSurvey::Reads>();
    r->fs = &fs_;
    r->root = root_;
    FsResult<DirListing> listing = ListDirectory(fs_, root_);
    if (!listing) {
        r->listError = base::IoErrorText(files::DosCode(listing.status().error()));
        return MenuSurvey(std::move(r));
    }
    r->rootListing = std::move(*listing);
    r->ahead = std::make_unique<files::ReadAhead>(r->rootListing->slow ? kReadThreads : 0);
    r->readTitle();
    FsResult<std::vector<std::string>> names = GroupDirs(*r->rootListing);
    if (!names) {
        r->rootListing.reset();
        r->listError = base::IoErrorText(files::DosCode(names.status().error()));
        return MenuSurvey(std::move(r));
    }
    r->groups.resize(names->size());
    for (std::size_t k = 0; k < names->size(); ++k)
        r->groups[k].name = std::move((*names)[k]);
    return MenuSurvey(std::move(r));
}

bool MenuSurvey::Listed() const {
    return reads_->rootListing.has_value();
}

const std::string& MenuSurvey::ListError() const {
    return reads_->listError;
}

const SurveyedTitle& MenuSurvey::Title() const {
    return reads_->title;
}

std::size_t MenuSurvey::GroupCount() const {
    return reads_->groups.size();
}

void MenuSurvey::ForEachGroup(const std::function<void(const SurveyedGroup& group)>& onGroup,
                              const std::function<void(const SurveyedItem& item)>& onItem) {
    Reads& r = *reads_;
    for (std::size_t k = 0; k < r.groups.size(); ++k) {
        r.readAheadFor(k);
        Reads::Group& g = r.groups[k];
        GroupProbe& read = *g.read;
        SurveyedGroup group;
        group.name = g.name;
        group.dir = r.root + g.name;
        if (read.listError) {
            group.listError = listErrorText(*read.listError, group.dir);
        } else {
            group.hasGroupFile = read.hasGroupFile;
            group.hasItemEntry = read.hasItemEntry;
            group.itemDirs = read.items.names;
        }
        if (group.hasGroupFile) {
            const std::string path = GroupFile(group.dir);
            FsResult<std::string> bytes = TakeOrRead(
                std::move(read.groupFile), [&] { return ReadRecord(*r.fs, path, sizeof(Str255)); });
            if (bytes)
                group.groupFile = std::move(*bytes);
            else
                group.groupFileError = FailureOf(bytes.status().error(), Asked::Read, path).Text();
        }
        onGroup(group);
        for (const std::string& name : group.itemDirs) {
            r.readAheadFor(k);
            ItemAhead a = g.items.front().get();
            g.items.pop_front();
            --r.inFlight;
            onItem(surveyItem(*r.fs, group.dir, name, r.saveOf(read, name), std::move(a)));
        }
        g.read.reset(); // its directory is closed: its items are all read
    }
    r.ahead.reset();
}

} // namespace orva::store
