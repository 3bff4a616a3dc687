// An item saved whole or not at all, across crashes and other editors: the one transaction of
// the store, with its intent, its lock, its files written aside and its recovery in this room.
//
// A save of the item directory I of the group directory G goes:
//   1. its intent, ".ORVADEX-SAVE.<G>.<I>" at the store root, made by an exclusive create: the
//      lock that other editors' saves of the item wait for, holding who saves (host, process,
//      its start), when, and the token <N> that names the save's hidden files; the root synced;
//   2. the new glyph and item file written aside in I (".ORVALIN.BMP.<N>.tmp",
//      ".ORVALIN.ITM.<N>.tmp") and synced, and the old glyph kept aside
//      (".ORVALIN.BMP.<N>-old.tmp": a hard link where the share has them, else a copy; where
//      neither can be made, the glyph itself moved there, once the marker ".ORVADEX-OLD.<N>.<I>"
//      in G, synced, tells launchers meanwhile to read it there);
//   3. the commit: the marker ".ORVADEX-NEW.<N>.<I>" made in G (or the OLD one renamed to it),
//      and G synced. From here on the item is the new one, also for a launcher that meets the
//      save interrupted: the marker is in the group listing it makes anyway, and tells it which
//      files are the new item;
//   4. the glyph, then the item file, renamed into place, and I synced;
//   5. the kept glyph, the marker and the intent removed, in that order.
// A failure after the commit renames the marker to ".ORVADEX-OLD..." (the old glyph kept) or
// ".ORVADEX-BARE..." (there was none) before it undoes anything, so a launcher meanwhile reads
// the old item; where even that cannot be noted, the save is left for the next start to finish.
// In the names, '.', '~', '%', '/' and control characters of G and I are written as ~XX.
//
// An editor's start finishes or undoes every save whose intent its one listing of the root
// finds, unless its editor still runs (on this host, its process; elsewhere, the intent is
// fresh); a save that finds the item's intent stale does the same before it takes the lock.
#pragma once

#include "platform/files/directory.h"
#include "platform/files/filesystem.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::store::save {

// Who saves: the host, the process and the process's start, which on the same host tell whether
// that editor still runs (a process id alone may have been given to another program since).
struct Saver {
    std::string host; // letters, digits and '-' only
    long pid = 0;
    unsigned long long started = 0; // the process's start, in clock ticks since boot

    // This process, its start read from the kernel's process table through fs.
    static const Saver& Self(files::FileSystem& fs);
};

// Whether that editor still runs: known on its own host (where the kernel's process table can be
// read), unknown (nullopt) elsewhere.
std::optional<bool> SaverRuns(files::FileSystem& fs, const Saver& saver);

// An intent taken longer ago than this (by the time in it) is taken over.
inline constexpr std::chrono::seconds kStaleAge{30};
// Seconds since the epoch, by this host's clock.
std::int64_t NowSeconds();

// The names of an item's two files in the store.
struct ItemNames {
    std::string itemFile; // ORVALIN.ITM
    std::string glyph;    // ORVALIN.BMP
};

struct ItemSave {
    std::string root;  // the store root, ending in '/'
    std::string group; // the group directory's name, found without regard to case
    std::string item;  // the item directory's name, found so; made as named where missing
    ItemNames names;
    std::string_view record, glyph; // the bytes of the two files
    Saver saver;
    // How long a save waits for the item's lock that another save holds.
    std::chrono::milliseconds lockWait{3000};
};

struct SaveResult {
    enum class Stop {
        None,          // saved
        NoDirectory,   // the item directory is not there after it was made: nothing written
        GroupGone,     // the group directory is gone: nothing made
        Busy,          // another save held the item longer than this one waited
        MakeDirectory, // the item directory could not be made: error
        Write,         // a file could not be written or put in place: error, naming file
    };
    Stop stop = Stop::None;
    bool isNew = false;   // the item directory was not there before (in any letter case)
    bool inPlace = false; // the new item is in place, whole, also where only a later sync failed
    files::FsError error;
    std::string file;    // the file the failure is told by: the glyph or the item file, as found
    std::string itemDir; // the item directory's path, as found or made
};

// The save, as the comment above goes. Whatever fails, the old item stays whole (or, after the
// commit, the new one), and every hidden file it made is gone or named by its intent for the
// next start.
SaveResult SaveItem(files::FileSystem& fs, const ItemSave& save);

// Whether a name at the root is an intent.
bool IsIntent(std::string_view name);
// Whether a hidden name is one a save makes (intents, markers, files aside): a delete of a
// directory removes them with it.
bool IsSaveFile(std::string_view name);

// An intent the root's listing shows, as a reader that saves nothing looks at it: the group and
// item directories it names, and whether its save may still be running (its editor runs on
// this host; from elsewhere, its intent is fresh; or it cannot be read). nullopt where the name
// is no intent of ours, or it is gone.
struct IntentLeft {
    std::string group, item;
    bool mayRun = false;
};
std::optional<IntentLeft> LookAtIntentLeft(const files::Directory& root, const std::string& name);

// What a recovery did with the intents it was given.
struct Recovery {
    int finished = 0; // saves put in place
    int undone = 0;   // saves undone, or intents that named nothing made
    int left = 0;     // saves still running, or that could not be dealt with now
};

// Finishes or undoes the saves of the intents found at the root (their names, from the root's
// one listing; root: the root, open). Never fails: what fails stays for the next start.
Recovery Recover(const files::Directory& root, const std::vector<std::string>& intents,
                 const ItemNames& names);

// A save between its commit and its end, as its marker in the group directory names it.
struct SaveInProgress {
    enum class Shows {
        New,             // the new item: each file from aside where it is still there
        Old,             // the old item, its glyph from aside where it is still there
        OldWithoutGlyph, // the old item, which had no glyph
    };
    Shows shows = Shows::New;
    std::string item;  // the item directory's name
    std::string token; // the save's token
};
std::optional<SaveInProgress> ParseMarker(std::string_view name);

// The names a reader of the item takes for its two files meanwhile, each list tried in turn (the
// first that is there); an empty glyph list: it has none.
struct NamesToRead {
    std::vector<std::string> itemFile, glyph;
};
NamesToRead NamesDuring(const SaveInProgress& save, const ItemNames& names);

} // namespace orva::store::save
