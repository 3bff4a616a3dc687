#include "store/save/journal.h"

#include "platform/base/names.h"
#include "platform/files/directory.h"
#include "platform/files/plainfile.h"
#include "store/save/staged.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace orva::store::save {

using files::Directory, files::FsError, files::FsOp, files::FsResult, files::FsStatus;
using files::kCwd;

namespace {

constexpr std::string_view kIntentPrefix = ".ORVADEX-SAVE.";
constexpr std::string_view kMarkerPrefix = ".ORVADEX-";
constexpr std::string_view kIntentHeader = "ORVADEX SAVE 2\n";
constexpr std::size_t kMaxIntentBytes = 1024;

// The marker's word for each state after the commit.
constexpr std::string_view kShowsNew = "NEW", kShowsOld = "OLD", kShowsBare = "BARE";

std::string_view wordOf(SaveInProgress::Shows shows) {
    switch (shows) {
    case SaveInProgress::Shows::New:
        return kShowsNew;
    case SaveInProgress::Shows::Old:
        return kShowsOld;
    case SaveInProgress::Shows::OldWithoutGlyph:
        return kShowsBare;
    }
    return kShowsNew;
}

// A directory's name inside one of ours: '.', '~', '%', '/' and control characters as ~XX, so
// that the dots between the parts are the only ones. Not %XX: a client that names files by URL
// (smbnetfs, through libsmbclient) would write %2E as '.'.
constexpr char kEscape = '~';
std::string escaped(std::string_view name) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '.' || b == kEscape || b == '%' || b == '/' || b < 0x20 || b == 0x7F) {
            out += kEscape;
            out += hex[b >> 4];
            out += hex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != kEscape) {
            if (text[i] == '.' || text[i] == '/' || text[i] == '%') return std::nullopt;
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int value = 0;
        for (int k = 1; k <= 2; ++k) {
            const char h = text[i + static_cast<std::size_t>(k)];
            value *= 16;
            if (h >= '0' && h <= '9')
                value += h - '0';
            else if (h >= 'A' && h <= 'F')
                value += h - 'A' + 10;
            else
                return std::nullopt;
        }
        out += static_cast<char>(value);
        i += 2;
    }
    // A name of ours leads nowhere but to a directory of the store.
    if (out.empty() || out == "." || out == ".." || out.find('/') != std::string::npos ||
        out.find('\0') != std::string::npos)
        return std::nullopt;
    return out;
}

// The group and the item directories an intent's name names.
std::optional<std::pair<std::string, std::string>> intentItem(std::string_view name) {
    if (!IsIntent(name)) return std::nullopt;
    const std::string_view rest = name.substr(kIntentPrefix.size());
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::optional<std::string> group = unescaped(rest.substr(0, dot));
    std::optional<std::string> item = unescaped(rest.substr(dot + 1));
    if (!group || !item) return std::nullopt;
    return std::pair{std::move(*group), std::move(*item)};
}

std::string intentName(const std::string& group, const std::string& item) {
    return std::string(kIntentPrefix) + escaped(group) + "." + escaped(item);
}

std::string markerName(SaveInProgress::Shows shows, const std::string& token,
                       const std::string& item) {
    return std::string(kMarkerPrefix) + std::string(wordOf(shows)) + "." + token + "." +
           escaped(item);
}

// The save's files aside in its item directory.
struct Aside {
    std::string glyph, itemFile, kept;
};
Aside asideOf(const std::string& token, const ItemNames& names) {
    return {"." + names.glyph + "." + token + ".tmp", "." + names.itemFile + "." + token + ".tmp",
            "." + names.glyph + "." + token + "-old.tmp"};
}

std::string newToken() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    return std::to_string(rng() % 1000000000ULL);
}

