// The two rules of the command line that need no window: which part of it names the program
// file, and which working directory a program file suggests.
#pragma once

#include <QString>

namespace orvadex {

// The text before the first blank when that blank stands at position 5 or later (the first
// character being position 1), else the whole text. Only the blank separates.
QString ProgramFileName(const QString& commandLine);

// The directory part of a file name without its trailing '/': "/apps/ed/ED.EXE" gives
// "/apps/ed". A name without a directory gives "". A file in "/" gives "/": on this platform
// there is no drive to stand for the root, and an empty directory would mean none at all.
QString DirectoryOfProgram(const QString& fileName);

// The filter of the program dialog, in the "name|patterns|..." form of Windows, and the same
// choices in the form a Qt file dialog takes, each pattern also in the other letter case.
extern const char* const kProgramFilter;
QString QtFilter(const QString& pipeFilter);

} // namespace orvadex
