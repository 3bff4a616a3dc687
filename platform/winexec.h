// The program start of the window system: a command line handed over, the program found and
// started, and nothing waited for. Plain C++ over posix_spawn.
//
// The started program is detached: it runs in a session of its own, is never a child of the
// caller (an intermediate process starts it and ends at once, so the system reaps it) and no
// shell reads the command line. The first word names the program; a name without '/' is looked
// for in the current directory first, then on PATH, as the original platform searched.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace orva {

inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;

// Words separated by blanks or tabs; double quotes group blanks into one word and are dropped.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The file that would be started for a program name, or "" when there is none. A name with a
// path, or one found in the current directory, is matched without regard to case; PATH is
// searched as written.
std::string FindProgram(const std::string& name);

// Starts commandLine (UTF-8) in the current directory. Returns a value above 31 when the
// program was started, else an error code as the original did: 0 out of resources, 2 file
// not found. The show command is not acted on here (see x11minimize.h). startedPid, when given,
// receives the started program's process id (0 when none was started).
int WinExec(const std::string& commandLine, int show, pid_t* startedPid = nullptr);

} // namespace orva
