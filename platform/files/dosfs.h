// The few DOS services the programs' forms still call themselves, thin over the file system
// they are given, and the DOS code of a failed call. There are no drives: a path whose second
// character is ':' names an invalid drive. Everything else of the store's file work is the
// store's own (store/), on the status of its calls (filesystem.h).
#pragma once

#include "platform/files/filesystem.h"

#include <string>
#include <string_view>

namespace orva::files {

// The DOS error code of a failed call, the one place where an errno becomes one: ENOENT is 2
// (file not found) for a call on a file and 3 (path not found) for one on a path or directory;
// EACCES, EPERM, EEXIST, ENOTEMPTY, EROFS, EBUSY 5; EMFILE, ENFILE 4; ENOSPC, EDQUOT 101; ENODEV (a
// drive) 15; any other code passes through, but those whose number means something else in the DOS
// table (EIO is 5, ENETDOWN 100 ...) become DOS's general failure, 31.
int DosCode(const FsError& error);

// Makes path (found without regard to case) the current directory: the working directory of
// a program started from the menu, and the folder the program browser leaves the editor in.
// Throws InOutError with the failure's DOS code (15 for a drive).
void ChDir(FileSystem& fs, const std::string& path);
// The directory that ChDir(path) would make current, for a caller that keeps a current
// directory of its own: from (absolute; "" is this process's current directory) is where a
// relative path starts. This process's current directory stays as it is. The result is
// absolute, as the kernel names the directory found (without regard to case). Throws
// InOutError as ChDir would fail.
std::string ChDirTarget(FileSystem& fs, const std::string& from, const std::string& path);
// The DOS code ChDir to path would fail with (3: missing or not a directory), or 0 where it
// would succeed: asked without changing the current directory, for the check of a menu item's
// working directory.
int ChDirError(FileSystem& fs, const std::string& path);
// The current directory, where a file dialog opens; "" where it cannot be told (the dialog
// then opens where it likes).
std::string GetDir(FileSystem& fs);

// FileExists of the run-time: a plain file of that name (found without regard to case) that a
// search would list (no hidden file). False on any failure, as the run-time answered; the
// editor asks it of the program files an item names.
bool FileExists(FileSystem& fs, const std::string& path);
// DirectoryExists of the run-time: a directory of that name; one trailing '/' is ignored.
// False on any failure.
bool DirectoryExists(FileSystem& fs, const std::string& path);

// True when the path names a drive ("X:..."), which this platform does not have.
bool NamesDrive(std::string_view path);
// The directory part of a path, up to and including its last '/'; "" when it has none.
std::string ExtractFilePath(const std::string& path);
// The extension with its dot ("" when the name has none).
std::string ExtractFileExt(const std::string& path);

} // namespace orva::files
