#include "store/savejournal.h"

#include "store/menufiles.h"

#include "platform/base/errors.h"
#include "platform/base/names.h"
#include "platform/files/dosfs.h"
#include "platform/files/replacefile.h"
#include "store/paths.h"
#include "store/storeops.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace orva::store {

using files::FsResult;
using files::FsStatus;
using files::kCwd;

namespace {

enum class State { Write, Pending, Commit, Undo, UndoNone };

constexpr std::string_view kIntentHeader = "ORVADEX SAVE 1\n";

const char* stateName(State s) {
    switch (s) {
    case State::Write:
        return "write";
    case State::Pending:
        return "pending";
    case State::Commit:
        return "commit";
    case State::Undo:
        return "undo";
    case State::UndoNone:
        return "undo-none";
    }
    return "";
}

std::optional<State> stateNamed(std::string_view name) {
    for (State s : {State::Write, State::Pending, State::Commit, State::Undo, State::UndoNone})
        if (name == stateName(s)) return s;
    return std::nullopt;
}

// One save's intent: its name without the state, and what it names (relative to the root, and
// to the item directory).
struct Intent {
    std::string base;
    Saver saver;
    std::string dir, glyph, item, glyphTemp, itemTemp, kept;
};

bool plainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0\n", 3)) == std::string_view::npos;
}

// A relative path of plain names: an intent never leads outside the store.
bool plainPath(std::string_view path) {
    if (path.empty()) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        if (!plainName(path.substr(start, slash - start))) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// Names written aside are hidden and of the replacement's form ("." ... ".tmp").
bool hiddenTemp(std::string_view name) {
    return plainName(name) && name.size() > 5 && name.front() == '.' && name.ends_with(".tmp");
}

std::string intentText(const Intent& in) {
    std::string text(kIntentHeader);
    text += "dir " + in.dir + "\nglyph " + in.glyph + "\nitem " + in.item + "\nglyph-temp " +
            in.glyphTemp + "\nitem-temp " + in.itemTemp + "\nkept " + in.kept + "\nlock " +
            std::string(kItemLockName) + "\n";
    return text;
}

// The saver and the base from an intent's file name; the state in *state.
std::optional<Intent> parseName(std::string_view name, State* state) {
    if (!name.starts_with(kIntentPrefix)) return std::nullopt;
    const std::size_t dot = name.rfind('.');
    const std::optional<State> s = stateNamed(name.substr(dot + 1));
    if (!s) return std::nullopt;
    Intent in;
    in.base = std::string(name.substr(0, dot));
    std::string rest(name.substr(kIntentPrefix.size(), dot - kIntentPrefix.size()));
    for (char& c : rest)
        if (c == '.') c = ' ';
    std::istringstream parts(rest);
    unsigned long long n = 0;
    std::string more;
    if (!(parts >> in.saver.host >> in.saver.pid >> in.saver.started >> n) || (parts >> more))
        return std::nullopt;
    *state = *s;
    return in;
}

// What an intent's content names; false for one that is torn or names anything but plain
// names in the store.
bool parseContent(const std::string& text, Intent& in) {
    if (!text.starts_with(kIntentHeader)) return false;
    std::istringstream lines(text.substr(kIntentHeader.size()));
    std::string line, lock;
    int seen = 0;
    while (std::getline(lines, line)) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) return false;
        const std::string key = line.substr(0, space), value = line.substr(space + 1);
        std::string* field = key == "dir"          ? &in.dir
                             : key == "glyph"      ? &in.glyph
                             : key == "item"       ? &in.item
                             : key == "glyph-temp" ? &in.glyphTemp
                             : key == "item-temp"  ? &in.itemTemp
                             : key == "kept"       ? &in.kept
                             : key == "lock"       ? &lock
                                                   : nullptr;
        if (!field) return false;
        *field = value;
        ++seen;
    }
    return seen == 7 && plainPath(in.dir) && base::SameStoreName(in.glyph, GlyphName()) &&
           base::SameStoreName(in.item, ItemFileName()) && hiddenTemp(in.glyphTemp) &&
           hiddenTemp(in.itemTemp) && hiddenTemp(in.kept) && lock == kItemLockName;
}

bool gone(const FsStatus& s) {
    return s.ok() || s.err() == ENOENT;
}

