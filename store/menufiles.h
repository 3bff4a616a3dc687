// The reading steps that the launcher's reads (menureader.cpp) and the menu survey
// (menusurvey.cpp) share, so that both read the menu alike: the store's names as a listing shows
// them, a directory listed once, a group directory probed from one listing, the editor's order
// of a group's items, an item's two files read ahead, and a glyph read whole.
//
// A read done here in a listed directory is a read ahead: where it does not simply succeed, the
// step that wanted it reads the file again by its path, so that the error is the step's own.
#pragma once

#include "platform/files/dosfs.h"
#include "store/records.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orva::store {

// The last parts of the store's paths (paths.h), as a listing shows them.
const std::string& TitleName();     // ORVALIN.CFG
const std::string& GroupFileName(); // ORVALIN.GRP
const std::string& GroupMask();     // *.GRP
const std::string& ItemMask();      // *.ITM
const std::string& ItemFileName();  // ORVALIN.ITM
const std::string& GlyphName();     // ORVALIN.BMP

// A counted string from a record file's first bytes, as ReadStr255File reads it.
Str255 Str255Of(const std::string& bytes);

// A directory as one operation listed it: each is listed once per start-up, page build or
// survey.
struct DirListing {
    files::Directory dir; // not open: it could not be opened (dir.error())
    std::vector<files::DirEntry> entries;
    bool slow = false; // the listing waited on a file server: read ahead
};

void ListDirectory(DirListing& listing, const std::string& path);

// The listed entry that a look-up of name finds, when it is a plain file; else nullptr.
const files::DirEntry* PlainFileEntry(const DirListing& listing, std::string_view name);
// The first size bytes of that entry's file, read in the listed directory; false when that
// did not simply succeed.
bool ReadHeadAt(const DirListing& listing, const files::DirEntry& entry, std::size_t size,
                std::string& bytes);

// Pass 1 of the launcher's start-up: the root's directories named *.GRP (each entry's type from
// the listing where it tells), in the sorted list box's order, ascending by the store's one rule
// for names.
std::vector<std::string> GroupDirs(const DirListing& root);

// What one listing of a group directory tells: whether it has its group file and an entry
// named *.ITM (a plain file too); its group file read ahead; for a survey, its item
// directories.
struct GroupProbe {
    DirListing listing;
    bool hasGroupFile = false;
    bool hasItemEntry = false;
    bool groupFileRead = false;        // else the step reads the file itself
    std::string groupFile;             // its first bytes, up to a counted string's
    std::vector<std::string> itemDirs; // Survey: in the editor's order
};

enum class ProbeFor {
    Tab,    // the launcher's test: the first *.ITM entry is enough; the group file is read
            // only for a group that gets a tab
    Survey, // every entry's type, the item directories, and the group file whenever it is there
};

GroupProbe ProbeGroup(int rootFd, const std::string& name, ProbeFor purpose);

// The editor's order of a group's items: the name rule's order of their IDs (a directory's
// name up to its first dot), names of one ID by the rule's order of the whole names.
bool ItemNameBefore(std::string_view a, std::string_view b);

// An item's files read ahead in its group directory, the item file before its glyph (a save
// replaces the glyph first, so a glyph read after its item file is never older than it).
struct ItemAhead {
    bool itemRead = false;
    std::string itemFile; // its first bytes, up to a record's
    bool glyphRead = false;
    std::string glyph;
};

ItemAhead ReadItemAhead(int groupFd, const std::string& name);

} // namespace orva::store
