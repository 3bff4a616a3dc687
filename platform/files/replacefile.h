// Atomic replacement of a file, and keeping a file aside while a save replaces it: the file
// services the store's saves are made of.
#pragma once

#include "platform/files/filesystem.h"

#include <cstddef>
#include <string>
#include <sys/stat.h>

namespace orva::files {

// Replaces path atomically with the bytes given; what a concurrent reader sees is the old file
// or the new one, which keeps the old one's permission bits and, where the saver may set it,
// its group. After the rename the directory is synced. Throws FileCreateError naming path, or
// InOutError(101) for a full disk or quota. *renamed (when given) tells whether the new file
// took the old one's place, which it has when only the directory's sync failed.
void ReplaceFile(FileSystem& fs, const std::string& path, const void* data, std::size_t size,
                 bool* renamed = nullptr);
void ReplaceFile(const std::string& path, const void* data, std::size_t size,
                 bool* renamed = nullptr);

// A hidden name beside path of the form that ReplaceFile writes aside (and RemoveReplaceLeftovers
// removes): a fresh one at each call.
std::string AsideName(const std::string& path);

// ReplaceFile in its two steps, for a save of several files that are all written before any of
// them takes its place: the new bytes written aside and synced, and later renamed into place with
// the directory synced. What is written aside stays there until commit or discard, so that a
// journal naming it can finish or undo the save after a crash.
class StagedFile {
public:
    // Looks at what stands at path (found without regard to case) and names the hidden file the
    // bytes go to (temp: a full path chosen beforehand, AsideName; "": one of its own); makes
    // nothing. Throws FileCreateError naming path where ReplaceFile refuses: what cannot be
    // looked at, a directory or device, a read-only file.
    StagedFile(FileSystem& fs, const std::string& path, std::string temp = {});
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const std::string& target() const { return target_; } // the file replaced, as found
    const std::string& temp() const { return temp_; }
    bool existed() const { return existed_; } // a file stood at target

    // Writes the bytes aside and syncs them; they take the old file's group and mode. Where the
    // hidden name is taken another is tried, up to attempts names in all. Throws FileCreateError
    // naming path, or InOutError(101) for a full disk or quota; nothing is then left.
    void write(const void* data, std::size_t size, int attempts = 8);
    // Renames the file written aside into place, then syncs the directory. Throws as write;
    // *renamed (when given) tells whether it took the old one's place, which it has when only
    // the directory's sync failed. A failed rename leaves the file aside.
    void commit(bool* renamed = nullptr);
    // Removes the file written aside, unless it was renamed into place.
    void discard() noexcept;

private:
    FileSystem& fs_;
    std::string path_, target_, dir_, temp_;
    struct ::stat old_ {};
    bool existed_ = false, written_ = false, committed_ = false;
};

// Keeps the file at target (old: its look-up, links not followed) under aside, a hidden name
// beside it chosen beforehand, as KeptFile keeps one: a hard link, else a copy, else the file
// itself moved there. False, with nothing made, where it cannot be kept.
bool KeepAside(FileSystem& fs, const std::string& target, const struct ::stat& old,
               const std::string& aside);

// rename(2) and unlink(2) as the saves make them under SMB's sharing rules: refused while
// another client has the file open, they are tried again for up to 2 s. held: the one of the
// two names that other clients may have open.
FsStatus RenameWhileShared(FileSystem& fs, const std::string& from, const std::string& to,
                           const std::string& held);
FsStatus UnlinkWhileShared(FileSystem& fs, const std::string& path);

// Keeps a file as it stands before a save replaces it, so that a save that then fails can put
// it back whole, also when it could not have been read back. The old file stays in place, for
// readers meanwhile (a hard link keeps it aside; where the file system has none, a copy, and
// only where it cannot be read either is it renamed aside). What the save itself refuses (a
// read-only file, a directory) is left alone. Throws FileCreateError when what stands at path
// cannot be looked at or kept.
class KeptFile {
public:
    KeptFile(FileSystem& fs, const std::string& path);
    explicit KeptFile(const std::string& path);
    // A save that neither released nor restored is undone.
    ~KeptFile();
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;

    // The save failed: the old file is back in its place, or, where there was none, what the
    // save made there is gone.
    void restore() noexcept;
    // The save went through: the kept copy is dropped.
    void release() noexcept;

private:
    enum class State { Done, Missing, Other, Linked, Copied, Moved };
    FileSystem& fs_;
    std::string target_, aside_;
    State state_ = State::Done;
    struct ::stat old_ {};
};

// A save that died between writing aside and renaming leaves a hidden file in dir (as does a
// kept file never dropped), which no search lists and which would keep the directory from ever
// being removed: this removes those, and nothing else.
void RemoveReplaceLeftovers(FileSystem& fs, const std::string& dir);

// Writes all size bytes at the file's offset. A write that makes no progress counts as failed
// (EIO).
FsStatus WriteAll(FileSystem& fs, int fd, const void* data, std::size_t size);

// Makes a rename in dir durable: 0 or the errno of the failure. A file system that cannot sync
// directories says so with EINVAL or ENOTSUP, which is nothing to report.
int SyncDirectory(FileSystem& fs, const std::string& dir);
// A write, sync, close or rename of a save that failed, as the user reads it: a full disk or
// quota by its name (InOutError 101), anything else as the file that could not be made.
[[noreturn]] void ThrowWriteFailure(int err, const std::string& path);

} // namespace orva::files
