// The menu store as one object: the menu at a store root, read and written through the file
// system the program's start made (or a test handed in). It is the forms' one door to the menu:
// they name no file of the store and open none, and include nothing else of store/ but the
// record layouts (records.h) and the clock (clock.h).
//
// Below it every call gives one status (platform/files/filesystem.h); here, and only here, a
// failure becomes what the user reads: a Failure, a plain value that the launcher's reads hand
// over at the place their steps would stop, and that the editor's operations throw as the
// errors of base/errors.h. A listing that fails is such a failure, never an empty directory.
//
// The launcher's reads give plain values (the title; the tabs up to where a read stopped, with
// that failure at its place; a page's records and glyph bytes, with the failure where the build
// would stop), computed without touching a widget, which its form applies in order. Where the
// store answers slowly (a file server) the files the next steps need are read ahead, together,
// on worker threads; what the values hold, failures included, is what reading them one after the
// other gives. Nothing is kept from one start-up or page build to the next.
#pragma once

#include "platform/files/filesystem.h"
#include "store/failure.h"
#include "store/records.h"
#include "store/storenames.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::store {

// The directory of the running executable, symbolic links resolved, ending in '/'.
std::string StoreRoot(files::FileSystem& fs);

// The store root for this process, ending in '/': the directory `--store` names (storeOption),
// else the one the workstation's setting names for programs installed on its own disk, else
// programDir, the program's own (store/location.h). The store itself is not looked at. Says
// its message on stderr after "program: "; nullopt where the program is to end.
std::optional<std::string> LocateStore(const char* program,
                                       const std::optional<std::string>& storeOption,
                                       const std::string& programDir);

// A page holds ten buttons, the tab strip ten tabs.
inline constexpr std::size_t kShownItems = 10;
inline constexpr std::size_t kShownGroups = 10;

// What the launcher's start-up read, in the order of its steps.
struct TabRead {
    std::string dir; // the group directory: the store root and its name, no '/' at its end
    Str255 caption;  // its group file's counted string
};
struct ButtonRead {
    ItemRecord record;
    std::string glyph; // the glyph file's bytes, for the bitmap reader
};
struct PageRead {
    // The group's item directories that hold an item file, in the editor's order (the name
    // rule's order of their IDs), the first ten of them, as far as the build got.
    std::vector<ButtonRead> buttons;
    // Where the build stops, after the buttons: an item file or glyph that could not be read,
    // or the group's listing.
    std::optional<Failure> failure;
};
struct StartRead {
    Str255 title; // empty: there is no title file
    // The title's read failed: the start-up stops there.
    std::optional<Failure> titleFailure;
    // The groups that get tabs: in the sorted order of their directory names, those that have
    // their group file and an entry named *.ITM (a plain file too), at most ten.
    std::vector<TabRead> tabs;
    // Where the tabs stop, after those: the root's listing, a group's, or a group file's read.
    std::optional<Failure> tabsFailure;
    // The first tab's page, when there is a tab and the tabs did not stop.
    PageRead firstPage;
};

// The editor's start, from one listing of the store root.
struct EditorStart {
    // The root could not be listed: nothing was recovered, no group listed.
    std::optional<Failure> listFailure;
    // Saves found stopped half-way and left as they are: their editor still runs (on this
    // host; elsewhere, its intent is fresh), or what they left could not be dealt with now.
    int savesLeft = 0;
};

// A group's items as the editor lists them.
struct GroupItems {
    // The item directories' IDs (names up to their first dot) in the editor's order.
    std::vector<std::string> ids;
    // How many of them come before the first one past the tenth that the launcher shows (it
    // shows the first ten in this order that hold an item file): those from here on never show.
    std::size_t shownEnd = 0;
};

