// Whole processes for the benchmarks: one start of a program, timed from the spawn to its end,
// with its peak resident memory as the kernel counts it.
#pragma once

#include <string>
#include <vector>

namespace orva::bench {

struct ProcessRun {
    double seconds = 0;
    long maxRssKb = 0;
    bool ok = false; // started, and exited with status 0
};

// Starts program with args and exactly the environment env (NAME=value strings), its standard
// output and error on /dev/null, in workingDir when one is given, and waits for it.
// This process's environment without the variables named (NAME, no '='): the start of a measured
// program's, which then sets those its own way.
std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& names);

// The environment of a measured program with a display: this process's, with the display
// (an X server of the programs' own, or "" for Qt's offscreen platform), the settings and the
// cache in home/config and home/cache, and no session bus (without one, each program would try
// to start a bus of its own, forking a helper from PATH, which only adds noise).
std::vector<std::string> DisplayEnvironment(const std::string& home, const std::string& display);

ProcessRun RunOnce(const std::string& program, const std::vector<std::string>& env,
                   const char* workingDir = nullptr, const std::vector<std::string>& args = {});

} // namespace orva::bench