bool digitsOnly(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What an intent holds: who saves, since when, and the token of its files.
struct IntentInfo {
    Saver saver;
    std::int64_t taken = 0;
    std::string token;
};

std::string intentText(const IntentInfo& info) {
    std::string text(kIntentHeader);
    text += info.saver.host + ' ' + std::to_string(info.saver.pid) + ' ' +
            std::to_string(info.saver.started) + ' ' + std::to_string(info.taken) + ' ' +
            info.token + '\n';
    return text;
}

std::optional<IntentInfo> parseIntent(const std::string& text) {
    if (!text.starts_with(kIntentHeader)) return std::nullopt;
    std::istringstream in(text.substr(kIntentHeader.size()));
    IntentInfo info;
    std::string more;
    if (!(in >> info.saver.host >> info.saver.pid >> info.saver.started >> info.taken >>
          info.token) ||
        (in >> more) || !digitsOnly(info.token))
        return std::nullopt;
    return info;
}

bool tooOld(std::int64_t taken) {
    const std::int64_t age = NowSeconds() - taken;
    // A time far ahead of this host's clock cannot be judged either: it would hold for ever.
    return age > kStaleAge.count() || age < -kStaleAge.count();
}

// The start of a process on this host, from the kernel's table (field 22 of its stat line);
// nullopt where there is no such process.
std::optional<unsigned long long> processStart(files::FileSystem& fs, long pid) {
    const FsResult<std::string> line =
        files::ReadFileHead(fs, kCwd, "/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!line) return std::nullopt;
    // The command's name, in parentheses, may hold blanks and parentheses itself.
    const auto close = line->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line->substr(close + 1));
    std::string field;
    for (int i = 3; i < 22; ++i)
        if (!(fields >> field)) return std::nullopt;
    unsigned long long started = 0;
    if (!(fields >> started)) return std::nullopt;
    return started;
}

std::string hostName() {
    char buf[HOST_NAME_MAX + 1] = {};
    if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "host";
    std::string host(buf);
    // Only what a file name and a blank-separated line can hold as it is.
    for (char& c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '-';
    return host;
}

bool gone(const FsStatus& s) {
    return s.ok() || s.err() == ENOENT;
}

bool removeIfThere(const Directory& dir, const std::string& name) {
    return gone(files::UnlinkWhileShared(dir.fs(), dir.fd(), name));
}

// A name of the directory as it stands (found without regard to case), else as the store
// spells it.
std::string nameIn(const Directory& dir, const std::string& name, struct stat* st = nullptr,
                   bool* found = nullptr) {
    const FsResult<std::string> in = files::FindName(dir, name, st);
    if (found) *found = in && !in->empty();
    return in && !in->empty() ? *in : name;
}

// The old glyph back from where it was kept, unless it never left its place. replaced: the
// glyph may have been replaced by the new one (after the commit); before it, the kept file may
// be a copy torn by a crash, and only a glyph moved aside is put back.
bool putBack(const Directory& item, const std::string& glyph, const std::string& kept,
             bool replaced) {
    files::FileSystem& fs = item.fs();
    const FsResult<struct stat> k = fs.Stat(item.fd(), kept, false);
    if (!k) return k.err() == ENOENT;
    const FsResult<struct stat> g = fs.Stat(item.fd(), glyph, false);
    if (!g && g.err() != ENOENT) return false;
    if (g && (!replaced || (g->st_dev == k->st_dev && g->st_ino == k->st_ino)))
        return removeIfThere(item, kept);
    if (!files::RenameWhileShared(fs, item.fd(), kept, glyph, glyph)) return false;
    return files::SyncDirectory(fs, item.fd()).ok();
}

// The hidden files of a save whose token is unknown (its intent torn): the item is locked, so
// every file aside in it is that save's.
std::vector<std::string> asideFiles(const Directory& item, const ItemNames& names) {
    std::vector<std::string> found;
    FsResult<Directory> list = Directory::OpenAt(item, ".");
    if (!list) return found;
    files::DirEntry e;
    while (true) {
        const FsResult<bool> more = list->Next(e);
        if (!more || !*more) break;
        for (const std::string* name : {&names.glyph, &names.itemFile})
            if (e.name.starts_with("." + *name + ".") && e.name.ends_with(".tmp"))
                found.push_back(e.name);
    }
    return found;
}

// The marker of the item's save in the group directory, by its token ("" for any).
std::optional<std::pair<std::string, SaveInProgress>>
markerOf(const Directory& group, const std::string& item, const std::string& token) {
    FsResult<Directory> list = Directory::OpenAt(group, ".");
    if (!list) return std::nullopt;
    files::DirEntry e;
    while (true) {
        const FsResult<bool> more = list->Next(e);
        if (!more || !*more) return std::nullopt;
        const std::optional<SaveInProgress> m = ParseMarker(e.name);
        if (m && m->item == item && (token.empty() || m->token == token))
            return std::pair{e.name, *m};
    }
}

// Finishes or undoes the save of the item item of the group group, known by token ("" when its
// intent is torn), from what its marker says; then the marker and, last, the intent go, so
// nothing they name outlives them. False where a step failed: all then stays for another try.
bool settle(const Directory& root, const std::string& group, const std::string& item,
            const std::string& token, const ItemNames& names) {
    const std::string intent = intentName(group, item);
    FsResult<Directory> g = Directory::OpenAt(root, group);
    if (!g) {
        // The group went, and the save's files with it.
        if (g.err() == ENOENT || g.err() == ENOTDIR) return removeIfThere(root, intent);
        return false;
    }
    const auto marker = markerOf(*g, item, token);
    FsResult<Directory> i = Directory::OpenAt(*g, item);
    if (!i && i.err() != ENOENT && i.err() != ENOTDIR) return false;
    if (i) {
        const std::string glyph = nameIn(*i, names.glyph);
        const std::string itemFile = nameIn(*i, names.itemFile);
        std::vector<std::string> temps;
        std::string kept;
        if (token.empty()) {
            temps = asideFiles(*i, names);
        } else {
            const Aside a = asideOf(token, names);
            temps = {a.glyph, a.itemFile};
            kept = a.kept;
        }
        bool ok = true;
        if (!marker) {
            // Not committed: nothing was renamed into place yet.
            if (!kept.empty()) ok = putBack(*i, glyph, kept, false);
            for (const std::string& t : temps)
                ok = ok && removeIfThere(*i, t);
        } else if (marker->second.shows == SaveInProgress::Shows::New) {
            // What was written aside is whole: it was synced before the commit.
            const Aside a = asideOf(marker->second.token, names);
            bool renamed = false;
            for (const auto& [temp, target] :
                 {std::pair{&a.glyph, &glyph}, std::pair{&a.itemFile, &itemFile}}) {
                const FsResult<struct stat> st = i->fs().Stat(i->fd(), *temp, false);
                if (!st) {
                    if (st.err() != ENOENT) return false;
                    continue;
                }
                if (!files::RenameWhileShared(i->fs(), i->fd(), *temp, *target, *target))
                    return false;
                renamed = true;
            }
            ok = (!renamed || files::SyncDirectory(i->fs(), i->fd()).ok()) &&
                 removeIfThere(*i, a.kept);
        } else {
            const Aside a = asideOf(marker->second.token, names);
            if (marker->second.shows == SaveInProgress::Shows::Old) {
                ok = putBack(*i, glyph, a.kept, true);
            } else {
                // There was no glyph: any there now is the save's own.
                const FsResult<struct stat> st = i->fs().Stat(i->fd(), glyph, false);
                ok = st ? (!S_ISREG(st->st_mode) || removeIfThere(*i, glyph)) : st.err() == ENOENT;
            }
            // The glyph's file aside before the item's: while the item's stays, the save is
            // known not to have reached its item file.
            ok = ok && removeIfThere(*i, a.glyph) && removeIfThere(*i, a.itemFile);
        }
        if (!ok) return false;
    }
    if (marker && !removeIfThere(*g, marker->first)) return false;
    return removeIfThere(root, intent);
}

// What stands in the intent's place for a save that wants the item: nothing (try again), a
// save that runs (wait), or one that has ended or is past its time (settle it first).
enum class Holder { None, Running, Ended, Torn };

// A torn intent: its maker died while writing it, or is writing it right now. One still torn
// after a moment was left by an editor that died.
constexpr std::chrono::milliseconds kTornGrace{1000};

// What stands in the intent's place; Torn only where waitForTorn is false (else a torn intent is
// looked at again after the grace, and judged then).
Holder lookAtIntent(files::FileSystem& fs, const Directory& root, const std::string& intent,
                    std::string& token, bool waitForTorn) {
    token.clear();
    for (int look = 0;; ++look) {
        const FsResult<std::string> text =
            files::ReadFileHead(fs, root.fd(), intent, kMaxIntentBytes);
        if (!text) {
            if (text.err() == ENOENT) return Holder::None;
            return Holder::Running; // cannot be looked at: left alone
        }
        if (const std::optional<IntentInfo> info = parseIntent(*text)) {
            token = info->token;
            if (const std::optional<bool> runs = SaverRuns(fs, info->saver))
                return *runs ? Holder::Running : Holder::Ended;
            return tooOld(info->taken) ? Holder::Ended : Holder::Running;
        }
        if (!waitForTorn) return Holder::Torn;
        if (look > 0) return Holder::Ended;
        std::this_thread::sleep_for(kTornGrace);
    }
}

// The intent made, as the item's lock. Waits for a save that holds it, up to the save's wait;
// settles one that has ended first.
enum class Taken { Yes, Busy, Failed };
Taken takeIntent(files::FileSystem& fs, const Directory& root, const ItemSave& save,
                 const std::string& group, const std::string& item, const IntentInfo& info,
                 FsError& error) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + save.lockWait;
    auto pause = std::chrono::milliseconds(10);
    const std::string intent = intentName(group, item);
    const std::string text = intentText(info);
    std::optional<Clock::time_point> tornSince;
    // Each round either takes it, or finds it held (and waits), or finds it gone or its save
    // ended (and tries again at once); an intent that keeps vanishing is a failure, not a loop.
    for (int quick = 0; quick < 16;) {
        const FsResult<int> fd =
            fs.Open(root.fd(), intent, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd) {
            FsStatus written = files::WriteAll(fs, *fd, text.data(), text.size());
            const FsStatus closed = fs.Close(*fd);
            if (written && closed) return Taken::Yes;
            (void)fs.Unlink(root.fd(), intent);
            error = !written ? written.error() : closed.error();
            return Taken::Failed;
        }
        if (fd.err() != EEXIST) {
            error = fd.status().error();
            return Taken::Failed;
        }
        std::string token;
        Holder holder = lookAtIntent(fs, root, intent, token, false);
        if (holder == Holder::Torn) {
            // Waited for like a save that runs; still torn after the grace, its editor died.
            const auto now = Clock::now();
            if (!tornSince) tornSince = now;
            holder = now - *tornSince >= kTornGrace ? Holder::Ended : Holder::Running;
        } else {
            tornSince.reset();
        }
        if (holder == Holder::None) {
            ++quick;
            continue;
        }
        if (holder == Holder::Ended) {
            ++quick;
            // What the ended save left is finished or undone before its intent goes.
            if (!settle(root, group, item, token, save.names)) {
                error = FsError{FsOp::Open, intent, EBUSY};
                return Taken::Failed;
            }
            continue;
        }
        const auto now = Clock::now();
        if (now >= deadline) return Taken::Busy;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(200));
    }
    error = FsError{FsOp::Open, intent, EBUSY};
    return Taken::Failed;
}

} // namespace

