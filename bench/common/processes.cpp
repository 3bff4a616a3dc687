/*
 * Spawns one child, blocks until it ends, and turns its exit status and the kernel's usage figures
 * into a ProcessRun. A failed spawn or wait leaves the defaults in place, so callers check ok
 * before using the figures.
 */
#include "bench/common/processes.h"

#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace orva::bench {

ProcessRun RunOnce(const std::string& program, const std::vector<std::string>& env,
                   const char* workingDir) {
    // These pointers borrow env's strings; the closing null marks the end of the list.
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (workingDir) posix_spawn_file_actions_addchdir_np(&actions, workingDir);
    ProcessRun r;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0) {
        int status = 0;
        rusage usage{};
        // wait4 gives the usage of this one child, where getrusage would mix in children waited
        // for earlier.
        if (wait4(pid, &status, 0, &usage) == pid) {
            r.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            r.maxRssKb = usage.ru_maxrss;
            // A child killed by a signal keeps its figures but leaves ok false.
            r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return r;
}

} // namespace orva::bench
