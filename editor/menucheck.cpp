#include "editor/menucheck.h"

#include "platform/dosfs.h"
#include "platform/errors.h"
#include "platform/names.h"
#include "platform/qt/bitmaps.h"
#include "platform/readahead.h"
#include "platform/text1252.h"
#include "platform/winexec.h"
#include "store/paths.h"
#include "store/records.h"
#include "store/storeops.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <future>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace orvadex {

namespace dos = orva::dos;
namespace store = orva::store;
using orva::platform::AnsiToUtf8;
using orva::store::ItemRecord;
using orva::store::Str255;

namespace {

// The launcher's limits: ten tabs, ten buttons a page.
constexpr int kShownGroups = 10;
constexpr int kShownPrograms = 10;
// On a file server, reads wait on the server, not on the processor: this many at once, and
// this much read ahead of the step that takes it (and held in memory until then).
constexpr int kReadThreads = 32;
constexpr std::size_t kGroupsAhead = 32;
constexpr std::size_t kItemsAhead = 96;

constexpr const char* kCodeNames[] = {
    "no-title",         "no-shown-group",    "no-group-file",   "no-items",
    "past-ten-groups",  "past-ten-programs", "no-item-file",    "short-item-file",
    "no-command",       "program-not-found", "bad-working-dir", "no-glyph",
    "glyph-unreadable", "not-a-bitmap",      "undefined-byte",  "read-failed"};
static_assert(std::size(kCodeNames) == static_cast<std::size_t>(CheckCode::ReadFailed) + 1);

std::string_view idOf(std::string_view name) {
    return name.substr(0, name.find('.'));
}

std::string textOf(const Str255& s) {
    return AnsiToUtf8(s.text());
}

Str255 str255Of(const std::string& bytes) {
    return store::ParseStr255({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The first byte of a stored text that Windows-1252 leaves undefined.
std::optional<unsigned char> undefinedByte(std::string_view ansi) {
    for (const char c : ansi) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) return b;
    }
    return std::nullopt;
}

std::string hex(unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", value & 0xFFu);
    return buf;
}

// A group directory listed once (on a worker): what the launcher's tests ask of it, its item
// directories in the editor's order, and its group file read whole.
struct GroupRead {
    dos::Directory dir;
    int listError = 0; // errno of a directory that could not be opened
    bool hasGroupFile = false;
    bool hasItemEntry = false; // any entry named *.ITM, as the launcher's test counts it
    std::vector<std::string> itemDirs;
    bool descriptionRead = false; // else the step reads the group file itself
    std::string description;
};

GroupRead readGroup(int rootFd, const std::string& name) {
    GroupRead g;
    g.dir = dos::Directory::OpenAt(rootFd, name);
    if (!g.dir.isOpen()) {
        g.listError = g.dir.error();
        return g;
    }
    const std::vector<dos::DirEntry> entries = g.dir.List();
    const dos::DirEntry* groupFile = dos::FindEntry(entries, "ORVALIN.GRP");
    g.hasGroupFile = groupFile && dos::IsPlainFile(g.dir.fd(), *groupFile);
    for (const dos::DirEntry& e : entries) {
        const int attr = dos::SearchAttr(g.dir.fd(), e, "*.ITM", dos::faDirectory);
        if (attr < 0) continue;
        g.hasItemEntry = true;
        if (attr & dos::faDirectory) g.itemDirs.push_back(e.name);
    }
    // The editor's order: the name rule's order of the IDs (names that share an ID by their
    // whole names, so the order does not hang on the listing's).
    std::sort(g.itemDirs.begin(), g.itemDirs.end(), [](const std::string& a, const std::string& b) {
        const auto c = orva::platform::CompareStoreNames(idOf(a), idOf(b));
        return std::is_neq(c) ? std::is_lt(c) : a < b;
    });
    if (groupFile && g.hasGroupFile)
        g.descriptionRead = dos::ReadPlainFileHeadAt(g.dir.fd(), groupFile->name, sizeof(Str255),
                                                     g.description) == dos::FileRead::Read;
    return g;
}

// An item's two files read once (on a worker), the item file before its glyph, as the
// launcher's page build reads them.
struct ItemRead {
    dos::FileRead item = dos::FileRead::NotPlainFile;
    std::string itemBytes;
    dos::FileRead glyph = dos::FileRead::NotPlainFile;
    std::string glyphBytes;
};

ItemRead readItem(int groupFd, const std::string& name) {
    ItemRead r;
    const dos::Directory itemDir = dos::Directory::OpenAt(groupFd, name);
    if (!itemDir.isOpen()) return r;
    r.item = dos::ReadPlainFileHeadAt(itemDir.fd(), "ORVALIN.ITM", sizeof(ItemRecord), r.itemBytes);
    if (r.item != dos::FileRead::Read) return r;
    r.glyph = dos::ReadPlainFileAt(itemDir.fd(), "ORVALIN.BMP", orva::platform::kMaxBitmapBytes,
                                   r.glyphBytes);
    return r;
}

// The current directory when the check began, made current again after each item's working
// directory was (as the launcher's ChDir leaves it, the next item would be looked for there).
class HomeDirectory {
public:
    HomeDirectory() : fd_(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    ~HomeDirectory() {
        if (fd_ >= 0) ::close(fd_);
    }
    HomeDirectory(const HomeDirectory&) = delete;
    HomeDirectory& operator=(const HomeDirectory&) = delete;
    void goBack() const {
        if (fd_ >= 0) (void)::fchdir(fd_);
    }

private:
    int fd_;
};

class MenuCheck {
public:
    explicit MenuCheck(std::string root) : root_(std::move(root)) {}
    CheckReport run();

private:
    struct Group {
        std::string name; // the directory's name as listed
        std::future<GroupRead> probe;
        std::optional<GroupRead> read;
        std::deque<std::future<ItemRead>> items; // asked for, not yet taken
        std::size_t asked = 0;                   // item directories asked for
    };

    void checkTitle(const dos::Directory& dir, const std::vector<dos::DirEntry>& entries);
    void checkGroup(Group& g, std::size_t k);
    // withItemFile: the group's items so far that have their item file (the launcher's count).
    void checkItem(const std::string& group, const std::string& groupDir, const std::string& name,
                   ItemRead r, int& withItemFile);
    void checkProgram(const Finding& at, const ItemRecord& rec);
    void checkGlyph(const Finding& at, const std::string& path, ItemRead& r);
    void readAheadFor(std::size_t current);

    void add(Finding at, CheckCode code, std::string text) {
        at.code = code;
        at.text = std::move(text);
        findings_.push_back(std::move(at));
    }
    void checkText(const Finding& at, const char* field, std::string_view ansi) {
        if (const auto b = undefinedByte(ansi))
            add(at, CheckCode::UndefinedByte,
                std::string(field) + " holds byte " + hex(*b) + " hex, undefined in Windows-1252");
    }

    const std::string root_;
    CheckReport report_;
    std::vector<Finding> storeFindings_, findings_;
    int shownGroups_ = 0;
    HomeDirectory home_;

    dos::Directory rootDir_;
    std::vector<Group> groups_;
    std::size_t probed_ = 0;    // groups whose listing was asked for
    std::size_t itemGroup_ = 0; // the group whose items are being asked for
    std::size_t inFlight_ = 0;  // item reads asked for and not yet taken
    int rootFd_ = -1;
    // Last, so it goes first: no read outlives the directories it reads in.
    std::unique_ptr<orva::platform::ReadAhead> ahead_;
};

CheckReport MenuCheck::run() {
    const auto start = std::chrono::steady_clock::now();
    rootDir_ = dos::Directory::Open(root_);
    if (!rootDir_.isOpen()) {
        report_.listError =
            orva::platform::IoErrorText(dos::DosErrorFromErrno(rootDir_.error(), true));
        return std::move(report_);
    }
    const std::vector<dos::DirEntry> entries = rootDir_.List();
    report_.listed = true;
    const bool slow = orva::platform::WorthReadingAhead(std::chrono::steady_clock::now() - start);
    ahead_ = std::make_unique<orva::platform::ReadAhead>(slow ? kReadThreads : 0);
    rootFd_ = rootDir_.fd();

    checkTitle(rootDir_, entries);

    // The launcher's pass 1: the directories named *.GRP, in its sorted list's order.
    std::vector<std::string> names;
    for (const dos::DirEntry& e : entries) {
        const int attr = dos::SearchAttr(rootFd_, e, "*.GRP", dos::faDirectory);
        if (attr >= 0 && (attr & dos::faDirectory)) names.push_back(e.name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const auto c = orva::platform::CompareStoreNames(a, b);
        return std::is_neq(c) ? std::is_lt(c) : a < b;
    });
    groups_.resize(names.size());
    for (std::size_t k = 0; k < names.size(); ++k)
        groups_[k].name = std::move(names[k]);
    report_.groups = static_cast<int>(groups_.size());

    for (std::size_t k = 0; k < groups_.size(); ++k) {
        readAheadFor(k);
        checkGroup(groups_[k], k);
        groups_[k].read.reset(); // its directory is closed: its items are all read
    }
    ahead_.reset();

    if (shownGroups_ == 0)
        storeFindings_.push_back(
            {{}, {}, {}, CheckCode::NoShownGroup, "no group that the launcher shows"});
    // The store's own findings stand first.
    std::vector<Finding>& all = report_.findings;
    all = std::move(storeFindings_);
    all.insert(all.end(), std::make_move_iterator(findings_.begin()),
               std::make_move_iterator(findings_.end()));
    return std::move(report_);
}

// Asks for the listings of the groups ahead and for the reads of their items in the order they
// are checked, so that a few dozen reads are under way whenever a step waits for one.
void MenuCheck::readAheadFor(std::size_t current) {
    auto probeUpTo = [this](std::size_t upTo) {
        for (; probed_ < std::min(upTo, groups_.size()); ++probed_) {
            const std::string& name = groups_[probed_].name;
            const int rootFd = rootFd_;
            groups_[probed_].probe =
                ahead_->Submit([rootFd, name] { return readGroup(rootFd, name); });
        }
    };
    auto listed = [&](Group& g, std::size_t k) -> GroupRead& {
        if (!g.read) {
            probeUpTo(k + kGroupsAhead);
            g.read = g.probe.get();
        }
        return *g.read;
    };
    probeUpTo(current + kGroupsAhead);
    while (itemGroup_ < groups_.size() && inFlight_ < kItemsAhead) {
        Group& g = groups_[itemGroup_];
        const GroupRead& read = listed(g, itemGroup_);
        const int groupFd = read.dir.fd();
        if (groupFd < 0 || g.asked == read.itemDirs.size()) {
            ++itemGroup_;
            continue;
        }
        const std::string& name = read.itemDirs[g.asked++];
        g.items.push_back(ahead_->Submit([groupFd, name] { return readItem(groupFd, name); }));
        ++inFlight_;
    }
    // The reads asked for come in the order they are taken, so the group being checked is
    // listed and its next item asked for by now; this only makes sure.
    Group& g = groups_[current];
    const GroupRead& read = listed(g, current);
    if (g.items.empty() && g.asked < read.itemDirs.size() && read.dir.fd() >= 0) {
        const int groupFd = read.dir.fd();
        const std::string& name = read.itemDirs[g.asked++];
        g.items.push_back(ahead_->Submit([groupFd, name] { return readItem(groupFd, name); }));
        ++inFlight_;
    }
}

void MenuCheck::checkTitle(const dos::Directory& dir, const std::vector<dos::DirEntry>& entries) {
    const dos::DirEntry* title = dos::FindEntry(entries, "ORVALIN.CFG");
    if (!title || !dos::IsPlainFile(dir.fd(), *title)) {
        storeFindings_.push_back({{}, {}, {}, CheckCode::NoTitle, "no title file (ORVALIN.CFG)"});
        return;
    }
    std::string bytes;
    Str255 text;
    if (dos::ReadPlainFileHeadAt(dir.fd(), title->name, sizeof(Str255), bytes) ==
        dos::FileRead::Read) {
        text = str255Of(bytes);
    } else {
        try {
            text = store::ReadStr255File(store::TitleFile(root_));
        } catch (const orva::platform::Error& e) {
            storeFindings_.push_back({{}, {}, {}, CheckCode::ReadFailed, e.what()});
            return;
        }
    }
    if (const auto b = undefinedByte(text.text()))
        storeFindings_.push_back(
            {{},
             {},
             {},
             CheckCode::UndefinedByte,
             "title holds byte " + hex(*b) + " hex, undefined in Windows-1252"});
}

void MenuCheck::checkGroup(Group& g, std::size_t k) {
    GroupRead& read = *g.read;
    const std::string dir = root_ + g.name;
    Finding at{std::string(idOf(g.name)), {}, {}, CheckCode::ReadFailed, {}};
    if (read.listError != 0) {
        add(at, CheckCode::ReadFailed,
            "cannot list " + dir + ": " +
                orva::platform::IoErrorText(dos::DosErrorFromErrno(read.listError, true)));
        return;
    }
    bool descriptionRead = false;
    if (read.hasGroupFile) {
        try {
            const Str255 description = read.descriptionRead
                                           ? str255Of(read.description)
                                           : store::ReadStr255File(store::GroupFile(dir));
            at.description = textOf(description);
            descriptionRead = true;
            checkText(at, "group description", description.text());
        } catch (const orva::platform::Error& e) {
            add(at, CheckCode::ReadFailed, e.what());
        }
    } else {
        add(at, CheckCode::NoGroupFile, "no group file (ORVALIN.GRP): not shown");
    }
    if (!read.hasItemEntry) add(at, CheckCode::NoItems, "no *.ITM entry: not shown");
    if (read.hasGroupFile && read.hasItemEntry && descriptionRead) {
        if (shownGroups_ >= kShownGroups)
            add(at, CheckCode::PastTenGroups, "after the tenth shown group: not shown");
        else
            ++shownGroups_;
    }

    int withItemFile = 0;
    for (const std::string& name : read.itemDirs) {
        readAheadFor(k);
        ++report_.programs;
        ItemRead r = g.items.front().get();
        g.items.pop_front();
        --inFlight_;
        checkItem(at.group, dir, name, std::move(r), withItemFile);
    }
}

void MenuCheck::checkItem(const std::string& group, const std::string& groupDir,
                          const std::string& name, ItemRead r, int& withItemFile) {
    Finding at{group, std::string(idOf(name)), {}, CheckCode::ReadFailed, {}};
    const std::string itemDir = groupDir + "/" + name;
    const std::string itemFile = store::ItemFile(itemDir);
    // What the read ahead could not simply read, the store's operations read (a name in
    // another case, a failing share), giving their own error.
    if (r.item != dos::FileRead::Read) {
        try {
            if (!store::FileFound(itemFile)) {
                add(at, CheckCode::NoItemFile, "no item file (ORVALIN.ITM): not shown");
                return;
            }
        } catch (const orva::platform::Error& e) {
            add(at, CheckCode::ReadFailed, e.what());
            return;
        }
    }
    const bool pastTen = ++withItemFile > kShownPrograms;
    auto addPastTen = [&] {
        if (pastTen)
            add(at, CheckCode::PastTenPrograms, "after the tenth program of its group: not shown");
    };
    std::array<std::uint8_t, sizeof(ItemRecord)> bytes{};
    std::size_t got = 0;
    if (r.item == dos::FileRead::Read) {
        got = std::min(r.itemBytes.size(), bytes.size());
        std::copy_n(r.itemBytes.begin(), got, bytes.begin());
    } else {
        try {
            got = store::RecordRead(itemFile, bytes.data(), bytes.size());
        } catch (const orva::platform::Error& e) {
            addPastTen();
            add(at, CheckCode::ReadFailed, e.what());
            return;
        }
        r.glyph = dos::FileRead::NotPlainFile; // read below, after its item file
    }
    const ItemRecord rec = store::ParseItemRecord({bytes.data(), got});
    at.description = textOf(rec.Description);
    addPastTen();
    if (got < sizeof(ItemRecord))
        add(at, CheckCode::ShortItemFile,
            "item file shorter than its record: " + std::to_string(got) + " of " +
                std::to_string(sizeof(ItemRecord)) + " bytes");
    checkGlyph(at, store::ItemGlyph(itemDir), r);
    checkProgram(at, rec);
    checkText(at, "description", rec.Description.text());
    checkText(at, "command line", rec.CommandLine.text());
    checkText(at, "working directory", rec.WorkingDir.text());
    checkText(at, "icon file", rec.IconFile.text());
}

void MenuCheck::checkGlyph(const Finding& at, const std::string& path, ItemRead& r) {
    try {
        if (r.glyph == dos::FileRead::Read) {
            (void)orva::platform::LoadBitmapBytes(QByteArray::fromStdString(r.glyphBytes));
            return;
        }
        if (!store::FileFound(path)) {
            add(at, CheckCode::NoGlyph, "no picture file (ORVALIN.BMP)");
            return;
        }
        (void)orva::platform::LoadBitmap(path);
    } catch (const orva::platform::InvalidImageError& e) {
        add(at, CheckCode::NotABitmap, std::string("picture is not a bitmap: ") + e.what());
    } catch (const orva::platform::Error& e) {
        add(at, CheckCode::GlyphUnreadable, std::string("picture cannot be read: ") + e.what());
    }
}

void MenuCheck::checkProgram(const Finding& at, const ItemRecord& rec) {
    // As the start hands it over: a zero byte in the stored line ends it.
    const std::string_view stored = rec.CommandLine.text();
    const std::string commandLine = AnsiToUtf8(stored.substr(0, stored.find('\0')));
    const std::vector<std::string> words = orva::platform::SplitCommandLine(commandLine);
    if (rec.WorkingDir.length != 0) {
        const std::string workingDir = textOf(rec.WorkingDir);
        try {
            dos::ChDir(workingDir);
        } catch (const orva::platform::InOutError& e) {
            // The launcher stops there, with its error box: the program is not looked for.
            add(at, CheckCode::BadWorkingDir,
                e.code() == 3 ? "working directory missing or not a directory: " + workingDir
                              : "working directory not usable: " + workingDir + ": " + e.what());
            return;
        }
    }
    const std::string program =
        words.empty() ? std::string() : orva::platform::FindCommandLineProgram(commandLine);
    if (rec.WorkingDir.length != 0) home_.goBack();
    if (words.empty())
        add(at, CheckCode::NoCommand, "empty command line: starts nothing");
    else if (program.empty())
        add(at, CheckCode::ProgramNotFound, "program not found: " + words.front());
}

// Text for a terminal: control characters, the C1 controls that undefined bytes read as, and
// bytes that are not UTF-8 are written as \xNN.
std::string printable(std::string_view utf8) {
    std::string out;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::size_t at = pos;
        const std::optional<char32_t> cp = orva::platform::NextCodePoint(utf8, pos);
        if (!cp) {
            out += "\\x" + hex(static_cast<unsigned char>(utf8[pos++]));
            continue;
        }
        if (*cp < 0x20 || (*cp >= 0x7F && *cp < 0xA0))
            out += "\\x" + hex(static_cast<unsigned>(*cp));
        else
            out.append(utf8.substr(at, pos - at));
    }
    return out;
}

std::string tsvField(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

const char* MenuCheckCode(CheckCode code) {
    return kCodeNames[static_cast<std::size_t>(code)];
}

CheckReport CheckMenu(const std::string& root) {
    return MenuCheck(root).run();
}

std::string CheckLines(const CheckReport& report) {
    std::string out;
    for (const Finding& f : report.findings) {
        if (f.group.empty() && f.item.empty()) {
            out += "(store)";
        } else {
            out += printable(f.group);
            if (!f.item.empty()) out.append("/").append(printable(f.item));
        }
        if (!f.description.empty()) out.append(" \"").append(printable(f.description)).append("\"");
        out.append(": ").append(printable(f.text)).append(" [").append(MenuCheckCode(f.code));
        out += "]\n";
    }
    out += std::to_string(report.groups) + " groups, " + std::to_string(report.programs) +
           " programs checked: " + std::to_string(report.findings.size()) + " findings.\n";
    return out;
}

std::string CheckTsv(const CheckReport& report) {
    std::string out = "group\titem\tcode\ttext\n";
    for (const Finding& f : report.findings)
        out += tsvField(f.group) + '\t' + tsvField(f.item) + '\t' + MenuCheckCode(f.code) + '\t' +
               tsvField(f.text) + '\n';
    return out;
}

int RunMenuCheck(const std::string& root, bool tsv) {
    const CheckReport report = CheckMenu(root);
    if (!report.listed) {
        std::fprintf(stderr, "orvadex: cannot list the store %s: %s\n", root.c_str(),
                     report.listError.c_str());
        return 3;
    }
    const std::string out = tsv ? CheckTsv(report) : CheckLines(report);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return report.findings.empty() ? 0 : 1;
}

} // namespace orvadex