// What the check is told of the menu (see MenuSurvey).
// Why a read failed: the users' text of its error, empty where it did not fail. noAnswer: it did
// not answer within the time the file system gives a call (files::kNoAnswer, timedfs.h); text
// is then the path of what did not answer.
struct SurveyedError {
    std::string text;
    bool noAnswer = false;
    bool empty() const { return text.empty(); }
};
struct SurveyedTitle {
    bool present = false; // the listing holds it, a plain file
    std::string bytes;    // its first bytes, up to a counted string's
    SurveyedError error;  // why it could not be read
};
struct SurveyedGroup {
    std::string name;        // the directory's name as listed
    std::string dir;         // its path: the store root and the name
    SurveyedError listError; // why it could not be listed
    bool hasGroupFile = false;
    std::string groupFile;        // the group file's first bytes, up to a counted string's
    SurveyedError groupFileError; // why it could not be read (not when there is none)
    bool hasItemEntry = false;    // an entry named *.ITM, a plain file too, as the launcher counts
    std::vector<std::string> itemDirs; // its item directories as listed, in the editor's order
};
// What became of an item's glyph file. It is looked at only when the item file was read, as the
// launcher's page build reads it after its item file, and only for the group's first ten items
// with their item file, the ones a page shows.
enum class SurveyedGlyph {
    NotRead,    // the item file was not read
    PastShown,  // not read: the item comes after its group's tenth with an item file
    Read,       // glyphBytes hold it, or, for one too large to be held ahead that does not
                // begin as a bitmap file does, its first bytes only
    Missing,    // no file of that name (or not a plain file)
    Unreadable, // glyphError: it could not be opened or read
    TooLarge,   // glyphError: far too large to be a button's picture, so not read
};
struct SurveyedItem {
    std::string name; // the directory's name as listed
    // Whether it holds its item file. Without one, itemError set says that the look-up failed.
    bool hasItemFile = false;
    // The look-up listed the item directory (for a name in another case) and that listing
    // failed: the launcher's page build stops at the item, as at an item file it cannot read,
    // where a look-up that fails otherwise passes the item over. itemError says why.
    bool listFailed = false;
    // The item file's first bytes, up to a record's: fewer for a file shorter than its record.
    std::string itemFile;
    SurveyedError itemError; // why it could not be looked up or read
    SurveyedGlyph glyph = SurveyedGlyph::NotRead;
    std::string glyphBytes;
    SurveyedError glyphError;
};
// A save of an item that stopped half-way and was left in the store: its intent at the root
// (the item's lock), whose editor no longer runs (on this host) or is past its time (elsewhere).
// The next editor's start finishes or undoes it.
struct SurveyedSave {
    std::string intent; // the intent's name at the root
    std::string group;  // the group directory's name, as the intent names it
    std::string item;   // the item directory's name
};

// The menu read whole as the launcher of this workstation would read it, for the check: the
// store root listed once, each group directory listed once, and each file read once, ahead and
// together on worker threads where the store answers slowly, in the order the check takes them.
// Plain values: each file's bytes, or that it is not there, or the users' text of the error its
// read gave. Nothing is written and nothing is kept once a group is handed over.
class MenuSurvey {
public:
    MenuSurvey(MenuSurvey&&) noexcept;
    ~MenuSurvey();

    // Whether the root could be listed; if not, why (the text of its DOS code), and there is
    // nothing more to survey.
    bool Listed() const;
    const std::string& ListError() const;
    // The root's listing did not answer in the time the file system gives a call.
    bool ListNoAnswer() const;
    const SurveyedTitle& Title() const;
    // The saves the root's listing shows left half-way, in the order of their intents' names.
    const std::vector<SurveyedSave>& SavesLeft() const;
    // The group directories (named *.GRP) the root holds.
    std::size_t GroupCount() const;
    // Each group directory in the launcher's order (its sorted list of them), each followed by
    // its item directories in the editor's order. Once.
    void ForEachGroup(const std::function<void(const SurveyedGroup& group)>& onGroup,
                      const std::function<void(const SurveyedItem& item)>& onItem);

private:
    friend class Menu;
    struct Reads;
    explicit MenuSurvey(std::unique_ptr<Reads> reads);
    std::unique_ptr<Reads> reads_;
};

class Menu {
public:
    // root: the store root, ending in '/'. fs must outlive the menu.
    Menu(std::string root, files::FileSystem& fs);
    ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    const std::string& Root() const { return root_; }

    // The launcher: its start-up (maxTabs tabs, the first page of maxButtons), and the page of
    // a tab, read afresh.
    StartRead ReadStart(int maxTabs, int maxButtons) const;
    PageRead ReadPage(const std::string& groupDir, int maxButtons) const;

    // The editor's start, before its window shows: the root listed once; each group directory's
    // ID (a *.GRP directory's name up to its first dot) handed to eachGroup as it is listed, and
    // every item save that stopped half-way finished or undone.
    EditorStart StartEditor(const std::function<void(std::string_view groupId)>& eachGroup);

