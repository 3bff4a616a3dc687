#include "store/menuwriter.h"

#include "platform/errors.h"
#include "platform/replacefile.h"
#include "store/paths.h"
#include "store/storeops.h"

namespace orva::store {

namespace {

// The directory made for a save; false when it is not there afterwards. isNew: it was not
// there before (found also when it exists in another letter case).
bool makeDirectory(std::string_view id, const std::string& dir, bool& isNew) {
    // An ID that would name another place than a directory of its parent is never used.
    if (!IsSafeId(id)) throw platform::InOutError(3);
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
    } catch (const platform::Error&) {
        // Only the directory's sync failed: the group is on disk, whole.
        if (replaced) saved(isNew);
        throw;
    }
    saved(isNew);
    return true;
}

bool SaveItem(const std::string& root, std::string_view groupId, std::string_view itemId,
              const ItemRecord& record, std::string_view glyphBytes, const SavedInPlace& saved) {
    const std::string dir = ItemDir(GroupDir(root, groupId), itemId);
    bool isNew = false;
    if (!makeDirectory(itemId, dir, isNew)) return false;
    // Each file takes the old one's place whole, the glyph first: a launcher reading meanwhile
    // sees the old item or the new one, never a torn one. A save that fails puts the old glyph
    // back, kept aside as it was (readable or not), or removes the new one where there was
    // none, so the old item stays whole and a new one leaves nothing behind.
    const std::string glyph = ItemGlyph(dir);
    KeptFile oldGlyph(glyph);
    bool itemReplaced = false;
    try {
        if (glyphBytes.empty()) throw platform::FileCreateError(glyph);
        ReplaceFile(glyph, glyphBytes.data(), glyphBytes.size());
        ReplaceFile(ItemFile(dir), &record, sizeof record, &itemReplaced);
    } catch (const platform::Error&) {
        if (!itemReplaced) {
            oldGlyph.restore();
            throw;
        }
        // Only the directory's sync failed: the new item is in place, whole.
        oldGlyph.release();
        saved(isNew);
        throw;
    }
    oldGlyph.release();
    saved(isNew);
    return true;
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
