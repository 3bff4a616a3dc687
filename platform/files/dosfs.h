// The DOS file services the menu store was written against, on a POSIX file system.
//
// Names are matched without regard to case, by the one rule of names.h, and '/' separates, so a
// store written on a DOS share reads the same here. A name that exists as written costs one system
// call; only a miss falls back to scanning the parent directory. Names beginning with a dot
// count as hidden and are never returned by a search. There are no drives: a path whose second
// character is ':' names an invalid drive.
//
// Every service takes the file system it works on as its first argument; the form without one
// works on the process's (filesystem.h).
#pragma once

#include "platform/files/filesystem.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace orva::files {

inline constexpr int faReadOnly = 0x01;
inline constexpr int faHidden = 0x02;
inline constexpr int faSysFile = 0x04;
inline constexpr int faDirectory = 0x10;
inline constexpr int faArchive = 0x20;
inline constexpr int faAnyFile = 0x3F;

struct SearchState;

// An open directory, listed in one pass; names in it are opened relative to it, which spares
// a look-up of the directory's own path (on a file server, a round trip per component). It is
// read and closed through the file system it was opened on, which must outlive it.
class Directory {
public:
    Directory() = default;
    ~Directory();
    Directory(Directory&& other) noexcept;
    Directory& operator=(Directory&& other) noexcept;

    // The directory at path, found without regard to case when it is not there as written.
    static Directory Open(FileSystem& fs, const std::string& path);
    static Directory Open(const std::string& path);
    // A subdirectory of an open directory by its listed name.
    static Directory OpenAt(FileSystem& fs, int dirFd, const std::string& name);
    static Directory OpenAt(int dirFd, const std::string& name);

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int error() const { return error_; } // errno of a failed open

    // The next entry other than "." and ".."; false at the end.
    bool Next(DirEntry& entry);
    // All the entries not yet read, in directory order.
    std::vector<DirEntry> List();

private:
    FileSystem* fs_ = nullptr;
    int fd_ = -1;
    int error_ = 0;
    std::vector<DirEntry> batch_;
    std::size_t pos_ = 0;
    bool ended_ = false;
};

// What a search for mask with attr (as FindFirst) gives for one entry of the open directory:
// its attributes (size in *size when asked), or -1 when the search passes it over. The entry is
// looked up only where the listing's type does not tell (plain files, links, unknown).
int SearchAttr(FileSystem& fs, int dirFd, const DirEntry& entry, std::string_view mask, int attr,
               std::int64_t* size = nullptr);
int SearchAttr(int dirFd, const DirEntry& entry, std::string_view mask, int attr,
               std::int64_t* size = nullptr);

// The entry that a name finds: the one spelt as given, else the first in directory order that is
// the same name (SameStoreName); nullptr when none.
const DirEntry* FindEntry(const std::vector<DirEntry>& entries, std::string_view name);
// Whether that entry is a plain file, as a look-up of its name would say.
bool IsPlainFile(FileSystem& fs, int dirFd, const DirEntry& entry);
bool IsPlainFile(int dirFd, const DirEntry& entry);

// One directory search. Closed by FindClose or when it goes out of scope.
struct SearchRec {
    std::string Name; // the entry's name as stored on disk (UTF-8)
    int Attr = 0;
    std::int64_t Size = 0;

    SearchRec();
    ~SearchRec();
    SearchRec(SearchRec&&) noexcept;
    SearchRec& operator=(SearchRec&&) noexcept;

    std::unique_ptr<SearchState> state;
};

// Starts a search of "dir/mask" (mask with DOS wildcards). Plain files are always returned;
// directories only when attr asks for faDirectory. Returns 0 with the first entry in rec, or a
// DOS error code (18 = no more files) when there is none. An entry that the listing reports as
// a directory is not looked up: its Attr is faDirectory alone and its Size 0. Plain files,
// links and entries of unknown type are looked up for their attributes.
int FindFirst(FileSystem& fs, const std::string& pattern, int attr, SearchRec& rec);
int FindFirst(const std::string& pattern, int attr, SearchRec& rec);
int FindNext(SearchRec& rec);
void FindClose(SearchRec& rec);

// DOS wildcard match under the name rule (SameStoreName): '*' and '?' (one character) within
// the name and, when the mask has a dot, separately within the extension after the last dot
// ("*.*" matches every name).
bool MatchesMask(std::string_view name, std::string_view mask);

// The path with every component that does not exist as written replaced by an entry of its
// parent that is the same name (SameStoreName); components that match nothing stay as written.
std::string ResolvePath(FileSystem& fs, const std::string& path);
std::string ResolvePath(const std::string& path);
// The same for a path already known not to exist as written (saves looking it up again).
std::string ResolveMissingPath(FileSystem& fs, const std::string& path);