const Saver& Saver::Self(files::FileSystem& fs) {
    static const Saver self = [&fs] {
        Saver s;
        s.host = hostName();
        s.pid = static_cast<long>(getpid());
        s.started = processStart(fs, s.pid).value_or(0);
        return s;
    }();
    return self;
}

std::optional<bool> SaverRuns(files::FileSystem& fs, const Saver& saver) {
    // Without the kernel's process table (no /proc) nothing is known, here either.
    const Saver& self = Saver::Self(fs);
    if (saver.host != self.host || self.started == 0) return std::nullopt;
    const std::optional<unsigned long long> started = processStart(fs, saver.pid);
    return started && *started == saver.started;
}

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool IsIntent(std::string_view name) {
    return name.starts_with(kIntentPrefix);
}

bool IsSaveFile(std::string_view name) {
    if (name.starts_with(kMarkerPrefix)) return true;
    // A file aside: "." + its name + "." + digits (and "-old" for a kept one) + ".tmp".
    if (!name.starts_with(".") || !name.ends_with(".tmp")) return false;
    std::string_view body = name.substr(1, name.size() - 1 - 4);
    if (body.ends_with("-old")) body.remove_suffix(4);
    const std::size_t dot = body.rfind('.');
    return dot != std::string_view::npos && dot > 0 && digitsOnly(body.substr(dot + 1));
}