    // The editor's reads, one file each, by IDs. A look-up that fails otherwise than by finding
    // no file (EIO on a flaky share) throws FileOpenError, as does a failing read: taken for a
    // missing file, the editor would show it blank, ready to be saved over the real one.
    // The title file's counted string; nullopt when there is no title file.
    std::optional<Str255> ReadTitle() const;
    // The group's description; nullopt when the group has no group file.
    std::optional<Str255> ReadGroup(std::string_view groupId) const;
    // The group's items (ListError when its listing fails; a group directory that is gone has
    // none).
    GroupItems ReadItems(std::string_view groupId) const;
    // The item's record; nullopt when the item directory holds no item file.
    std::optional<ItemRecord> ReadItem(std::string_view groupId, std::string_view itemId) const;
    // The item glyph's bytes, not tested for first: FileOpenError naming it where it is missing
    // or cannot be read, InvalidImageError where it is far too large to be a picture.
    std::string ReadGlyph(std::string_view groupId, std::string_view itemId) const;
    // Whether the item's glyph is known to be no file: missing, or something else than a file in
    // its place. A look-up that fails otherwise (a flaky share) proves nothing: false.
    bool GlyphKnownAbsent(std::string_view groupId, std::string_view itemId) const;
    // The blank picture the editor builds item pictures on (ORVADEX.BMP), read afresh; throws
    // as ReadGlyph. ownDir: the program's own directory, whose copy is read where a store named
    // apart from the programs has none (empty: the store's only; see ShippedFile).
    std::string PreviewBitmap(const std::string& ownDir = {}) const;
    // The path of a file that comes with the programs (the README): the store's, where the
    // store holds it or is ownDir (or ownDir is empty); else the one in ownDir, where that
    // exists. A look-up that fails otherwise than by absence keeps the store's, so that its
    // read reports the store's error.
    std::string ShippedFile(const std::string& ownDir, const std::string& name) const;

    // The editor's writes. Each file takes the old one's place whole (written beside it, then
    // renamed over it, keeping its group and mode), so a launcher reading meanwhile sees the
    // old one or the new one. Failures are thrown as the errors of base/errors.h; what a failed
    // save made is removed again, except the directories that making the group's or item's
    // directory made.
    //
    // Told that a save put its group or item in place; isNew: its directory was not there
    // before (in any letter case), so the editor lists it. Called also when only the
    // directory's sync then failed: the save is reported failed after it, but what it wrote is
    // whole and stays.
    using SavedInPlace = std::function<void(bool isNew)>;
    // The group directory (made where missing) and its group file. An ID that would name
    // another place than a directory of the store is refused with InOutError(3). Returns false,
    // writing nothing, when the directory is not there after it was made.
    bool SaveGroup(std::string_view groupId, const Str255& description, const SavedInPlace& saved);
    // The item directory (made where missing; a group directory gone since it was listed is
    // not made again: FileOpenError naming its group file, nothing made), then the glyph and
    // the item file, the glyph first, as one transaction (ItemBusyError while another editor
    // saves the item). Whole or not at all, also across a crash: a save that fails puts the
    // old glyph back or removes the new one; one stopped half-way is finished or undone by the
    // next editor's start, and launchers meanwhile show the old item or the new one whole.
    // glyphBytes: a Windows bitmap file; none (a picture that could not be encoded) is a glyph
    // that cannot be made, FileCreateError naming it. Refuses an unsafe ID and returns false
    // as SaveGroup does. Where the start could not list the root, the root is listed (and
    // what it found recovered) first.
    bool SaveItem(std::string_view groupId, std::string_view itemId, const ItemRecord& record,
                  std::string_view glyphBytes, const SavedInPlace& saved);
    // The whole directory, where it exists. Throws InOutError when it cannot be removed (a
    // read-only file stays in it).
    void DeleteGroup(std::string_view groupId);
    void DeleteItem(std::string_view groupId, std::string_view itemId);
    // The title file, made anew whole and renamed over the old one, or made where missing.
    void WriteTitle(const Str255& title);
    // An empty title file, made for a store that has none. Throws FileCreateError.
    void MakeEmptyTitle();

    // The check's reading of the whole menu.
    MenuSurvey Survey() const;

private:
    // Lists the root and finishes or undoes the saves it finds stopped, where the start has
    // not; throws the listing's failure.
    void recoverFirst();

    std::string root_;
    files::FileSystem& fs_;
    bool recovered_ = false;
};

} // namespace orva::store
