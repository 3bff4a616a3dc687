// Plain files as the store reads and writes them: opened only where a plain file stands (a pipe
// or device in the store is refused, never waited on), read whole or by their head, written
// whole, and the renames and removals of a save as they must be made on a share. Each answers
// with the status of the call that failed (filesystem.h), a read that fails part-way included:
// it is never taken for the end of the file.
#pragma once

#include "platform/files/filesystem.h"

#include <cstddef>
#include <string>
#include <sys/stat.h>

namespace orva::files {

// A plain file opened, with its type, mode and size as the kernel knew them already.
struct PlainFile {
    int fd = -1;
    struct ::stat st {};
};

// Opens path (relative to dirFd, open(2) flags) only when it names a plain file: what is no
// plain file there fails as EACCES would. The open does not block; the descriptor is then put
// back into blocking mode, since some network file systems honour the no-wait flag on plain
// files too and would cut a read short. Only st_mode and st_size are filled. Closed with
// fs.Close.
FsResult<PlainFile> OpenPlain(FileSystem& fs, int dirFd, const std::string& path, int flags);

// The whole content of the plain file name (relative to dirFd), opened as OpenPlain opens it.
// One larger than maxBytes fails with EFBIG, unread.
FsResult<std::string> ReadPlainFile(FileSystem& fs, int dirFd, const std::string& name,
                                    std::size_t maxBytes);
// The first bytes (at most size) of the plain file name, as a record read takes them; a longer
// file is no error.
FsResult<std::string> ReadFileHead(FileSystem& fs, int dirFd, const std::string& name,
                                   std::size_t size);

// A bitmap file is a button's or an item's picture: a file far larger is not one, and is not
// read into memory.
inline constexpr std::size_t kMaxBitmapBytes = std::size_t{64} * 1024 * 1024;
// The bytes of a bitmap file, opened as written and looked up without regard to case only when
// that misses; EFBIG for one over kMaxBitmapBytes.
FsResult<std::string> ReadBitmapFile(FileSystem& fs, const std::string& path);

// Writes all size bytes at the file's offset. A write that makes no progress counts as failed
// (EIO).
FsStatus WriteAll(FileSystem& fs, int fd, const void* data, std::size_t size);

// Makes the names in an open directory durable. A file system that cannot sync directories
// says so with EINVAL or ENOTSUP, which is nothing to report.
FsStatus SyncDirectory(FileSystem& fs, int dirFd);

// rename(2) and unlink(2) of names in one directory as a save makes them under SMB's sharing
// rules: refused while another client has the file open, they are tried again for up to 2 s.
// held: the one of the two names that other clients may have open. The error names `to`, or
// the name removed.
FsStatus RenameWhileShared(FileSystem& fs, int dirFd, const std::string& from,
                           const std::string& to, const std::string& held);
FsStatus UnlinkWhileShared(FileSystem& fs, int dirFd, const std::string& name);

} // namespace orva::files
