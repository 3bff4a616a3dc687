// The menu as the two programs read it: the launcher's start-up (the title, the tabs, the first
// page) and page builds, and the editor's reads of one title, group or item. With the writer
// (menuwriter.h) it is the forms' door to the menu: they name no file of the store and open none.
//
// The launcher's reads are those of its steps one after the other: each step takes its result
// when it reaches it, and where the store answers slowly (a file server) the files the next
// steps need are read ahead, together, on worker threads. A read ahead that did not simply
// succeed is done again by its step, so every error is the one the step gives, at its own place
// and in their order; an item file is read before its glyph (a save replaces the glyph first, so
// a glyph read after its item file is never older than it). Nothing is kept from one start-up or
// page build to the next.
#pragma once

#include "platform/files/dosfs.h"
#include "store/records.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orva::store {

// A glyph is a button picture: the bitmap reader's limit is the store's.
inline constexpr std::size_t kMaxGlyphBytes = files::kMaxBitmapBytes;

// One group that gets a tab, as the start-up found it.
class GroupTab {
public:
    // The group directory: the store root and its name, without a '/' at its end. A page of
    // the tab is read from it (ReadPage).
    const std::string& Dir() const { return dir_; }
    // The group file's counted string, the tab's caption: read ahead, or read now. Throws
    // FileOpenError naming the group file.
    Str255 Description() const;

private:
    friend class MenuStartup;
    std::string dir_;
    bool descriptionRead_ = false;
    Str255 description_;
};

// One item of a page: an item directory that holds its item file. Each file is read when it is
// first asked for (unless read ahead); a page build asks for the record before the glyph.
class PageItem {
public:
    // Throws FileOpenError naming the item file.
    const ItemRecord& Record();
    // The glyph file's bytes, for the bitmap reader. Not tested for first: a missing glyph is
    // FileOpenError naming it, as is one that cannot be read; one too large to be a button's
    // picture is InvalidImageError.
    std::string GlyphBytes();

private:
    friend struct PageReading;
    std::string dir_; // the item directory
    bool recordRead_ = false;
    ItemRecord record_;
    bool glyphRead_ = false;
    std::string glyph_;
};

// A page's items, each handed over when the page build reaches it; the build stops at the
// first exception that show() throws (or that an item's reads throw inside it).
using ShowItem = std::function<void(PageItem& item)>;

// The page of a tab: the group's item directories that hold an item file, in the editor's
// order (the name rule's order of their IDs), the first maxItems of them. A group directory
// that is gone, or holds no item, gives an empty page.
void ReadPage(const std::string& groupDir, int maxItems, const ShowItem& show);

struct StartupListings;

// One start-up of the launcher: the store root listed once, for the title file and the groups;
// the first tab's group listed once, for its test and for its page. Made by the start-up and
// gone with it.
class MenuStartup {
public:
    explicit MenuStartup(std::string root);
    ~MenuStartup();
    MenuStartup(const MenuStartup&) = delete;
    MenuStartup& operator=(const MenuStartup&) = delete;

    // The title file's counted string; empty when there is none. Throws FileOpenError.
    Str255 Title() const;
    // The groups that get tabs, handed over one at a time: in the sorted order of their
    // directory names, those that have their group file and an entry named *.ITM (a plain
    // file too), at most maxTabs. Stops at the first exception that add() throws.
    void ForEachTab(int maxTabs, const std::function<void(const GroupTab& tab)>& add);
    // The first tab's page (after ForEachTab), from the listing that found its group.
    void ReadFirstPage(int maxItems, const ShowItem& show);

private:
    std::string root_;
    std::unique_ptr<StartupListings> listings_;
};

// The editor's reads, one file each, by IDs. A look-up that fails otherwise than by finding no
// file (EIO on a flaky share) throws FileOpenError, as does a failing read: taken for a missing
// file, the editor would show it blank, ready to be saved over the real one.

// The title file's counted string; nullopt when there is no title file.
std::optional<Str255> ReadTitle(const std::string& root);
// The group's description; nullopt when the group has no group file.
std::optional<Str255> ReadGroup(const std::string& root, std::string_view groupId);
// The item's record; nullopt when the item directory holds no item file.
std::optional<ItemRecord> ReadItem(const std::string& root, std::string_view groupId,
                                   std::string_view itemId);
// The item glyph's bytes, as PageItem::GlyphBytes reads them.
std::string ReadGlyph(const std::string& root, std::string_view groupId, std::string_view itemId);
// Whether the item's glyph is known to be no file: missing, or something else than a file in
// its place. A look-up that fails otherwise (a flaky share) proves nothing: false.
bool GlyphKnownAbsent(const std::string& root, std::string_view groupId, std::string_view itemId);

} // namespace orva::store
