// The program start of the window system: a command line handed over, the program found and
// started, and nothing waited for. Plain C++ over fork and execve.
//
// The started program is detached: it runs in a session of its own, is never a child of the
// caller (an intermediate process starts it and ends at once, and the caller reaps it) and no
// shell reads the command line. The first word names the program; a name without '/' is looked
// for in the current directory first, then on PATH, as the original platform searched, except
// that a current directory (or a program in it) that others can write is passed over.
#pragma once

#include "platform/files/filesystem.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace orva::programs {

inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;

// Words separated by blanks or tabs; double quotes group blanks into one word and are dropped.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The file that would be started for a program name, or "" when there is none. A name with a
// path, or one found in the current directory, is matched without regard to case; PATH is
// searched as written. A candidate in the current directory (the first try, an empty or "."
// element of PATH) is skipped when it or the directory can be written by others than its
// owner: see WritableByOthers.
// Each look-up goes through fs.
std::string FindProgram(files::FileSystem& fs, const std::string& name);

// The same search as it would run with dir as the current directory: the start that made dir
// current first (a launcher item's working directory). dir "." is the current directory
// itself; an empty dir is none known, so only PATH's other directories are searched, and a
// relative name with a path finds nothing. The editor asks this for the picture of a program
// that its item will start.
std::string FindProgramIn(files::FileSystem& fs, const std::string& dir, const std::string& name);

// What FindProgramIn's search met: the file it found, and the first candidate it passed over on
// its way (found or not), so that a search that found nothing can tell why.
struct ProgramSearch {
    enum class PassedOver {
        None,          // no candidate was passed over
        NotExecutable, // `passedOver` is a plain file that cannot be executed
        OthersCanWrite // `passedOver` is the directory, or the program in it, that others can
                       // write (a candidate in the current directory)
    };
    std::string found; // as FindProgramIn gives it; empty for none
    PassedOver why = PassedOver::None;
    std::string passedOver;
};
ProgramSearch SearchProgramIn(files::FileSystem& fs, const std::string& dir,
                              const std::string& name);

// Whether a file or directory of this mode, owner and group can be written by someone other
// than its owner: the other-write bit, or the group-write bit of a group that has a member
// besides the owner (listed in the group database, or a user whose primary group it is). A
// group that cannot be looked up counts as shared.
bool WritableByOthers(mode_t mode, uid_t owner, gid_t group);

// A variable that started programs get otherwise than this process has it: one it set for
// itself alone, with the value it was given before (none: it was not set), or one the programs
// need set so (the display the launcher runs on). Programs started from here get `given`.
struct OwnVariable {
    std::string name;
    std::optional<std::string> given;
};

// The environment of a started program: this process's, with every own variable undone (the
// last one given for a name counts).
std::vector<std::string> ProgramEnvironment(const std::vector<OwnVariable>& own);

// Starts commandLine (UTF-8) in the current directory with ProgramEnvironment(own). Returns a
// value above 31 when the program was started, else an error code as the original did: 0 out
// of resources (or the program could not be executed), 2 file not found. The show command is
// not acted on here (see platform/programs/x11/minimize.h). startedPid, when given, receives the
// started program's process id (0 when none was started).
int WinExec(files::FileSystem& fs, const std::string& commandLine, int show,
            pid_t* startedPid = nullptr, const std::vector<OwnVariable>& own = {});

// Where a start runs and when it gives up, for a caller that keeps a current directory of its
// own and must not wait long on a share that does not answer.
struct StartGate {
    // The directory (absolute) that the search looks in first and the program starts in; ""
    // is this process's current directory.
    std::string dir;
    // Asked with the program's file once it is found, right before its processes are made:
    // false, and nothing is made (the start is cancelled).
    std::function<bool(const std::string& program)> mayStart;
    // A program whose execve has not returned by then (its file or its directory on a share
    // that does not answer) is killed before it runs, and the start is cancelled.
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

// The result of a start that its gate cancelled: nothing runs.
inline constexpr int kStartCancelled = -1;

// WinExec in the gate's directory, held back by it; kStartCancelled where it cancelled.
int WinExec(files::FileSystem& fs, const std::string& commandLine, int show, pid_t* startedPid,
            const std::vector<OwnVariable>& own, const StartGate& gate);

} // namespace orva::programs
