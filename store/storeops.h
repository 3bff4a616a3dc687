// The operations through which both programs touch the menu store. They keep no state:
// each opens, uses and closes what it needs before it returns. Failures are thrown as the
// errors of errors.h; tests never fail (they answer false or an empty list). Each works on the
// file system it is given; the form without one on the process's.
#pragma once

#include "platform/files/filesystem.h"
#include "platform/files/replacefile.h"
#include "store/records.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace orva::store {

bool FileExists(files::FileSystem& fs, const std::string& path);
bool FileExists(const std::string& path);
// As FileExists for a file about to be read, but a look-up that fails for another reason than
// the file's absence (EIO on a flaky share) throws FileOpenError: taken for a missing file, the
// editor would show it blank, ready to be saved over the real one, or make it anew.
bool FileFound(files::FileSystem& fs, const std::string& path);
bool FileFound(const std::string& path);
// True for a directory; one trailing '/' is ignored.
bool DirectoryExists(files::FileSystem& fs, const std::string& path);
bool DirectoryExists(const std::string& path);
// IDs (names up to their first '.') of the subdirectories matching pattern, in directory order.
std::vector<std::string> SubdirectoryList(files::FileSystem& fs, const std::string& pattern);
std::vector<std::string> SubdirectoryList(const std::string& pattern);
// The same IDs handed one at a time, for a list too long to hold twice.
void ForEachSubdirectory(files::FileSystem& fs, const std::string& pattern,
                         const std::function<void(std::string_view id)>& each);
void ForEachSubdirectory(const std::string& pattern,
                         const std::function<void(std::string_view id)>& each);
// Makes the directory and every missing parent, outermost first. Throws InOutError.
void ForceDirectories(files::FileSystem& fs, const std::string& path);
void ForceDirectories(const std::string& path);
// Deletes a directory with everything in it; read-only files stay, and then removing their
// directory fails with InOutError.
void RecursiveDelete(files::FileSystem& fs, const std::string& dir);
void RecursiveDelete(const std::string& dir);

// Reads up to size bytes into buf; bytes a short file lacks are zero. Returns the bytes read.
// Throws FileOpenError when the file cannot be opened or a read fails, at any point; buf may
// then hold part of the file and must not be used.
std::size_t RecordRead(files::FileSystem& fs, const std::string& path, void* buf, std::size_t size);
std::size_t RecordRead(const std::string& path, void* buf, std::size_t size);

enum class WriteMode {
    Replace, // a new file takes the old one's place whole (written aside, then renamed over it)
    InPlace, // the first size bytes are overwritten; the file is not shortened
};
// Throws FileCreateError (Replace) or FileOpenError (InPlace) when the file cannot be made or
// opened. A write, sync or close that fails throws InOutError(101), "Disk full", for a full
// disk or quota, else the same error; a failed in-place rewrite first puts the file's former
// bytes and length back where it can.
void RecordWrite(files::FileSystem& fs, const std::string& path, const void* buf, std::size_t size,
                 WriteMode mode);
void RecordWrite(const std::string& path, const void* buf, std::size_t size, WriteMode mode);

// Makes (or cuts to) an empty file. Throws FileCreateError.
void CreateEmptyFile(files::FileSystem& fs, const std::string& path);
void CreateEmptyFile(const std::string& path);

// Saves that replace a file whole go through the file services' atomic replacement.
using files::KeptFile;
using files::ReplaceFile;

// Convenience readers with the counted strings made safe for what was read.
Str255 ReadStr255File(files::FileSystem& fs, const std::string& path);
Str255 ReadStr255File(const std::string& path);
ItemRecord ReadItemFile(files::FileSystem& fs, const std::string& path);
ItemRecord ReadItemFile(const std::string& path);

} // namespace orva::store
