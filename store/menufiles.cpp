/*
 * Reads the menu's directories and files, giving failures back as values for the caller to report
 * at the right step. A directory is listed once into a DirListing, which keeps the directory open
 * beside its entries; group names, item names and group probes are worked out from that listing.
 * An item's files are read in one of two ways: ahead, relative to an open group directory, or step
 * by step through ItemByStep, by path. Both take the names to try from the save in progress, if
 * there is one, and go through them in the same order. TakeOrRead joins the two ways: bytes read
 * ahead are used, and anything else is read again by step.
 */
#include "store/menufiles.h"

#include "platform/base/names.h"
#include "platform/files/plainfile.h"
#include "platform/files/readahead.h"
#include "store/paths.h"
#include "store/storeops.h"

#include <algorithm>
#include <chrono>
#include <compare>
#include <fcntl.h>
#include <sys/stat.h>

namespace orva::store {

using files::Directory;
using files::DirEntry;
using files::FsError;
using files::FsOp;
using files::FsResult;

namespace {

// The names a reader takes for an item's files: of a save in progress, those it says.
save::NamesToRead namesOf(const save::SaveInProgress* save) {
    // A save in progress can give several names for one file, tried in order; without one, each
    // list holds just the usual name.
    if (save) return save::NamesDuring(*save, ItemFileNames());
    return {{FileNames().itemFile}, {FileNames().glyph}};
}

// The first of names that is there, read by read (a name not there: ENOENT).
FsResult<std::string>
firstThere(const std::vector<std::string>& names,
           const std::function<FsResult<std::string>(const std::string&)>& read) {
    // Stands as the result when names is empty, so that an empty list reads as a missing file.
    FsResult<std::string> got = FsError{FsOp::Open, std::string(), ENOENT};
    for (const std::string& name : names) {
        got = read(name);
        // Only a missing file leads on to the next name. With two names, EIO on the first is
        // returned and the second is not tried, since its content could pass for the item's while
        // the first is merely unreadable.
        if (got.err() != ENOENT) break;
    }
    return got;
}

// The directory comes in already opened, and start was taken before that, so slow judges the open
// and the listing together.
FsResult<DirListing> listedAt(FsResult<Directory> dir,
                              std::chrono::steady_clock::time_point start) {
    if (!dir) return dir.status().error();
    DirListing listing;
    listing.dir = std::move(*dir);
    FsResult<std::vector<DirEntry>> entries = listing.dir.List();
    if (!entries) return entries.status().error();
    listing.entries = std::move(*entries);
    listing.slow = files::WorthReadingAhead(std::chrono::steady_clock::now() - start);
    return listing;
}

} // namespace

std::size_t MaxGlyphBytes() {
    return files::kMaxBitmapBytes;
}

// Built on the first call and kept for the life of the process, so the reference may be held; C++
// makes that first call sound from several threads at once.
const save::ItemNames& ItemFileNames() {
    static const save::ItemNames names{FileNames().itemFile, FileNames().glyph};
    return names;
}

FsResult<DirListing> ListDirectory(files::FileSystem& fs, const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    return listedAt(Directory::Open(fs, path), start);
}

FsResult<DirListing> ListDirectoryAt(const Directory& parent, const std::string& name) {
    const auto start = std::chrono::steady_clock::now();
    return listedAt(Directory::OpenAt(parent, name), start);
}

// Has three outcomes: an error when the entry's type can't be told, null when the name is not
// there or is no plain file, else a pointer into listing.entries, good only while that vector
// stays unchanged.
FsResult<const DirEntry*> PlainFileEntry(const DirListing& listing, std::string_view name) {
    const DirEntry* entry = files::FindEntry(listing.entries, name);
    if (!entry) return static_cast<const DirEntry*>(nullptr);
    const FsResult<bool> plain = files::IsPlainFile(listing.dir, *entry);
    if (!plain) return plain.status().error();
    return *plain ? entry : nullptr;
}

// A failed read ahead carries no error here: the read is done again by step, and it is that read's
// result, good or bad, which the caller sees.
FsResult<std::string> TakeOrRead(ReadAheadFile ahead,
                                 const std::function<FsResult<std::string>()>& readByStep) {
    if (ahead.read) return std::move(ahead.bytes);
    return readByStep();
}

FsResult<std::vector<std::string>> GroupDirs(const DirListing& root) {
    std::vector<std::string> names;
    for (const DirEntry& e : root.entries) {
        if (files::IsHidden(e.name) || !files::MatchesMask(e.name, FileNames().groupMask)) continue;
        const FsResult<files::EntryType> type = files::TypeOf(root.dir, e);
        // One entry of unknown type fails the whole list, so a caller never takes a shortened list
        // for the full one.
        if (!type) return type.status().error();
        if (*type == files::EntryType::Directory) names.push_back(e.name);
    }
    // The name rule is a total order (names are equal only when their bytes are).
    std::sort(names.begin(), names.end(), base::StoreNameBefore);
    return names;
}

bool ItemNameBefore(std::string_view a, std::string_view b) {
    const auto c = base::CompareStoreNames(IdOf(a), IdOf(b));
    // Full names count only where the IDs are equal: A.X and A.Y both have the ID A, so the whole
    // names decide. Without this the sort could leave such a pair in either order.
    return std::is_neq(c) ? std::is_lt(c) : base::StoreNameBefore(a, b);
}

// Keeps pointers to the listing's entries, so the listing must outlive the cursor and its entries
// must not change. Types are not looked up yet; Next does that.
ItemDirCursor::ItemDirCursor(const DirListing& group) : group_(group) {
    for (const DirEntry& e : group.entries) {
        if (files::IsHidden(e.name)) {
            // A hidden name is never an item, but it may mark a save in progress, which is kept
            // under its item's name for the readers of that item.
            if (std::optional<save::SaveInProgress> s = save::ParseMarker(e.name))
                saves_.emplace(s->item, std::move(*s));
            continue;
        }
        if (files::MatchesMask(e.name, FileNames().itemMask)) named_.push_back(&e);
    }
    std::sort(named_.begin(), named_.end(), [](const DirEntry* a, const DirEntry* b) {
        return ItemNameBefore(a->name, b->name);
    });
}

// Looks up types one entry at a time, so a caller that stops early neither pays for later entries
// nor meets their failures. name is set only when true is returned.
FsResult<bool> ItemDirCursor::Next(std::string& name) {
    while (next_ < named_.size()) {
        const DirEntry& e = *named_[next_++];
        const FsResult<files::EntryType> type = files::TypeOf(group_.dir, e);
        if (!type) return type.status().error();
        if (*type == files::EntryType::File) anyEntry_ = true;
        if (*type == files::EntryType::Directory) {
            anyEntry_ = true;
            name = e.name;
            return true;
        }
    }
    return false;
}

FsResult<ItemDirs> ItemDirsOf(const DirListing& group) {
    ItemDirCursor cursor(group);
    ItemDirs out;
    std::string name;
    for (;;) {
        const FsResult<bool> more = cursor.Next(name);
        if (!more) return more.status().error();
        if (!*more) break;
        out.names.push_back(name);
    }
    out.saves = cursor.Saves();
    // Asked only after the loop, as the cursor knows just the entries it has passed.
    out.anyEntry = cursor.AnyEntry();
    return out;
}

// Any failure ends up in listError, with the fields filled so far left as they are, so listError
// is to be looked at before the rest.
GroupProbe ProbeGroup(const Directory& root, const std::string& name, ProbeFor purpose) {
    GroupProbe p;
    FsResult<DirListing> listing = ListDirectoryAt(root, name);
    if (!listing) {
        p.listError = listing.status().error();
        return p;
    }
    p.listing = std::move(*listing);
    const FsResult<const DirEntry*> groupFile = PlainFileEntry(p.listing, FileNames().groupFile);
    if (!groupFile) {
        p.listError = groupFile.status().error();
        return p;
    }
    p.hasGroupFile = *groupFile != nullptr;
    // The name is copied as listed, for ReadGroupFileAhead to open within the listed directory.
    if (p.hasGroupFile) p.groupFileName = (*groupFile)->name;
    if (purpose == ProbeFor::Tab) {
        // Any entry counts, a plain file or a directory (not a device), looked up only where
        // the listing does not tell.
        for (const DirEntry& e : p.listing.entries) {
            if (files::IsHidden(e.name) || !files::MatchesMask(e.name, FileNames().itemMask))
                continue;
            const FsResult<files::EntryType> type = files::TypeOf(p.listing.dir, e);
            if (!type) {
                p.listError = type.status().error();
                return p;
            }
            if (*type == files::EntryType::Directory || *type == files::EntryType::File) {
                p.hasItemEntry = true;
                break;
            }
        }
    } else {
        // The other purposes need the item directories themselves. A group whose one item entry is
        // a plain file gets an empty names list, yet hasItemEntry is true.
        FsResult<ItemDirs> items = ItemDirsOf(p.listing);
        if (!items) {
            p.listError = items.status().error();
            return p;
        }
        p.items = std::move(*items);
        p.hasItemEntry = p.items.anyEntry;
    }
    if (purpose == ProbeFor::Survey) p.groupFile = ReadGroupFileAhead(p);
    return p;
}

// Gives an unread result both when there is nothing to read and when the read fails; the probe's
// directory must still be open.
ReadAheadFile ReadGroupFileAhead(const GroupProbe& probe) {
    if (probe.listError || !probe.hasGroupFile) return {};
    FsResult<std::string> bytes = files::ReadFileHead(
        probe.listing.dir.fs(), probe.listing.dir.fd(), probe.groupFileName, sizeof(Str255));
    if (!bytes) return {};
    return {true, std::move(*bytes)};
}

ItemAhead ReadItemAhead(const Directory& group, const std::string& name,
                        const save::SaveInProgress* save, std::size_t glyphBytes) {
    ItemAhead a;
    files::FileSystem& fs = group.fs();
    // The item directory is only a place to open its two files in, never listed: opened for
    // its name alone (O_PATH), which costs the look-up and nothing more, where a directory's
    // open is one more request to a file server (on SMB an open, its listing and a close).
    const FsResult<int> dir =
        fs.Open(group.fd(), name, O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOCTTY, 0);
    // Nothing is open yet here. Past this point the descriptor is a bare number, closed only at
    // the end, so a return added in between would leak it.
    if (!dir) return a;
    const save::NamesToRead names = namesOf(save);
    FsResult<std::string> item = firstThere(names.itemFile, [&](const std::string& n) {
        return files::ReadFileHead(fs, *dir, n, sizeof(ItemRecord));
    });
    if (item) {
        a.itemFile = {true, std::move(*item)};
        // The glyph is read only after its item file was, and a size of 0 asks for none. A larger
        // size than MaxGlyphBytes is cut down to it.
        if (glyphBytes != 0) {
            FsResult<std::string> glyph = firstThere(names.glyph, [&](const std::string& n) {
                return files::ReadPlainFile(fs, *dir, n, std::min(glyphBytes, MaxGlyphBytes()));
            });
            if (glyph) a.glyph = {true, std::move(*glyph)};
        }
    }
    (void)fs.Close(*dir);
    return a;
}

std::string ItemByStep::ItemFilePath() const {
    return store::ItemFile(dir);
}

std::string ItemByStep::GlyphPath() const {
    return ItemGlyph(dir);
}

FsResult<bool> ItemByStep::HasItemFile() const {
    for (const std::string& name : namesOf(save).itemFile) {
        const std::string path = dir + "/" + name;
        if (!files::IsHidden(name)) {
            FsResult<bool> found = FileFound(fs, path);
            // Found or failed, the answer is final; only a plain "not there" goes on to the next
            // name.
            if (!found || *found) return found;
            continue;
        }
        // A file aside of a save in progress: as it is written.
        const FsResult<struct stat> st = fs.Stat(files::kCwd, path, true);
        // Something other than a regular file under this name counts as not there, and the next
        // name is tried.
        if (st && S_ISREG(st->st_mode)) return true;
        if (!st && st.err() != ENOENT) return st.status().error();
    }
    return false;
}

FsResult<std::string> ItemByStep::ItemFile() const {
    return firstThere(namesOf(save).itemFile, [&](const std::string& name) {
        return ReadRecord(fs, dir + "/" + name, sizeof(ItemRecord));
    });
}

FsResult<std::string> ItemByStep::Glyph() const {
    return firstThere(namesOf(save).glyph, [&](const std::string& name) {
        return files::ReadBitmapFile(fs, dir + "/" + name);
    });
}

// Tries the same names in the same order as Glyph, but reads through ReadRecord with the given
// size instead of as a bitmap file.
FsResult<std::string> ItemByStep::GlyphHead(std::size_t size) const {
    return firstThere(namesOf(save).glyph, [&](const std::string& name) {
        return ReadRecord(fs, dir + "/" + name, size);
    });
}

} // namespace orva::store
