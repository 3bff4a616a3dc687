// The command line of both programs, read before the application object exists: --help,
// --version and Qt's own options pass or end the program at once, anything else that looks
// like an option is refused, --store DIR names the menu store, and a display that cannot be
// opened (or a Qt platform without its plug-in) is said in one line instead of Qt's abort.
// Arguments that are not options are ignored, as they always were.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orva::desktop {

struct ProgramInfo {
    const char* program; // the executable's name, for the usage line
    const char* version; // the name and version as the About box shows them
    const char* summary; // one line saying what the program does
    // Whether it takes --check [--format=tsv|text] [--timeout S] (the editor).
    bool offersCheck = false;
};

struct CommandLineResult {
    std::optional<int> exitCode;      // set when the program ends here
    std::string out;                  // for stdout
    std::string err;                  // for stderr
    bool check = false;               // --check: the menu is checked, no window is opened
    bool tsv = false;                 // --format=tsv with it
    std::optional<double> timeout;    // --timeout S with it: seconds, above 0
    std::optional<std::string> store; // --store DIR: DIR as given, never empty
};

// What the arguments ask for (argv[0] is the program); no display is touched.
CommandLineResult ParseCommandLine(const std::vector<std::string>& args, const ProgramInfo& info);

// Why no display can be opened, as one line without its end of line; empty when one can (or
// when the chosen Qt platform needs none, such as offscreen). A chosen platform that Qt has no
// plug-in for is such a reason too. `args` may name -platform, -platformpluginpath or
// -display, as Qt reads them.
std::string DisplayProblem(const std::vector<std::string>& args);

// Both of the above for main(): prints what there is to print and gives the exit code when the
// program is to end before its first window; what was asked for goes to parsed, where given.
std::optional<int> HandleCommandLine(int argc, char** argv, const ProgramInfo& info,
                                     CommandLineResult* parsed = nullptr);

} // namespace orva::desktop
