// The two rules of the command line that need no window: which part of it names the program
// file, and which working directory a program file suggests.
#pragma once

#include "platform/files/filesystem.h"

#include <QString>

namespace orvadex {

// The text before the first blank when that blank stands at position 5 or later (the first
// character being position 1), else the whole text. Only the blank separates.
QString ProgramFileName(const QString& commandLine);

// The directory part of a file name without its trailing '/': "/apps/ed/ED.EXE" gives
// "/apps/ed". A name without a directory gives "". A file in "/" gives "/": on this platform
// there is no drive to stand for the root, and an empty directory would mean none at all.
QString DirectoryOfProgram(const QString& fileName);

// The file whose icon stands for a program name: the name itself when it names a file (looked
// for from the current directory, as ever); else, for a bare name (no '/'), the program that a
// start from workDir would run, found by the launcher's own search (FindProgramIn: workDir
// first, unless others can write there, then PATH), so "xterm" gives xterm's icon; "" when
// there is none. It stands for the picture only: the fields keep what was typed. Looked up
// through fs.
QString PictureSourceOf(orva::files::FileSystem& fs, const QString& name, const QString& workDir);
// Whether name names a file, from the current directory (FileExists of the run-time).
bool NamesFile(orva::files::FileSystem& fs, const QString& name);

// The filter of the program dialog, in the "name|patterns|..." form of Windows, and the same
// choices in the form a Qt file dialog takes, each pattern also in the other letter case.
extern const char* const kProgramFilter;
QString QtFilter(const QString& pipeFilter);

} // namespace orvadex
