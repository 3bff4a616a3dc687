#include "store/menusurvey.h"

#include "platform/base/errors.h"
#include "platform/files/dosfs.h"
#include "platform/files/readahead.h"
#include "store/menufiles.h"
#include "store/paths.h"
#include "store/records.h"
#include "store/storeops.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orva::store {

namespace {

// On a file server, reads wait on the server, not on the processor: this many at once, and
// this much read ahead of the step that takes it (and held in memory until then).
constexpr int kReadThreads = 32;
constexpr std::size_t kGroupsAhead = 32;
constexpr std::size_t kItemsAhead = 96;

std::string listErrorText(int err) {
    return base::IoErrorText(files::DosErrorFromErrno(err, true));
}

// The first size bytes of a record file read by its path, as the store's reads take them: what
// a read ahead could not simply read (a name in another case, a failing share).
std::string readHead(const std::string& path, std::size_t size) {
    std::string bytes(size, '\0');
    bytes.resize(RecordRead(path, bytes.data(), bytes.size()));
    return bytes;
}

// The item's files as its step takes them: read ahead, else looked up and read by path, the
// item file before its glyph.
SurveyedItem surveyItem(const std::string& groupDir, const std::string& name, ItemAhead a) {
    SurveyedItem item;
    item.name = name;
    const std::string itemDir = groupDir + "/" + name;
    if (a.itemRead) {
        item.hasItemFile = true;
        item.itemFile = std::move(a.itemFile);
    } else {
        const std::string path = ItemFile(itemDir);
        try {
            if (!FileFound(path)) return item;
            item.hasItemFile = true;
            item.itemFile = readHead(path, sizeof(ItemRecord));
        } catch (const base::Error& e) {
            item.itemError = e.what();
            return item;
        }
        a.glyphRead = false; // read below, after its item file
    }
    if (a.glyphRead) {
        item.glyph = SurveyedGlyph::Read;
        item.glyphBytes = std::move(a.glyph);
        return item;
    }
    const std::string path = ItemGlyph(itemDir);
    try {
        if (!FileFound(path)) {
            item.glyph = SurveyedGlyph::Missing;
            return item;
        }
        item.glyphBytes = files::ReadBitmapFile(path);
        item.glyph = SurveyedGlyph::Read;
    } catch (const base::InvalidImageError& e) {
        item.glyph = SurveyedGlyph::TooLarge;
        item.glyphError = e.what();
    } catch (const base::Error& e) {
        item.glyph = SurveyedGlyph::Unreadable;
        item.glyphError = e.what();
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

    std::string root;
    DirListing rootListing;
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
};

void MenuSurvey::Reads::readTitle() {
    const files::DirEntry* entry = PlainFileEntry(rootListing, TitleName());
    if (!entry) return;
    title.present = true;
    if (ReadHeadAt(rootListing, *entry, sizeof(Str255), title.bytes)) return;
    try {
        title.bytes = readHead(TitleFile(root), sizeof(Str255));
    } catch (const base::Error& e) {
        title.bytes.clear();
        title.error = e.what();
    }
}

void MenuSurvey::Reads::probeUpTo(std::size_t upTo) {
    const int rootFd = rootListing.dir.fd();
    for (; probed < std::min(upTo, groups.size()); ++probed) {
        const std::string& name = groups[probed].name;
        groups[probed].probe =
            ahead->Submit([rootFd, name] { return ProbeGroup(rootFd, name, ProbeFor::Survey); });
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
    const int groupFd = read.listing.dir.fd();
    const std::string& name = read.itemDirs[g.asked++];
    g.items.push_back(ahead->Submit([groupFd, name] { return ReadItemAhead(groupFd, name); }));
    ++inFlight;
}

// Asks for the listings of the groups ahead and for the reads of their items in the order they
// are taken, so that a few dozen reads are under way whenever a step waits for one.
void MenuSurvey::Reads::readAheadFor(std::size_t current) {
    probeUpTo(current + kGroupsAhead);
    while (itemGroup < groups.size() && inFlight < kItemsAhead) {
        Group& g = groups[itemGroup];
        const GroupProbe& read = listed(itemGroup);
        if (!read.listing.dir.isOpen() || g.asked == read.itemDirs.size()) {
            ++itemGroup;
            continue;
        }
        askItem(g, read);
    }
    // The reads asked for come in the order they are taken, so the group being taken is
    // listed and its next item asked for by now; this only makes sure.
    Group& g = groups[current];
    const GroupProbe& read = listed(current);
    if (g.items.empty() && g.asked < read.itemDirs.size() && read.listing.dir.isOpen())
        askItem(g, read);
}

MenuSurvey::MenuSurvey(std::string root) : reads_(std::make_unique<Reads>()) {
    Reads& r = *reads_;
    r.root = std::move(root);
    ListDirectory(r.rootListing, r.root);
    if (!r.rootListing.dir.isOpen()) {
        r.listError = listErrorText(r.rootListing.dir.error());
        return;
    }
    r.ahead = std::make_unique<files::ReadAhead>(r.rootListing.slow ? kReadThreads : 0);
    r.readTitle();
    std::vector<std::string> names = GroupDirs(r.rootListing);
    r.groups.resize(names.size());
    for (std::size_t k = 0; k < names.size(); ++k)
        r.groups[k].name = std::move(names[k]);
}

MenuSurvey::~MenuSurvey() = default;

bool MenuSurvey::Listed() const {
    return reads_->rootListing.dir.isOpen();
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
        if (!read.listing.dir.isOpen()) {
            group.listError = listErrorText(read.listing.dir.error());
        } else {
            group.hasGroupFile = read.hasGroupFile;
            group.hasItemEntry = read.hasItemEntry;
            group.itemDirs = read.itemDirs;
        }
        if (group.hasGroupFile) {
            if (read.groupFileRead) {
                group.groupFile = std::move(read.groupFile);
            } else {
                try {
                    group.groupFile = readHead(GroupFile(group.dir), sizeof(Str255));
                } catch (const base::Error& e) {
                    group.groupFileError = e.what();
                }
            }
        }
        onGroup(group);
        for (const std::string& name : group.itemDirs) {
            r.readAheadFor(k);
            ItemAhead a = g.items.front().get();
            g.items.pop_front();
            --r.inFlight;
            onItem(surveyItem(group.dir, name, std::move(a)));
        }
        g.read.reset(); // its directory is closed: its items are all read
    }
    r.ahead.reset();
}

const StoreFileNames& FileNames() {
    static const StoreFileNames names{TitleName(), GroupFileName(), ItemMask(), ItemFileName(),
                                      GlyphName()};
    return names;
}

int WorkingDirError(const std::string& dir) {
    // As ChDir: no drives; the directory found without regard to case; then it must be one,
    // and one that may be entered.
    if (files::NamesDrive(dir)) return 15;
    files::FileSystem& fs = files::ProcessFileSystem();
    const std::string path = files::ResolvePath(fs, dir);
    const files::FsResult<struct ::stat> st = fs.Stat(files::kCwd, path, true);
    if (!st) return files::DosErrorFromErrno(st.err(), true);
    if (!S_ISDIR(st->st_mode)) return files::DosErrorFromErrno(ENOTDIR, true);
    if (const files::FsStatus enter = fs.Access(path, X_OK); !enter)
        return files::DosErrorFromErrno(enter.err(), true);
    return 0;
}

} // namespace orva::store
