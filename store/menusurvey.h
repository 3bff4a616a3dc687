// The menu read whole, as the launcher of this workstation would read it, for the editor's
// check (orvadex --check): the store root listed once, each group directory listed once, and
// each file read once, ahead and together on worker threads where the store answers slowly (a
// file server), in the order the check takes them. What it hands over are plain values: each
// file's bytes, or that it is not there, or the text of the error its read gave (the text the
// programs give: a read ahead that did not simply succeed is done again by path, as
// menureader.h does it). Nothing is written and nothing is kept once a group is handed over.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orva::store {

// The title file, from the root's listing.
struct SurveyedTitle {
    bool present = false; // the listing holds it, a plain file
    std::string bytes;    // its first bytes, up to a counted string's
    std::string error;    // why it could not be read; empty when it was
};

// One group directory, in the launcher's order of them.
struct SurveyedGroup {
    std::string name;      // the directory's name as listed
    std::string dir;       // its path: the store root and the name
    std::string listError; // why it could not be listed (an I/O error's text); empty when it was
    bool hasGroupFile = false;
    std::string groupFile;      // the group file's first bytes, up to a counted string's
    std::string groupFileError; // why it could not be read; empty when it was (or is none)
    bool hasItemEntry = false;  // an entry named *.ITM, a plain file too, as the launcher counts
    std::vector<std::string> itemDirs; // its item directories as listed, in the editor's order
};

// What became of an item's glyph file. It is looked at only when the item file was read, as the
// launcher's page build reads it after its item file.
enum class SurveyedGlyph {
    NotRead,    // the item file was not read
    Read,       // glyphBytes hold it
    Missing,    // no file of that name (or not a plain file)
    Unreadable, // glyphError: it could not be opened or read
    TooLarge,   // glyphError: far too large to be a button's picture, so not read
};

// One item directory of a group, in the editor's order.
struct SurveyedItem {
    std::string name; // the directory's name as listed
    // Whether it holds its item file. Without one, itemError set says that the look-up failed.
    bool hasItemFile = false;
    // The item file's first bytes, up to a record's: its size read is itemFile.size(), fewer
    // than a record's for a file shorter than its record.
    std::string itemFile;
    std::string itemError; // why it could not be looked up or read; empty when it was
    SurveyedGlyph glyph = SurveyedGlyph::NotRead;
    std::string glyphBytes;
    std::string glyphError;
};

class MenuSurvey {
public:
    // Lists the store root (ending in '/') and reads its title file.
    explicit MenuSurvey(std::string root);
    ~MenuSurvey();
    MenuSurvey(const MenuSurvey&) = delete;
    MenuSurvey& operator=(const MenuSurvey&) = delete;

    // Whether the root could be listed; if not, why (an I/O error's text), and there is nothing
    // more to survey.
    bool Listed() const;
    const std::string& ListError() const;
    const SurveyedTitle& Title() const;
    // The group directories (named *.GRP) the root holds.
    std::size_t GroupCount() const;
    // Each group directory in the launcher's order (its sorted list of them), each followed by
    // its item directories in the editor's order. Once.
    void ForEachGroup(const std::function<void(const SurveyedGroup& group)>& onGroup,
                      const std::function<void(const SurveyedItem& item)>& onItem);

private:
    struct Reads;
    std::unique_ptr<Reads> reads_;
};

// The last parts of the store's paths, for texts that name them.
struct StoreFileNames {
    std::string title;     // ORVALIN.CFG
    std::string groupFile; // ORVALIN.GRP
    std::string itemMask;  // *.ITM
    std::string itemFile;  // ORVALIN.ITM
    std::string glyph;     // ORVALIN.BMP
};
const StoreFileNames& FileNames();

// Whether the launcher's start could make dir (an item's working directory as it gives it,
// found without regard to case) the current directory: 0, else the DOS error code its ChDir
// would fail with (3: missing or not a directory). Asked without changing the current
// directory.
int WorkingDirError(const std::string& dir);

} // namespace orva::store
