// The check's survey: the whole menu read as the launcher reads it (menureader.cpp), every file
// once, ahead on worker threads where the store answers slowly, and handed over as plain values
// in the order the check takes them.
#include "store/menu.h"

#include "platform/base/errors.h"
#include "platform/files/dosfs.h"
#include "platform/files/plainfile.h"
#include "platform/files/readahead.h"
#include "platform/files/timedfs.h"
#include "store/menufiles.h"
#include "store/paths.h"
#include "store/storeops.h"

#include <algorithm>
#include <deque>
#include <future>
#include <optional>
#include <string_view>
#include <utility>

namespace orva::store {

using files::FsResult;

namespace {

// On a file server, reads wait on the server, not on the processor: this many at once, and
// this much read ahead of the step that takes it (and held in memory until then).
constexpr int kReadThreads = 32;
constexpr std::size_t kGroupsAhead = 32;
constexpr std::size_t kItemsAhead = 96;
// A glyph is read ahead only up to this size, so that the items ahead hold at most
// kItemsAhead times as much (a button's picture takes a few kilobytes); a larger one is read by
// its step, when the check takes it, one at a time.
constexpr std::size_t kGlyphAheadBytes = std::size_t{64} * 1024;

// A Windows bitmap file begins so; the bitmap reader refuses anything else at once.
constexpr std::string_view kBitmapMagic = "BM";

SurveyedError errorOf(const files::FsError& error, Asked asked, const std::string& path) {
    if (error.err == files::kNoAnswer) return {path, true};
    return {FailureOf(error, asked, path).Text(), false};
}

// An item's reads ahead, and whether one of them was given up on for not answering.
struct ItemJob {
    ItemAhead ahead;
    bool unanswered = false;
};

// The glyph as its step reads it: where it does not begin as a bitmap file does, its first bytes
// are all a decoder would look at, and the rest (up to the reader's limit) is not read.
FsResult<std::string> glyphByStep(const ItemByStep& step) {
    FsResult<std::string> head = step.GlyphHead(kBitmapMagic.size());
    if (!head || !std::string_view(*head).starts_with(kBitmapMagic)) return head;
    return step.Glyph();
}

// The item's files as its step takes them: read ahead, else looked up and read by path, the
// item file before its glyph. shown: the group's items so far that the launcher counts among
// its ten (with an item file, or stopping the page); a glyph past the tenth is not read.
SurveyedItem surveyItem(files::FileSystem& fs, const std::string& groupDir, const std::string& name,
                        const save::SaveInProgress* save, ItemJob job, std::size_t& shown) {
    SurveyedItem item;
    item.name = name;
    ItemAhead& a = job.ahead;
    const ItemByStep step{fs, groupDir + "/" + name, save};
    if (!a.itemFile.read) {
        if (job.unanswered) {
            // Asked ahead and not answered: asked again, it would only wait again.
            item.itemError = {step.dir, true};
            return item;
        }
        const FsResult<bool> has = step.HasItemFile();
        if (!has) {
            item.listFailed =
                has.status().error().op == files::FsOp::ReadDir && has.err() != files::kNoAnswer;
            if (item.listFailed) ++shown;
            item.itemError = errorOf(has.status().error(), Asked::Read, step.ItemFilePath());
            return item;
        }
        if (!*has) return item;
        a.glyph.read = false; // read below, after its item file
    }
    item.hasItemFile = true;
    ++shown;
    FsResult<std::string> bytes =
        TakeOrRead(std::move(a.itemFile), [&] { return step.ItemFile(); });
    if (!bytes) {
        item.itemError = errorOf(bytes.status().error(), Asked::Read, step.ItemFilePath());
        return item;
    }
    item.itemFile = std::move(*bytes);
    if (shown > kShownItems) {
        item.glyph = SurveyedGlyph::PastShown;
        return item;
    }
    FsResult<std::string> glyph = TakeOrRead(std::move(a.glyph), [&]() -> FsResult<std::string> {
        if (job.unanswered)
            return files::FsError{files::FsOp::Open, step.GlyphPath(), files::kNoAnswer};
        return glyphByStep(step);
    });
    if (glyph) {
        item.glyph = SurveyedGlyph::Read;
        item.glyphBytes = std::move(*glyph);
    } else if (glyph.err() == ENOENT || glyph.err() == ENOTDIR ||
               (glyph.err() == EACCES && KnownAbsent(fs, step.GlyphPath()))) {
        item.glyph = SurveyedGlyph::Missing;
    } else if (glyph.err() == files::kNoAnswer) {
        item.glyph = SurveyedGlyph::Unreadable;
        item.glyphError = {step.GlyphPath(), true};
    } else {
        const Failure failure = FailureOf(glyph.status().error(), Asked::Picture, step.GlyphPath());
        item.glyph = failure.kind() == Failure::Kind::NotABitmap ? SurveyedGlyph::TooLarge
                                                                 : SurveyedGlyph::Unreadable;
        item.glyphError = {failure.Text(), false};
    }
    return item;
}

} // namespace

struct MenuSurvey::Reads {
    struct Group {
        std::string name; // the directory's name as listed
        std::future<GroupProbe> probe;
        std::optional<GroupProbe> read;
        std::deque<std::future<ItemJob>> items; // asked for, not yet taken
        std::size_t asked = 0;                  // item directories asked for
    };