std::optional<SaveInProgress> ParseMarker(std::string_view name) {
    if (!name.starts_with(kMarkerPrefix) || IsIntent(name)) return std::nullopt;
    name.remove_prefix(kMarkerPrefix.size());
    const std::size_t dot1 = name.find('.');
    if (dot1 == std::string_view::npos) return std::nullopt;
    const std::size_t dot2 = name.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos) return std::nullopt;
    const std::string_view word = name.substr(0, dot1);
    SaveInProgress s;
    if (word == kShowsNew)
        s.shows = SaveInProgress::Shows::New;
    else if (word == kShowsOld)
        s.shows = SaveInProgress::Shows::Old;
    else if (word == kShowsBare)
        s.shows = SaveInProgress::Shows::OldWithoutGlyph;
    else
        return std::nullopt;
    s.token = std::string(name.substr(dot1 + 1, dot2 - dot1 - 1));
    const std::optional<std::string> item = unescaped(name.substr(dot2 + 1));
    if (!digitsOnly(s.token) || !item) return std::nullopt;
    s.item = *item;
    return s;
}

NamesToRead NamesDuring(const SaveInProgress& save, const ItemNames& names) {
    const Aside a = asideOf(save.token, names);
    switch (save.shows) {
    case SaveInProgress::Shows::New:
        return {{a.itemFile, names.itemFile}, {a.glyph, names.glyph}};
    case SaveInProgress::Shows::Old:
        return {{names.itemFile}, {a.kept, names.glyph}};
    case SaveInProgress::Shows::OldWithoutGlyph:
        return {{names.itemFile}, {}};
    }
    return {{names.itemFile}, {names.glyph}};
}

