// The editor's writes to the menu, by IDs: a group saved, an item saved with its glyph as one
// transaction, a group or an item deleted, the title rewritten in place. Group files, item files
// and glyphs each take the old file's place whole (written aside, then renamed over it), so a
// launcher reading meanwhile sees the old one or the new one, never a torn one. Failures are
// thrown as the errors of errors.h; what a failed save made is removed again, except the
// directories that making the group's or item's directory made.
#pragma once

#include "store/records.h"

#include <functional>
#include <string>
#include <string_view>

namespace orva::store {

// Told that a save put its group or item in place; isNew: its directory was not there before
// (in any letter case), so the editor lists it. Called also when only the directory's sync then
// failed: the save is reported failed after it, but what it wrote is whole and stays.
using SavedInPlace = std::function<void(bool isNew)>;

// The group directory (made with every missing parent) and its group file. An ID that would
// name another place than a directory of the store is refused with InOutError(3). Returns
// false, writing nothing, when the directory is not there after it was made.
bool SaveGroup(const std::string& root, std::string_view groupId, const Str255& description,
               const SavedInPlace& saved);

// The item directory (made where missing; a group directory gone since it was listed is not
// made again: FileOpenError naming its group file, nothing made), then the glyph and the item
// file, the glyph first, under the item's lock (ItemBusyError while another editor saves it).
// Whole or not at all, also across a crash: a save that fails puts the old glyph back (kept
// aside as it was, readable or not), or removes the new one where there was none; one stopped
// half-way is finished or undone by FinishInterruptedSaves. glyphBytes: a Windows bitmap file;
// none (a picture that could not be encoded) is a glyph that cannot be made, FileCreateError
// naming it. Refuses an unsafe ID and returns false as SaveGroup does.
bool SaveItem(const std::string& root, std::string_view groupId, std::string_view itemId,
              const ItemRecord& record, std::string_view glyphBytes, const SavedInPlace& saved);

// Finishes or undoes every item save that stopped half-way, from one listing of the root; the
// editor's start calls it before its window shows. Never throws.
void FinishInterruptedSaves(const std::string& root);

// The whole directory, where it exists. Throws InOutError when it cannot be removed (a
// read-only file stays in it).
void DeleteGroup(const std::string& root, std::string_view groupId);
void DeleteItem(const std::string& root, std::string_view groupId, std::string_view itemId);

// The title file rewritten in place, as launchers may be reading it (made where it is missing).
// A failed rewrite puts the former bytes back where it can.
void WriteTitle(const std::string& root, const Str255& title);
// An empty title file, made (or cut) for a store that has none. Throws FileCreateError.
void MakeEmptyTitle(const std::string& root);

} // namespace orva::store
