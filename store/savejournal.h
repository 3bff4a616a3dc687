// An item saved whole or not at all, across crashes: each save notes its intent in a small hidden
// file at the store root before it makes anything, and the next editor to start finishes or undoes
// a save that stopped half-way.
//
// The intent, ".ORVADEX-SAVE.<host>.<pid>.<start>.<n>.<state>", names the item directory
// (relative to the root), the item's two files, the hidden files the save writes aside (the new
// glyph and item file, the old glyph kept aside) and the item's lock. Its state is the last part of
// its name, changed by a rename with the root synced:
//   write      the intent itself being written (nothing else made yet);
//   pending    the lock taken, files being written aside: undone by removing them;
//   commit     all written aside and synced: finished by renaming what is not in place yet;
//   undo       a failure after commit, the old glyph kept aside: undone by putting it back;
//   undo-none  the same where there was no old glyph: undone by removing the new one.
// The intent goes once its save is over, whichever way it ended; launchers never see it.
#pragma once

#include "platform/files/filesystem.h"
#include "store/itemlock.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace orva::store {

inline constexpr std::string_view kIntentPrefix = ".ORVADEX-SAVE.";

struct SaveOptions {
    Saver saver = Saver::Self();
    // How long a save waits for the item's lock that another save holds.
    std::chrono::milliseconds lockWait{3000};
};

// Told that the item is in place; isNew: its directory was not there before (in any letter
// case). Called also when only the directory's sync then failed: the save is reported failed
// after it, but what it wrote is whole and stays.
using ItemInPlace = std::function<void(bool isNew)>;

// Saves the item itemId of the group directory groupDir (a directory of root, which ends in
// '/'): its directory made where missing (never the group's), its lock taken, then the glyph
// and the item file, the glyph first, as one journaled transaction. Throws InOutError(3) for an
// unsafe ID; FileOpenError naming the group file when the group directory is gone (nothing is
// made); ItemBusyError when another save holds the item; FileCreateError or InOutError(101)
// when a file cannot be written (the old item stays whole, and every hidden file the save made
// is gone, or named by its intent for the next start). Returns false, writing nothing, when
// the item directory is not there after it was made.
bool SaveItemWhole(files::FileSystem& fs, const std::string& root, const std::string& groupDir,
                   std::string_view itemId, std::string_view record, std::string_view glyph,
                   const ItemInPlace& inPlace, const SaveOptions& options = {});

// What a recovery did with the intents it found.
struct Recovery {
    int finished = 0; // saves put in place
    int undone = 0;   // saves undone, or intents that named nothing made
    int left = 0;     // saves still running, or that could not be dealt with now
};

// Finishes or undoes every save that stopped half-way, from one listing of the root: an intent
// whose editor still runs (on this host, its process; elsewhere, its item's lock held and
// fresh) is left alone. Never throws; what fails stays for the next start.
Recovery RecoverSaves(files::FileSystem& fs, const std::string& root);

} // namespace orva::store