SaveResult SaveItem(files::FileSystem& fs, const ItemSave& save) {
    SaveResult r;
    const auto fail = [&r](SaveResult::Stop stop, const FsStatus& status, std::string file) {
        r.stop = stop;
        if (!status.ok()) r.error = status.error();
        r.file = std::move(file);
        return r;
    };
    FsResult<Directory> root = Directory::Open(fs, save.root);
    const std::string groupDir = save.root + save.group;
    r.itemDir = groupDir + "/" + save.item;
    if (!root)
        return fail(SaveResult::Stop::Write, root.status(), r.itemDir + "/" + save.names.glyph);

    // A group deleted since it was listed is not made again: without its group file no
    // launcher would ever show the item. Each directory is opened by the name the store gives
    // it, else by the one it has there (DOS matches names without case).
    std::string groupName = save.group;
    FsResult<Directory> group = Directory::OpenAt(*root, groupName);
    if (!group && group.err() == ENOENT) {
        const FsResult<std::string> found = files::FindName(*root, save.group);
        if (found && !found->empty()) {
            groupName = *found;
            group = Directory::OpenAt(*root, groupName);
        }
    }
    if (!group) return fail(SaveResult::Stop::GroupGone, {}, groupDir);
    std::string itemName = save.item;
    FsResult<Directory> item = Directory::OpenAt(*group, itemName);
    bool inTheWay = !item && item.err() == ENOTDIR;
    if (!item && item.err() == ENOENT) {
        FsResult<std::string> found = files::FindName(*group, save.item);
        if (!found) return fail(SaveResult::Stop::MakeDirectory, found.status(), r.itemDir);
        r.isNew = found->empty();
        if (r.isNew) {
            const FsStatus made = fs.MkDir(group->fd(), save.item, 0777);
            // The group went meanwhile; or another editor made the item first.
            if (!made && (made.err() == ENOENT || made.err() == ENOTDIR))
                return fail(SaveResult::Stop::GroupGone, {}, groupDir);
            if (!made && made.err() != EEXIST)
                return fail(SaveResult::Stop::MakeDirectory, made, r.itemDir);
            if (!made) found = files::FindName(*group, save.item);
        }
        if (found && !found->empty()) itemName = *found;
        item = Directory::OpenAt(*group, itemName);
        // A name there that opens as no directory (a dangling link) is in the way too.
        inTheWay = !item && !r.isNew && (item.err() == ENOTDIR || item.err() == ENOENT);
    }
    r.itemDir = group->path() + "/" + itemName;
    // A plain file in the item directory's place is in the way, as it would be on DOS.
    if (inTheWay)
        return fail(SaveResult::Stop::MakeDirectory, FsError{FsOp::MkDir, r.itemDir, EEXIST},
                    r.itemDir);
    if (!item) {
        r.stop = SaveResult::Stop::NoDirectory;
        return r;
    }
    const std::string shownGlyph = r.itemDir + "/" + save.names.glyph;
    if (save.glyph.empty()) return fail(SaveResult::Stop::Write, {}, shownGlyph);

    // 1. The intent: the item's lock and the journal of this save.
    IntentInfo info{save.saver, NowSeconds(), newToken()};
    FsError error;
    const std::string intent = intentName(groupName, itemName);
    switch (takeIntent(fs, *root, save, groupName, itemName, info, error)) {
    case Taken::Yes:
        break;
    case Taken::Busy:
        r.stop = SaveResult::Stop::Busy;
        return r;
    case Taken::Failed:
        // A lock the user never heard of is told by the save's first file, the glyph.
        if (error.err == ENOENT || error.err == ENOTDIR)
            return fail(SaveResult::Stop::GroupGone, {}, groupDir);
        return fail(SaveResult::Stop::Write, FsStatus(error), shownGlyph);
    }
    const auto dropIntent = [&] { (void)removeIfThere(*root, intent); };
    if (FsStatus synced = files::SyncDirectory(fs, root->fd()); !synced) {
        dropIntent();
        return fail(SaveResult::Stop::Write, synced, shownGlyph);
    }

    // 2. The two files written aside, the old glyph kept.
    struct stat oldGlyph {
    }, oldItem{};
    bool hadGlyph = false, hadItem = false;
    std::string glyphName = save.names.glyph, itemFileName = save.names.itemFile;
    // What stands there: looked at through a link, as the save writes through one, and kept
    // aside as it is.
    struct stat glyphLink {};
    if (!r.isNew) {
        glyphName = nameIn(*item, save.names.glyph, &glyphLink, &hadGlyph);
        itemFileName = nameIn(*item, save.names.itemFile, &oldItem, &hadItem);
        oldGlyph = glyphLink;
        for (auto [had, name, st] : {std::tuple{hadGlyph, &glyphName, &oldGlyph},
                                     std::tuple{hadItem, &itemFileName, &oldItem}}) {
            if (!had || !S_ISLNK(st->st_mode)) continue;
            if (const FsResult<struct stat> followed = fs.Stat(item->fd(), *name, true))
                *st = *followed;
        }
    }
    const std::string glyphPath = r.itemDir + "/" + glyphName;
    const std::string itemPath = r.itemDir + "/" + itemFileName;
    const Aside aside = asideOf(info.token, save.names);
    // DOS would not create over a read-only file, nor over a directory or device.
    if (hadGlyph && !Replaceable(oldGlyph)) {
        dropIntent();
        return fail(SaveResult::Stop::Write, FsError{FsOp::Open, glyphPath, EACCES}, glyphPath);
    }
    if (hadItem && !Replaceable(oldItem)) {
        dropIntent();
        return fail(SaveResult::Stop::Write, FsError{FsOp::Open, itemPath, EACCES}, itemPath);
    }
    StagedFile glyph(*item, glyphName, aside.glyph, hadGlyph ? &oldGlyph : nullptr);
    StagedFile itemFile(*item, itemFileName, aside.itemFile, hadItem ? &oldItem : nullptr);
    bool kept = false;
    // A marker that tells launchers to read the old glyph from aside: made only where the glyph
    // itself has to leave its place before the commit.
    const std::string oldMarker = markerName(SaveInProgress::Shows::Old, info.token, itemName);
    bool toldOld = false;
    // Before the commit: nothing is in place yet, and all goes.
    const auto abandon = [&](const FsStatus& status, const std::string& file) {
        glyph.Discard();
        itemFile.Discard();
        if (kept) (void)putBack(*item, glyphName, aside.kept, false);
        if (toldOld) (void)removeIfThere(*group, oldMarker);
        dropIntent();
        // A directory that went under the save: the group deleted meanwhile.
        if ((status.err() == ENOENT || status.err() == ENOTDIR) &&
            fs.Stat(root->fd(), groupName, false).err() == ENOENT)
            return fail(SaveResult::Stop::GroupGone, {}, groupDir);
        return fail(SaveResult::Stop::Write, status, file);
    };
    if (FsStatus w = glyph.Write(save.glyph); !w) return abandon(w, glyphPath);
    if (FsStatus w = itemFile.Write(save.record); !w) return abandon(w, itemPath);
    if (hadGlyph) {
        // Kept, so that a save that fails after its commit can put it back whole: a link or a
        // copy; else (a share without links, a glyph the saver cannot read) the glyph itself,
        // once the group's marker tells launchers where the old one is meanwhile.
        kept = KeepCopy(*item, glyphName, glyphLink, aside.kept);
        if (!kept) {
            FsStatus told = fs.MakeFile(group->fd(), oldMarker, 0666);
            toldOld = told.ok();
            if (told) told = files::SyncDirectory(fs, group->fd());
            if (!told) return abandon(told, glyphPath);
            kept = MoveAside(*item, glyphName, aside.kept);
        }
        if (!kept) return abandon(FsError{FsOp::Link, glyphPath, EACCES}, glyphPath);
    }

    // 3. The commit: the marker made, or the one that told of the old glyph renamed.
    const std::string marker = markerName(SaveInProgress::Shows::New, info.token, itemName);
    {
        FsStatus made = toldOld ? fs.Rename(group->fd(), oldMarker, group->fd(), marker)
                                : fs.MakeFile(group->fd(), marker, 0666);
        const bool madeIt = made.ok();
        if (made) made = files::SyncDirectory(fs, group->fd());
        if (!made) {
            if (madeIt && toldOld)
                (void)fs.Rename(group->fd(), marker, group->fd(), oldMarker);
            else if (madeIt)
                (void)removeIfThere(*group, marker);
            return abandon(made, itemPath);
        }
        toldOld = false;
    }

    // 4. Each file takes the old one's place whole, the glyph first.
    FsStatus done = glyph.Commit();
    if (!done && fs.Stat(item->fd(), aside.glyph, false).ok()) {
        // Nothing is in place yet (the glyph is still aside): the commit is taken back, and
        // the save goes as one that failed before it.
        if (removeIfThere(*group, marker)) return abandon(done, glyphPath);
    }
    std::string failed = glyphPath;
    if (done) {
        done = itemFile.Commit();
        failed = itemPath;
    }
    if (!done) {
        // Noted first, so that a crash while undoing is still undone; where even that cannot
        // be noted, the next start finishes the save instead.
        const std::string undo = markerName(hadGlyph ? SaveInProgress::Shows::Old
                                                     : SaveInProgress::Shows::OldWithoutGlyph,
                                            info.token, itemName);
        if (fs.Rename(group->fd(), marker, group->fd(), undo) &&
            files::SyncDirectory(fs, group->fd()))
            (void)settle(*root, groupName, itemName, info.token, save.names);
        return fail(SaveResult::Stop::Write, done, failed);
    }
    r.inPlace = true;
    // The new names are on disk only once their directory is: a crash would otherwise lose a
    // save the user saw succeed.
    done = files::SyncDirectory(fs, item->fd());

    // 5. What the save leaves goes: the kept glyph, the marker, the intent.
    if (kept) (void)removeIfThere(*item, aside.kept);
    (void)removeIfThere(*group, marker);
    dropIntent();
    if (!done) return fail(SaveResult::Stop::Write, done, itemPath);
    return r;
}

