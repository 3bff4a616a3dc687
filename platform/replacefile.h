// Atomic replacement of a file, and keeping a file aside while a save replaces it: the file
// services the store's saves are made of.
#pragma once

#include "platform/filesystem.h"

#include <cstddef>
#include <string>
#include <sys/stat.h>

namespace orva::dos {

// Replaces path atomically with the bytes given; what a concurrent reader sees is the old file
// or the new one, which keeps the old one's permission bits and, where the saver may set it,
// its group. After the rename the directory is synced. Throws FileCreateError naming path, or
// InOutError(101) for a full disk or quota. *renamed (when given) tells whether the new file
// took the old one's place, which it has when only the directory's sync failed.
void ReplaceFile(FileSystem& fs, const std::string& path, const void* data, std::size_t size,
                 bool* renamed = nullptr);
void ReplaceFile(const std::string& path, const void* data, std::size_t size,
                 bool* renamed = nullptr);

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
void RemoveReplaceLeftovers(const std::string& dir);

// Writes all size bytes at the file's offset. A write that makes no progress counts as failed
// (EIO).
FsStatus WriteAll(FileSystem& fs, int fd, const void* data, std::size_t size);
// The same; false with errno set when a write fails.
bool WriteAll(int fd, const void* data, std::size_t size);

} // namespace orva::dos
