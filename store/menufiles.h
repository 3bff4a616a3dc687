// The reading steps that the launcher's reads (menureader.cpp), the editor's lists and the
// check's survey (menusurvey.cpp) share, so that all read the menu alike: a directory listed
// once, the root's groups in their order, a group directory probed from one listing, a group's
// items in the editor's order with the saves in progress that its listing shows, an item's two
// files read ahead, and a file taken as read ahead or else read by its step.
#pragma once

#include "platform/files/directory.h"
#include "store/failure.h"
#include "store/records.h"
#include "store/save/journal.h"
#include "store/storenames.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::store {

// A glyph is a button picture: the bitmap reader's limit is the store's.
std::size_t MaxGlyphBytes();

// How the user meets a failed call: what they asked for decides the words. The one place where
// a status becomes what the user reads; file names the path the user knows (the final name of
// a file written aside, the directory of a listing). A listing that failed, whatever was asked,
// is the directory's "Cannot list".
enum class Asked {
    Read,      // "Cannot open file"
    Picture,   // the same, or "Bitmap image is not valid" for a file far too large to be one
    Write,     // "Cannot create file", or "Disk full" for a full disk or quota
    Directory, // the text of the DOS code
    List,      // "Cannot list DIR: " and the text of the DOS code
};
Failure FailureOf(const files::FsError& error, Asked asked, const std::string& file);

// The names of an item's files as a save deals in them.
const save::ItemNames& ItemFileNames();

// A directory as one operation listed it: each is listed once per start-up, page build or
// survey.
struct DirListing {
    files::Directory dir;
    std::vector<files::DirEntry> entries;
    bool slow = false; // the listing waited on a file server: read ahead
};

files::FsResult<DirListing> ListDirectory(files::FileSystem& fs, const std::string& path);
files::FsResult<DirListing> ListDirectoryAt(const files::Directory& parent,
                                            const std::string& name);

// The listed entry that a look-up of name finds, when it is a plain file; else nullptr.
files::FsResult<const files::DirEntry*> PlainFileEntry(const DirListing& listing,
                                                       std::string_view name);

// A file's bytes as a read ahead left them, taken by the step that wants the file: where the
// read ahead did not simply succeed, the step reads the file itself (readByStep, by its path),
// so that the error is the step's own, at its place.
struct ReadAheadFile {
    bool read = false;
    std::string bytes;
};
files::FsResult<std::string>
TakeOrRead(ReadAheadFile ahead, const std::function<files::FsResult<std::string>()>& readByStep);

// Pass 1 of the launcher's start-up: the root's directories named *.GRP (each entry's type from
// the listing where it tells), in the sorted list box's order, ascending by the store's one rule
// for names.
files::FsResult<std::vector<std::string>> GroupDirs(const DirListing& root);

// A group listing's entries named *.ITM in the editor's order, each looked up (where the
// listing does not tell its type) only when it is reached: its item directories one at a time;
// and the saves between their commit and their end that the listing shows, by item directory.
class ItemDirCursor {
public:
    explicit ItemDirCursor(const DirListing& group);
    // The next item directory's name: false at the end. A look-up that fails is its error.
    files::FsResult<bool> Next(std::string& name);
    // Of the entries reached so far, one named *.ITM was a directory or a plain file.
    bool AnyEntry() const { return anyEntry_; }
    const std::map<std::string, save::SaveInProgress>& Saves() const { return saves_; }

private:
    const DirListing& group_;
    std::vector<const files::DirEntry*> named_;
    std::size_t next_ = 0;
    bool anyEntry_ = false;
    std::map<std::string, save::SaveInProgress> saves_;
};

// All of a group's item directories in the editor's order, with the saves in progress.
struct ItemDirs {
    std::vector<std::string> names;
    std::map<std::string, save::SaveInProgress> saves;
    bool anyEntry = false; // an entry named *.ITM: a directory or a plain file
};
files::FsResult<ItemDirs> ItemDirsOf(const DirListing& group);

// What one listing of a group directory tells: whether it has its group file and an entry
// named *.ITM (a plain file too); its group file read ahead; for a survey, its item directories.
struct GroupProbe {
    std::optional<files::FsError> listError; // the listing failed: nothing else is known
    DirListing listing;
    bool hasGroupFile = false;
    std::string groupFileName; // its name as listed
    bool hasItemEntry = false;
    ReadAheadFile groupFile; // its first bytes, up to a counted string's
    ItemDirs items;          // Survey: all of them
};

enum class ProbeFor {
    Tab,    // the launcher's test: the first *.ITM entry is enough; the group file is not read
            // here (ReadGroupFileAhead), so that what waits on the test alone need not wait
    Survey, // every entry's type, the item directories, and the group file whenever it is there
};

GroupProbe ProbeGroup(const files::Directory& root, const std::string& name, ProbeFor purpose);
// The group file that a probe found, read in the listed directory: its first bytes, up to a
// counted string's; not read where the probe found none or its read did not simply succeed.
ReadAheadFile ReadGroupFileAhead(const GroupProbe& probe);

// The editor's order of a group's items: the name rule's order of their IDs (a directory's
// name up to its first dot), names of one ID by the rule's order of the whole names.
bool ItemNameBefore(std::string_view a, std::string_view b);

// An item's files read ahead in its group directory, the item file before its glyph (a save
// replaces the glyph first, so a glyph read after its item file is never older than it); of an
// item whose save the listing shows in progress, the files that save says are the item. A glyph
// larger than glyphBytes is left to its step (0: the glyph is not read ahead at all), so that a
// reader holding many items ahead holds a bounded number of bytes.
struct ItemAhead {
    ReadAheadFile itemFile; // its first bytes, up to a record's
    ReadAheadFile glyph;
};
ItemAhead ReadItemAhead(const files::Directory& group, const std::string& name,
                        const save::SaveInProgress* save, std::size_t glyphBytes = MaxGlyphBytes());

// The item's files as its step reads them by their paths (found without regard to case), where
// no read ahead simply succeeded: whether its item file is there, its first bytes, and its glyph.
// Of an item whose save is in progress, the files that save says are the item.
struct ItemByStep {
    files::FileSystem& fs;
    std::string dir; // the item directory's path
    const save::SaveInProgress* save = nullptr;

    // Whether it has its item file: a look-up that fails otherwise than by finding none is
    // its error.
    files::FsResult<bool> HasItemFile() const;
    files::FsResult<std::string> ItemFile() const;
    // The glyph: missing or unreadable is the error (ENOENT for none at all); EFBIG for one far
    // too large to be a picture.
    files::FsResult<std::string> Glyph() const;
    // The glyph's first bytes (at most size), found as Glyph finds it; a longer one is no error.
    files::FsResult<std::string> GlyphHead(std::size_t size) const;
    // The paths the two are read at.
    std::string ItemFilePath() const;
    std::string GlyphPath() const;
};

} // namespace orva::store
