#include "store/menuwriter.h"

#include "platform/base/errors.h"
#include "platform/files/replacefile.h"
#include "store/paths.h"
#include "store/savejournal.h"
#include "store/storeops.h"

namespace orva::store {

namespace {

// The directory made for a save; false when it is not there afterwards. isNew: it was not
// there before (found also when it exists in another letter case).
bool makeDirectory(std::string_view id, const std::string& dir, bool& isNew) {
    // An ID that would name another place than a directory of its parent is never used.
    if (!IsSafeId(id)) throw base::InOutError(3);
    isNew = !DirectoryExists(dir);
    ForceDirectories(dir);
    return DirectoryExists(dir);
}

} // namespace

bool SaveGroup(const std::string& root, std::string_view groupId, const Str255& description,
               const SavedInPlace& saved) {
    const std::string dir = GroupDir(root, groupId);
    bool isNew = false;
    if (!makeDirectory(groupId, dir, isNew)) return false;
    bool replaced = false;
    try {
        ReplaceFile(GroupFile(dir), &description, sizeof description, &replaced);
    } catch (const base::Error&) {
        // Only the directory's sync failed: the group is on disk, whole.
        if (replaced) saved(isNew);
        throw;
    }
    saved(isNew);
    return true;
}

bool SaveItem(const std::string& root, std::string_view groupId, std::string_view itemId,
              const ItemRecord& record, std::string_view glyphBytes, const SavedInPlace& saved) {
    // The glyph first, then the item file, as one journaled transaction under the item's lock:
    // a launcher reading meanwhile sees the old item or the new one, and a save stopped
    // half-way (the editor killed, the share gone) is finished or undone by the next start.
    return SaveItemWhole(files::ProcessFileSystem(), root, GroupDir(root, groupId), itemId,
                         {reinterpret_cast<const char*>(&record), sizeof record}, glyphBytes,
                         saved);
}

void FinishInterruptedSaves(const std::string& root) {
    (void)RecoverSaves(files::ProcessFileSystem(), root);
}

void DeleteGroup(const std::string& root, std::string_view groupId) {
    const std::string dir = GroupDir(root, groupId);
    if (DirectoryExists(dir)) RecursiveDelete(dir);
}

void DeleteItem(const std::string& root, std::string_view groupId, std::string_view itemId) {
    const std::string dir = ItemDir(GroupDir(root, groupId), itemId);
    if (DirectoryExists(dir)) RecursiveDelete(dir);
}

void WriteTitle(const std::string& root, const Str255& title) {
    const std::string path = TitleFile(root);
    RecordWrite(path, &title, sizeof title,
                FileExists(path) ? WriteMode::InPlace : WriteMode::Replace);
}

void MakeEmptyTitle(const std::string& root) {
    CreateEmptyFile(TitleFile(root));
}

} // namespace orva::store