bool removeIfThere(files::FileSystem& fs, const std::string& path) {
    return gone(files::UnlinkWhileShared(fs, path));
}

std::string rootDir(const std::string& root) {
    return root.empty() ? std::string(".") : root;
}

std::string intentPath(const std::string& root, const Intent& in, State s) {
    return root + in.base + "." + stateName(s);
}

// The state changed, durably: 0 or the errno of the failure.
int setState(files::FileSystem& fs, const std::string& root, const Intent& in, State from,
             State to) {
    if (const FsStatus moved = fs.Rename(intentPath(root, in, from), intentPath(root, in, to));
        !moved)
        return moved.err();
    return files::SyncDirectory(fs, rootDir(root));
}

// The intent written aside, synced and renamed into its pending state with the root synced, so
// that it stands whole before the save makes anything it names.
// A failure names the save's first file, the glyph, as the user knows no other.
void writeIntent(files::FileSystem& fs, const std::string& root, const Intent& in,
                 const std::string& glyphFile) {
    const std::string aside = intentPath(root, in, State::Write);
    const std::string text = intentText(in);
    const FsResult<int> fd = fs.Open(kCwd, aside, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (!fd) files::ThrowWriteFailure(fd.err(), glyphFile);
    int err = files::WriteAll(fs, *fd, text.data(), text.size()).err();
    if (err == 0) err = fs.Sync(*fd).err();
    if (const int closed = fs.Close(*fd).err(); closed != 0 && err == 0) err = closed;
    if (err == 0) err = setState(fs, root, in, State::Write, State::Pending);
    if (err != 0) {
        (void)fs.Unlink(aside);
        (void)fs.Unlink(intentPath(root, in, State::Pending));
        files::ThrowWriteFailure(err, glyphFile);
    }
}

// The old glyph back from where it was kept, unless it never left its place. replaced: the
// glyph may have been replaced by the new one (after the commit); before it, the kept file may
// be a copy torn by a crash, and only a glyph moved aside is put back.
bool putBack(files::FileSystem& fs, const std::string& dir, const std::string& glyph,
             const std::string& kept, bool replaced) {
    const FsResult<struct stat> k = fs.Stat(kCwd, kept, false);
    if (!k) return k.err() == ENOENT;
    const FsResult<struct stat> g = fs.Stat(kCwd, glyph, false);
    if (!g && g.err() != ENOENT) return false;
    if (g && (!replaced || (g->st_dev == k->st_dev && g->st_ino == k->st_ino)))
        return removeIfThere(fs, kept);
    if (!files::RenameWhileShared(fs, kept, glyph, glyph)) return false;
    return files::SyncDirectory(fs, dir) == 0;
}

// Finishes or undoes the save of an intent in state s; then its lock (when it still holds it)
// and, last, the intent go: nothing it named outlives it. False where a step failed: the intent
// then stays for another try.
bool settle(files::FileSystem& fs, const std::string& root, const Intent& in, State s) {
    const std::string dir = root + in.dir;
    const std::string glyph = dir + "/" + in.glyph, item = dir + "/" + in.item;
    const std::string glyphTemp = dir + "/" + in.glyphTemp, itemTemp = dir + "/" + in.itemTemp;
    const std::string kept = dir + "/" + in.kept;
    bool ok = true;
    switch (s) {
    case State::Write:
        break;
    case State::Pending:
        // Nothing was renamed into place yet.
        ok = putBack(fs, dir, glyph, kept, false) && removeIfThere(fs, glyphTemp) &&
             removeIfThere(fs, itemTemp);
        break;
    case State::Commit: {
        // What was written aside is whole: it was synced before the commit.
        bool renamed = false;
        for (const auto& [temp, target] : {std::pair{&glyphTemp, &glyph}, {&itemTemp, &item}}) {
            const FsResult<struct stat> st = fs.Stat(kCwd, *temp, false);
            if (!st) {
                if (st.err() != ENOENT) return false;
                continue;
            }
            if (!files::RenameWhileShared(fs, *temp, *target, *target)) return false;
            renamed = true;
        }
        ok = (!renamed || files::SyncDirectory(fs, dir) == 0) && removeIfThere(fs, kept);
        break;
    }
    case State::Undo:
    case State::UndoNone: {
        if (s == State::Undo) {
            ok = putBack(fs, dir, glyph, kept, true);
        } else {
            // There was no glyph: any there now is the save's own.
            const FsResult<struct stat> st = fs.Stat(kCwd, glyph, false);
            ok = st ? (!S_ISREG(st->st_mode) || removeIfThere(fs, glyph)) : st.err() == ENOENT;
        }
        // The glyph's hidden file before the item's: while the item's stays, the save is
        // known not to have reached its item file.
        ok = ok && removeIfThere(fs, glyphTemp) && removeIfThere(fs, itemTemp);
        break;
    }
    }
    if (!ok) return false;
    if (!ReleaseLock(fs, dir + "/" + std::string(kItemLockName), in.base)) return false;
    return removeIfThere(fs, intentPath(root, in, s));
}

bool olderThanStale(files::FileSystem& fs, const std::string& path) {
    const FsResult<struct stat> st = fs.Stat(kCwd, path, false);
    return st && NowSeconds() - st->st_mtime > kStaleLockAge.count();
}

// One intent found at the root, by its file name. force: its save is known to be over (its
// lock was found stale).
void recoverNamed(files::FileSystem& fs, const std::string& root, const std::string& name,
                  bool force, Recovery& done) {
    State state = State::Write;
    std::optional<Intent> in = parseName(name, &state);
    if (!in) return;
    const std::string path = root + name;
    const std::optional<bool> runs = SaverRuns(in->saver);
    std::string text;
    const bool whole = state != State::Write && ReadSmallFile(fs, path, 8192, text) == 0 &&
                       parseContent(text, *in);
    if (!whole) {
        // Torn: it was never synced, so nothing it would name was made. One of another host
        // may be being written right now: it is left until it is old.
        if (force || runs == false || (!runs && olderThanStale(fs, path))) {
            if (removeIfThere(fs, path)) {
                ++done.undone;
                return;
            }
        }
        ++done.left;
        return;
    }
    if (!force) {
        if (runs == true ||
            (!runs &&
             LookAtLock(fs, root + in->dir + "/" + std::string(kItemLockName)) == LockLook::Held)) {
            ++done.left;
            return;
        }
    }
    if (!settle(fs, root, *in, state)) {
        ++done.left;
        return;
    }
    if (state == State::Commit)
        ++done.finished;
    else
        ++done.undone;
}

// The intents of the save known by token (its lock's holder), which has ended.
void recoverToken(files::FileSystem& fs, const std::string& root, const std::string& token) {
    if (!token.starts_with(kIntentPrefix)) return;
    std::vector<std::string> names;
    (void)fs.ListDir(rootDir(root), [&](std::string_view name, unsigned char) {
        if (name.starts_with(token) && name.size() > token.size() && name[token.size()] == '.')
            names.emplace_back(name);
        return true;
    });
    Recovery done;
    for (const std::string& name : names)
        recoverNamed(fs, root, name, true, done);
}

std::string dropSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string lastName(const std::string& path) {
    return path.substr(files::ExtractFilePath(path).size());
}

std::string newBase(const Saver& saver) {
    static std::atomic<unsigned long long> counter{0};
    return std::string(kIntentPrefix) + saver.host + "." + std::to_string(saver.pid) + "." +
           std::to_string(saver.started) + "." + std::to_string(++counter);
}

} // namespace

