// The store's own operations on files and directories by path, beneath its face: the look-ups,
// listings, directories made and deleted and record files read that the face is built of. They
// keep no state, and each answers with the status of the call that failed: the face alone turns
// a failure into what the user reads.
#pragma once

#include "platform/files/filesystem.h"

#include <cstddef>
#include <string>
#include <vector>

namespace orva::store {

// Whether a plain file is at path (found without regard to case; hidden names are never
// found). A look-up that fails otherwise than by finding nothing (EIO on a flaky share) is its
// error: taken for a missing file, the editor would show it blank, ready to be saved over the
// real one, or make it anew.
files::FsResult<bool> FileFound(files::FileSystem& fs, const std::string& path);
// The same for a directory; one trailing '/' is ignored.
files::FsResult<bool> DirectoryFound(files::FileSystem& fs, const std::string& path);
// Known to be no file: nothing there, or a directory or the like in its place. A look-up that
// fails otherwise proves nothing: false.
bool KnownAbsent(files::FileSystem& fs, const std::string& path);

// The IDs (names up to their first '.') of the subdirectories matching pattern (a directory,
// then a mask such as "*.GRP"), in directory order. The listing's failure is its error.
files::FsResult<std::vector<std::string>> SubdirectoryList(files::FileSystem& fs,
                                                           const std::string& pattern);

// Makes the directory and every missing parent, outermost first.
files::FsStatus ForceDirectories(files::FileSystem& fs, const std::string& path);
// Deletes a directory with everything in it; read-only files and hidden files other than a
// save's stay, and then removing their directory fails. A directory reached through a link is
// removed as a link: the delete never reaches outside.
files::FsStatus RecursiveDelete(files::FileSystem& fs, const std::string& dir);

// The first size bytes of the record file at path (found without regard to case), or fewer for
// a shorter file. A read that fails part-way is its error, never the end of the file.
files::FsResult<std::string> ReadRecord(files::FileSystem& fs, const std::string& path,
                                        std::size_t size);

} // namespace orva::store
