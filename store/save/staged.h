// The one way a save writes a file of the store: the new bytes written beside the old file under
// a hidden name, synced, and renamed over it, so that a reader meanwhile sees the old file or the
// new one, never a torn one, and the new file keeps the old one's group and mode (one
// administrator's umask never locks the others out). A title, a group file and an item's two
// files are all written so; the item save (journal.h) writes its two aside first and renames
// them only once both are whole.
//
// Everything works in an open directory, by names relative to it, and answers with the status of
// the call that failed.
#pragma once

#include "platform/files/directory.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace orva::store::save {

// A file about to be replaced in an open directory.
class StagedFile {
public:
    // target: its name as it stands there (found without regard to case by the caller); temp:
    // the hidden name the new bytes go to. old: what a look-up of target found (nothing: a new
    // file).
    StagedFile(const files::Directory& dir, std::string target, std::string temp,
               const struct ::stat* old);
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const std::string& target() const { return target_; }
    const std::string& temp() const { return temp_; }

    // Writes the bytes aside and syncs them, with the old file's group and mode. Nothing is
    // left where it fails.
    files::FsStatus Write(std::string_view bytes);
    // Renames what was written aside into place (a rename that SMB refuses while a reader holds
    // the file is tried again for a while). A failed rename leaves the file aside.
    files::FsStatus Commit();
    // Removes the file written aside, unless it was renamed into place.
    void Discard() noexcept;

private:
    const files::Directory& dir_;
    std::string target_, temp_;
    struct ::stat old_ {};
    bool existed_ = false, written_ = false, committed_ = false;
};

// Whether what stands at target (old: its look-up, links not followed) may be replaced: a
// plain file that someone may write. DOS would not create over a read-only file, nor over a
// directory or device.
bool Replaceable(const struct ::stat& old);

// The file at target (old: its look-up) kept under aside, a hidden name in the same directory,
// so that a save that fails later can put it back whole. The ladder's first two rungs keep a
// hard link, else a copy, and leave the file in its place: false, with nothing made, where
// neither can be made (no links on the share, a file the saver cannot read) or aside is taken.
bool KeepCopy(const files::Directory& dir, const std::string& target, const struct ::stat& old,
              const std::string& aside);
// Its last rung, where neither works: the file itself moved there. Readers meanwhile find it
// gone, unless they were told first where it is (journal.h: a marker that says "old").
bool MoveAside(const files::Directory& dir, const std::string& target, const std::string& aside);

// A file replaced whole in an open directory and the directory synced: the title and the group
// files. name is found without regard to case; a new file is made as named. written (when
// given) tells whether the new file took the old one's place, which it has when only the
// directory's sync failed. What stands there and may not be replaced fails as EACCES.
files::FsStatus ReplaceFile(const files::Directory& dir, const std::string& name,
                            std::string_view bytes, bool* written = nullptr);

// A fresh hidden name for name's new bytes: "." + name + "." + digits + ".tmp".
std::string AsideName(std::string_view name);

} // namespace orva::store::save