bool SaveItemWhole(files::FileSystem& fs, const std::string& root, const std::string& groupDir,
                   std::string_view itemId, std::string_view record, std::string_view glyphBytes,
                   const ItemInPlace& inPlace, const SaveOptions& options) {
    // An ID that would name another place than a directory of the group is never used.
    if (!IsSafeId(itemId)) throw base::InOutError(3);
    // A group deleted since it was listed is not made again: without its group file no launcher
    // would ever show the item.
    const std::string groupFile = GroupFile(dropSlash(groupDir));
    if (!DirectoryExists(fs, groupDir)) throw base::FileOpenError(groupFile);
    const std::string asked = ItemDir(dropSlash(groupDir), itemId);
    // Found also when it exists in another letter case.
    const bool isNew = !DirectoryExists(fs, asked);
    if (isNew) {
        try {
            files::MkDir(fs, asked);
        } catch (const base::InOutError&) {
            // The group went meanwhile; or another editor made the item first.
            if (!DirectoryExists(fs, groupDir)) throw base::FileOpenError(groupFile);
            if (!DirectoryExists(fs, asked)) throw;
        }
    }
    const std::string dir = dropSlash(files::ResolvePath(fs, asked));
    if (!DirectoryExists(fs, dir)) return false;
    const std::string glyphPath = files::ResolvePath(fs, ItemGlyph(dir));
    const std::string itemPath = files::ResolvePath(fs, ItemFile(dir));
    if (glyphBytes.empty()) throw base::FileCreateError(ItemGlyph(dir));
    if (!dir.starts_with(root) || dir.size() <= root.size() ||
        files::ExtractFilePath(glyphPath) != dir + "/" ||
        files::ExtractFilePath(itemPath) != dir + "/")
        throw base::FileCreateError(ItemFile(dir));

    Intent in;
    in.base = newBase(options.saver);
    in.saver = options.saver;
    in.dir = dir.substr(root.size());
    in.glyph = lastName(glyphPath);
    in.item = lastName(itemPath);
    in.glyphTemp = lastName(files::AsideName(glyphPath));
    in.itemTemp = lastName(files::AsideName(itemPath));
    do
        in.kept = lastName(files::AsideName(glyphPath));
    while (in.kept == in.glyphTemp);
    writeIntent(fs, root, in, glyphPath);

    std::optional<ItemLock> lock;
    try {
        lock.emplace(fs, dir, in.base, options.saver, options.lockWait, itemId, glyphPath,
                     groupFile,
                     [&fs, &root](const std::string& holder) { recoverToken(fs, root, holder); });
    } catch (const base::Error&) {
        (void)fs.Unlink(intentPath(root, in, State::Pending));
        throw;
    }

    State state = State::Pending;
    bool hadOld = false, itemInPlace = false;
    try {
        files::StagedFile glyph(fs, glyphPath, dir + "/" + in.glyphTemp);
        files::StagedFile item(fs, itemPath, dir + "/" + in.itemTemp);
        if (glyph.existed()) {
            // The old glyph kept aside, so that a save that fails later can put it back whole.
            const FsResult<struct stat> old = fs.Stat(kCwd, glyph.target(), false);
            if (!old || !files::KeepAside(fs, glyph.target(), *old, dir + "/" + in.kept))
                throw base::FileCreateError(glyphPath);
            hadOld = true;
        }
        glyph.write(glyphBytes.data(), glyphBytes.size(), 1);
        item.write(record.data(), record.size(), 1);
        // Their names on disk too, before the intent says they are whole.
        if (const int err = files::SyncDirectory(fs, dir)) files::ThrowWriteFailure(err, glyphPath);
        if (const int err = setState(fs, root, in, State::Pending, State::Commit)) {
            // Where the rename went through and only the sync failed, it is still undone.
            if (!fs.Stat(kCwd, intentPath(root, in, State::Pending), false)) state = State::Commit;
            files::ThrowWriteFailure(err, itemPath);
        }
        state = State::Commit;
        // Each file takes the old one's place whole, the glyph first: a launcher reading
        // meanwhile sees the old item or the new one.
        glyph.commit();
        item.commit(&itemInPlace);
    } catch (const base::Error&) {
        if (itemInPlace) {
            // Only the directory's sync failed: the new item is in place, whole, and is listed.
            (void)settle(fs, root, in, State::Commit);
            if (inPlace) inPlace(isNew);
            throw;
        }
        if (state == State::Commit) {
            // Noted first, so that a crash while undoing is still undone; where even that
            // cannot be noted, the next start finishes the save instead.
            const State undo = hadOld ? State::Undo : State::UndoNone;
            if (setState(fs, root, in, State::Commit, undo) == 0) (void)settle(fs, root, in, undo);
        } else {
            (void)settle(fs, root, in, State::Pending);
        }
        throw;
    }
    (void)settle(fs, root, in, State::Commit);
    if (inPlace) inPlace(isNew);
    return true;
}

Recovery RecoverSaves(files::FileSystem& fs, const std::string& root) {
    Recovery done;
    std::vector<std::string> names;
    (void)fs.ListDir(rootDir(root), [&names](std::string_view name, unsigned char) {
        if (name.starts_with(kIntentPrefix)) names.emplace_back(name);
        return true;
    });
    for (const std::string& name : names)
        recoverNamed(fs, root, name, false, done);
    return done;
}

} // namespace orva::store
