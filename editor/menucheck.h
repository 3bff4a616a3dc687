// orvadex --check: the menu of a store read as the launcher of this workstation reads it, and
// every button, tab or file that would not work there, as findings. Nothing is written and no
// window is opened, so it runs from a login script or a scheduled job without a display.
//
// The reading is the store's (store/menusurvey.h: each file read once, ahead on worker threads
// where the store answers slowly, with the programs' own error texts); here the values it hands
// over are judged as the launcher would take them, and the findings formatted.
#pragma once

#include "platform/files/filesystem.h"
#include "store/menu.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace orvadex {

// What is wrong, each with its fixed identifier (MenuCheckCode) and a short fixed text.
enum class CheckCode {
    NoTitle,              // the store: no title file
    NoShownGroup,         // the store: no group that the launcher shows
    NoGroupFile,          // a group directory without its group file: not shown
    NoItems,              // a group directory without any *.ITM entry: not shown
    PastTenGroups,        // a group after the tenth shown one: not shown
    AfterUnreadableTitle, // a group not shown: the start stops at the title file
    AfterUnreadableGroup, // a group not shown, or the first tab without buttons: the start
                          // stops at an earlier group's file
    EmptyTab,             // a group shown with no button: no item has its item file
    PastTenPrograms,      // an item after its group's tenth: not shown
    NoItemFile,           // an item directory without its item file: not shown
    ItemUnreadable,       // an item directory whose item file cannot be looked up: not shown
    AfterFailedItem,      // an item not shown: its page build stops at an earlier item
    ShortItemFile,        // an item file shorter than its record
    NoCommand,            // an empty command line: the button starts nothing
    ProgramNotFound,      // the command line's program is not found from this workstation
    NotExecutable,        // the program is there but cannot be executed
    PassedOver,           // the program is passed over: others can write it or its directory
    CurrentDirOnly,       // the program is found only in the current directory
    BadWorkingDir,        // the working directory cannot be made current
    NoGlyph,              // the item's picture file is missing
    GlyphUnreadable,      // the picture file cannot be read
    NotABitmap,           // the picture file is no Windows bitmap
    UndefinedByte,        // a text holds a byte that Windows-1252 leaves undefined
    SaveLeft,             // a save of an item stopped half-way and left in the store
    NoAnswer,             // a read did not answer within the check's time
    ReadFailed,           // a read of the store failed
};

// The identifier scripts see: "no-title", "program-not-found", ...
const char* MenuCheckCode(CheckCode code);

struct Finding {
    std::string group;       // the group's ID as listed (UTF-8); empty for the store
    std::string item;        // the item's ID; empty for the store and for a group
    std::string description; // the item's description, or the group's (UTF-8)
    CheckCode code = CheckCode::ReadFailed;
    std::string text; // what is wrong, with the name or path it concerns
};

struct CheckReport {
    bool listed = false;       // false: the store's directory could not be listed
    std::string listError;     // why not, as the error text
    bool listNoAnswer = false; // the listing did not answer within the check's time
    int groups = 0;            // group directories checked
    int programs = 0;          // item directories checked
    // The store's findings first, then by group in the launcher's order of the group
    // directories, and within a group by item in the editor's order.
    std::vector<Finding> findings;
};

// Checks the menu. Programs are looked for, through fs, as the launcher's start looks for them
// from here: in the item's working directory, else in the current directory, then on PATH; the
// current directory is never changed.
CheckReport CheckMenu(const orva::store::Menu& menu, orva::files::FileSystem& fs);

// One line per finding and the summary line, for a person, in UTF-8: control characters and
// bytes that are not UTF-8 in a field written as \xNN, a backslash as \\.
std::string CheckLines(const CheckReport& report);
// A header line, then one line per finding: group, item, code and text, tab-separated, in
// UTF-8: in a field, control characters (C1 ones by their UTF-8 bytes), bytes that are not
// UTF-8 and double quotes written as \xNN, a backslash as \\. No field is quoted.
std::string CheckTsv(const CheckReport& report);
// The lines in another character set (a locale's, as nl_langinfo(CODESET) names it): each
// character it holds in it, each other one as \xNN of its UTF-8 bytes.
std::string InCodeset(std::string_view utf8, const std::string& codeset);

// The time a read gets to answer, unless --timeout says otherwise.
inline constexpr std::chrono::milliseconds kDefaultCheckTimeout{5000};

// For the program's entry: checks the store at root (on the POSIX file system, each call given
// timeout to answer), prints the result on stdout (or the reason it cannot on stderr) and gives
// the exit status: 0 no finding, 1 findings, 3 the store's directory cannot be listed or does
// not answer. Where a read given up on is still held by the kernel, the process ends here,
// once all is printed, without waiting for it.
int RunMenuCheck(const std::string& root, bool tsv,
                 std::chrono::milliseconds timeout = kDefaultCheckTimeout);

} // namespace orvadex