std::optional<IntentLeft> LookAtIntentLeft(const Directory& root, const std::string& name) {
    std::optional<std::pair<std::string, std::string>> named = intentItem(name);
    if (!named) return std::nullopt;
    std::string token;
    const Holder holder = lookAtIntent(root.fs(), root, name, token, false);
    if (holder == Holder::None) return std::nullopt;
    return IntentLeft{std::move(named->first), std::move(named->second), holder == Holder::Running};
}

Recovery Recover(const Directory& root, const std::vector<std::string>& intents,
                 const ItemNames& names) {
    Recovery done;
    files::FileSystem& fs = root.fs();
    const Directory* dir = &root;
    for (const std::string& name : intents) {
        const std::optional<std::pair<std::string, std::string>> named = intentItem(name);
        if (!named) {
            ++done.left; // not one this editor knows: left as it is
            continue;
        }
        const std::string* const group = &named->first;
        const std::string* const item = &named->second;
        std::string token;
        if (lookAtIntent(fs, *dir, name, token, true) == Holder::Running) {
            ++done.left;
            continue;
        }
        // Whether it had come as far as its commit decides what settling it does.
        FsResult<Directory> g = Directory::OpenAt(*dir, *group);
        const bool committed = g && [&] {
            const auto m = markerOf(*g, *item, token);
            return m && m->second.shows == SaveInProgress::Shows::New;
        }();
        if (!settle(*dir, *group, *item, token, names)) {
            ++done.left;
            continue;
        }
        if (committed)
            ++done.finished;
        else
            ++done.undone;
    }
    return done;
}

} // namespace orva::store::save
