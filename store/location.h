// Which directory is the menu store. Without a word from outside it is the program's own
// directory, as it always was. `--store DIR` names another; so does the workstation's setting
// (/etc/orva/store) for the programs installed on its own disk, so that a login never runs a
// program from a share that may not answer. None of this looks at the store itself: a share
// that does not answer would hold the start before any window, and a button's working
// directory made current later must not move a relative store.
#pragma once

#include "platform/files/filesystem.h"

#include <functional>
#include <optional>
#include <string>

namespace orva::store {

// The setting: its first line that is neither blank nor a comment ('#') is the store's
// absolute path.
inline constexpr const char* kStoreSetting = "/etc/orva/store";
// Laid by the install beside the programs, its first line the directory it installed them in.
// The setting applies to programs run from that very directory; a copy of the directory on a
// share (the package's /opt/orva exported and mounted elsewhere) keeps its own directory.
inline constexpr const char* kInstallMarker = "orva-install-dir";

// What the choice is made from.
struct StoreFacts {
    std::optional<std::string> storeOption; // --store's value as given (never empty)
    std::string currentDir;                 // absolute, for a relative --store; empty: unknown
    std::string programDir;                 // the executable's directory, ending in '/'
    // A small local file's text; nullopt where it is missing or cannot be read.
    std::function<std::optional<std::string>(const std::string& path)> readFile;
    // Whether two absolute directory paths name one directory (asked only where they differ).
    std::function<bool(const std::string& a, const std::string& b)> sameDirectory;
};

struct StoreChoice {
    std::string root;    // ending in '/'; empty: no store (the program ends with status 2)
    std::string message; // for stderr, or empty
};

StoreChoice ChooseStore(const StoreFacts& facts);

// LocateStore (store/menu.h) is the choice for this process: the facts read from its current
// directory and the local disk.

// path made absolute from currentDir (itself absolute, with no symbolic link in it, as getcwd
// gives it) by text alone, ending in '/': empty and "." components go; a ".." at the start of
// a relative path takes a component of currentDir away, every other ".." stays (what comes
// before it may be a symbolic link).
std::string AbsoluteDirectory(const std::string& path, const std::string& currentDir);

// The first line of text that is neither blank nor a comment, without blanks at its ends.
std::string FirstSettingLine(const std::string& text);

// A file that comes with the programs (the blank picture, the README): the store's, where the
// store holds it or is the program's own directory; else the one beside the program, where
// that exists. A look-up (through fs) that fails for another reason than absence keeps the
// store's, so that its read reports the store's error.
std::string ShippedFile(files::FileSystem& fs, const std::string& root, const std::string& ownDir,
                        const std::string& name);

} // namespace orva::store
