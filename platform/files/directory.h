// Directories as the DOS services of the store saw them, on a POSIX file system: a directory
// listed in one pass, the type of each entry, DOS wildcards, and names found without regard to
// case. Names are matched by the one rule of names.h, and '/' separates, so a store written on a
// DOS share reads the same here. A name that exists as written costs one call; only a miss lists
// the parent to find it in another case. Names beginning with a dot are hidden, and no search of
// the store lists them.
//
// A listing that fails, at its open or part-way, is an error with the directory's path: never
// taken for its end, so a flaky share is never read as an empty menu.
#pragma once

#include "platform/files/filesystem.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace orva::files {

// An open directory, read in one pass; names in it are opened relative to it, which spares a
// look-up of the directory's own path (on a file server, a round trip per component). It is
// read and closed through the file system it was opened on, which must outlive it.
class Directory {
public:
    Directory() = default;
    // Takes over fd, a directory opened at path on fs.
    Directory(FileSystem& fs, int fd, std::string path)
        : fs_(&fs), fd_(fd), path_(std::move(path)) {}
    ~Directory();
    Directory(Directory&& other) noexcept;
    Directory& operator=(Directory&& other) noexcept;

    // The directory at path ("" is the current one), found without regard to case when it is
    // not there as written. A failure names path.
    static FsResult<Directory> Open(FileSystem& fs, const std::string& path);
    // A subdirectory of an open directory by its name as listed (as written: no look-up in
    // another case).
    static FsResult<Directory> OpenAt(const Directory& parent, const std::string& name);

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // The path it was opened at, for the messages that name it.
    const std::string& path() const { return path_; }
    FileSystem& fs() const { return *fs_; }

    // The next entry other than "." and "..": true with it, false at the end. A read that fails
    // is its error, an FsError of ReadDir naming the directory.
    FsResult<bool> Next(DirEntry& entry);
    // All the entries not yet read, in directory order, or the error that cut the reading off.
    FsResult<std::vector<DirEntry>> List();

private:
    FileSystem* fs_ = nullptr;
    int fd_ = -1;
    std::string path_;
    std::vector<DirEntry> batch_;
    std::size_t pos_ = 0;
    bool ended_ = false;
};

// What an entry of a listing is, as a look-up of its name would find it (links followed).
enum class EntryType {
    Directory,
    File,  // a plain file, or a link that leads nowhere (DOS saw a file there)
    Other, // a device, pipe or socket: no DOS file
    Gone,  // no longer there: it went after the listing
};
// The listing's type where it tells (a directory costs no call), else a look-up of the entry.
// A look-up that fails otherwise than by the entry's absence is its error.
FsResult<EntryType> TypeOf(const Directory& dir, const DirEntry& entry);
// Whether the entry is a plain file, as a look-up of its name (links followed) finds it.
FsResult<bool> IsPlainFile(const Directory& dir, const DirEntry& entry);

// Hidden: the name begins with a dot ("." and ".." too). No search of the store returns it.
bool IsHidden(std::string_view name);

// DOS wildcard match under the name rule (SameStoreName): '*' and '?' (one character) within
// the name and, when the mask has a dot, separately within the extension after the last dot
// ("*.*" matches every name).
bool MatchesMask(std::string_view name, std::string_view mask);

// The entry that a name finds: the one spelt as given, else the first in directory order that
// is the same name (SameStoreName); nullptr when none.
const DirEntry* FindEntry(const std::vector<DirEntry>& entries, std::string_view name);

// The name of dir's entry that is name: name itself where a look-up finds it, else the entry
// listed that is the same name (SameStoreName), else "" (none there). st (when given): what the
// look-up found, links not followed, as finding the name told it (StatKnown).
FsResult<std::string> FindName(const Directory& dir, const std::string& name,
                               struct ::stat* st = nullptr);

// The path with every component that does not exist as written replaced by an entry of its
// parent that is the same name (SameStoreName); components that match nothing stay as written.
// A listing that fails on the way is the error.
FsResult<std::string> ResolvePath(FileSystem& fs, const std::string& path);
// The same for a path already known not to exist as written (saves looking it up again).
FsResult<std::string> ResolveMissingPath(FileSystem& fs, const std::string& path);

// The one way a name is found without regard to case: call is tried on path as written, and
// only where that says the name is not there (ENOENT) is the path resolved and, when that
// gives another spelling, call tried again on it; a listing that fails while resolving is the
// answer then. *used (when given) is the path that the result is of. call takes a path and
// answers an FsResult or FsStatus.
template <class Call>
auto AsWrittenElseFound(FileSystem& fs, const std::string& path, Call&& call,
                        std::string* used = nullptr) -> decltype(call(path)) {
    if (used) *used = path;
    auto first = call(path);
    if (first.err() != ENOENT) return first;
    FsResult<std::string> resolved = ResolveMissingPath(fs, path);
    if (!resolved) return resolved.status().error();
    if (*resolved == path) return first;
    auto again = call(*resolved);
    if (used) *used = std::move(*resolved);
    return again;
}

} // namespace orva::files