// The one way a name is found without regard to case: call is tried on path as written, and
// only where that says the name is not there (ENOENT) is the path resolved (ResolveMissingPath)
// and, when that gives another spelling, call tried again on it. *used (when given) is the
// path that the result is of. call takes a path and answers an FsResult or FsStatus.
template <class Call>
auto AsWrittenElseFound(FileSystem& fs, const std::string& path, Call&& call,
                        std::string* used = nullptr) -> decltype(call(path)) {
    if (used) *used = path;
    auto first = call(path);
    if (first.err() != ENOENT) return first;
    std::string resolved = ResolveMissingPath(fs, path);
    if (resolved == path) return first;
    auto again = call(resolved);
    if (used) *used = std::move(resolved);
    return again;
}

// Known to be no file: nothing there, or a directory or the like in its place (found without
// regard to case). A look-up that fails otherwise (a flaky share) proves nothing: false.
bool KnownAbsent(FileSystem& fs, const std::string& path);
bool KnownAbsent(const std::string& path);

// The directory part of a path, up to and including its last '/'; "" when it has none.
std::string ExtractFilePath(const std::string& path);
// The extension with its dot ("" when the name has none).
std::string ExtractFileExt(const std::string& path);

// errno of a failed call as a DOS error code. dirOp: ENOENT gives 3 (path) rather than 2 (file).
int DosErrorFromErrno(int err, bool dirOp);

// Directory operations; each throws InOutError on failure.
void MkDir(FileSystem& fs, const std::string& path);
void MkDir(const std::string& path);
void RmDir(FileSystem& fs, const std::string& path);
void RmDir(const std::string& path);
void ChDir(FileSystem& fs, const std::string& path);
void ChDir(const std::string& path);
// The current directory; "" where it cannot be told.
std::string GetDir(FileSystem& fs);
std::string GetDir();

// Deletes a plain file. A read-only file (no write bit for anyone) is left alone, as DOS did,
// whoever runs the program. Returns whether the file is gone.
bool DeleteFile(FileSystem& fs, const std::string& path);
bool DeleteFile(const std::string& path);

// Opens path (open(2) flags) only when it names a plain file, and gives the descriptor with
// its stat, or -1. A pipe or device in the store is refused, never waited on: the open does
// not block. The descriptor is then put back into blocking mode, since some network file
// systems honour the no-wait flag on plain files too and would cut a read short.
// Only st_mode and st_size are filled, from what the kernel knows of the file already.
int OpenPlainFile(FileSystem& fs, const std::string& path, int flags, struct ::stat& st);
int OpenPlainFile(const std::string& path, int flags, struct ::stat& st);
// The same as one result: the descriptor, or the call that failed (EACCES for what is no plain
// file). Closed with fs.Close.
FsResult<int> OpenPlain(FileSystem& fs, int dirFd, const std::string& path, int flags,
                        struct ::stat& st);

// The whole content of a plain file, opened as OpenPlainFile does. NotPlainFile: nothing to
// read there; TooLarge: more than maxBytes, nothing read; ReadFailed: out holds what was read
// before the error.
enum class FileRead { Read, NotPlainFile, TooLarge, ReadFailed };
FileRead ReadPlainFile(FileSystem& fs, const std::string& path, std::size_t maxBytes,
                       std::string& out);
FileRead ReadPlainFile(const std::string& path, std::size_t maxBytes, std::string& out);
FileRead ReadPlainFileAt(FileSystem& fs, int dirFd, const std::string& name, std::size_t maxBytes,
                         std::string& out);
FileRead ReadPlainFileAt(int dirFd, const std::string& name, std::size_t maxBytes,
                         std::string& out);
// The first bytes (at most size) of a plain file in an open directory, as a record read takes
// them; a longer file is no error.
FileRead ReadPlainFileHeadAt(FileSystem& fs, int dirFd, const std::string& name, std::size_t size,
                             std::string& out);
FileRead ReadPlainFileHeadAt(int dirFd, const std::string& name, std::size_t size,
                             std::string& out);

// A bitmap file is a button's or an item's picture: a file far larger is not one, and is not
// read into memory.
inline constexpr std::size_t kMaxBitmapBytes = std::size_t{64} * 1024 * 1024;
// The bytes of a bitmap file, opened as written and looked up without regard to case only when
// that misses. Throws FileOpenError naming path for a file that is not there or cannot be read
// (also part-way: that is no damaged picture), InvalidImageError for one over kMaxBitmapBytes.
std::string ReadBitmapFile(const std::string& path);

// True when the path names a drive ("X:..."), which this platform does not have.
bool NamesDrive(std::string_view path);

} // namespace orva::files