    files::FileSystem* fs = nullptr;
    std::string root;
    std::optional<DirListing> rootListing;
    std::string listError;
    bool listNoAnswer = false;
    SurveyedTitle title;
    std::vector<SurveyedSave> saves;
    std::vector<Group> groups;
    std::size_t probed = 0;    // groups whose listing was asked for
    std::size_t itemGroup = 0; // the group whose items are being asked for
    std::size_t inFlight = 0;  // item reads asked for and not yet taken
    // Last, so it goes first: no read outlives the directories it reads in.
    std::unique_ptr<files::ReadAhead> ahead;

    void readTitle();
    void findSavesLeft();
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
        title.error = errorOf(entry.status().error(), Asked::Read, path);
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
        title.error = errorOf(bytes.status().error(), Asked::Read, path);
}

void MenuSurvey::Reads::findSavesLeft() {
    std::vector<std::string> intents;
    for (const files::DirEntry& e : rootListing->entries)
        if (save::IsIntent(e.name)) intents.push_back(e.name);
    std::sort(intents.begin(), intents.end());
    for (std::string& name : intents)
        if (std::optional<save::IntentLeft> left = save::LookAtIntentLeft(rootListing->dir, name);
            left && !left->mayRun)
            saves.push_back({std::move(name), std::move(left->group), std::move(left->item)});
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
    // Only the first ten may be shown: the glyphs of the later ones are left to their steps.
    const std::size_t glyphBytes = g.asked < kShownItems ? kGlyphAheadBytes : 0;
    const std::string& name = read.items.names[g.asked++];
    const save::SaveInProgress* save = saveOf(read, name);
    g.items.push_back(ahead->Submit([&dir, name, save, glyphBytes] {
        const std::size_t before = files::UnansweredOnThisThread();
        ItemJob job{ReadItemAhead(dir, name, save, glyphBytes)};
        job.unanswered = files::UnansweredOnThisThread() != before;
        return job;
    }));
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
        r->listNoAnswer = listing.err() == files::kNoAnswer;
        r->listError = base::IoErrorText(files::DosCode(listing.status().error()));
        return MenuSurvey(std::move(r));
    }
    r->rootListing = std::move(*listing);
    r->ahead = std::make_unique<files::ReadAhead>(r->rootListing->slow ? kReadThreads : 0);
    r->readTitle();
    r->findSavesLeft();
    FsResult<std::vector<std::string>> names = GroupDirs(*r->rootListing);
    if (!names) {
        r->rootListing.reset();
        r->listNoAnswer = names.err() == files::kNoAnswer;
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

bool MenuSurvey::ListNoAnswer() const {
    return reads_->listNoAnswer;
}

const SurveyedTitle& MenuSurvey::Title() const {
    return reads_->title;
}

const std::vector<SurveyedSave>& MenuSurvey::SavesLeft() const {
    return reads_->saves;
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
            group.listError = errorOf(*read.listError, Asked::List, group.dir);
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
                group.groupFileError = errorOf(bytes.status().error(), Asked::Read, path);
        }
        onGroup(group);
        std::size_t shown = 0;
        for (const std::string& name : group.itemDirs) {
            r.readAheadFor(k);
            ItemJob job = g.items.front().get();
            g.items.pop_front();
            --r.inFlight;
            onItem(surveyItem(*r.fs, group.dir, name, r.saveOf(read, name), std::move(job), shown));
        }
        g.read.reset(); // its directory is closed: its items are all read
    }
    r.ahead.reset();
}

} // namespace orva::store
