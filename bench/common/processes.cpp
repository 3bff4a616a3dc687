/*
 * Builds the environment of a measured program as NAME=value strings, then spawns the program with
 * it and waits for its end. DisplayEnvironment filters through EnvironmentWithout before it
 * appends its own settings, and RunOnce takes such a list as the child's whole environment. No
 * state is kept between calls.
 */
#include "bench/common/processes.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace orva::bench {

std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& names) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        const bool named = std::any_of(names.begin(), names.end(), [&s](const std::string& n) {
            // The size test comes first so that s[n.size()] exists; the '=' makes the whole name
            // match: DISPLAY drops "DISPLAY=:0" but keeps "DISPLAY_X=1".
            return s.size() > n.size() && s.compare(0, n.size(), n) == 0 && s[n.size()] == '=';
        });
        if (!named) env.push_back(s);
    }
    return env;
}

std::vector<std::string> DisplayEnvironment(const std::string& home, const std::string& display) {
    // Names set again below must be removed here, or the list would hold them twice.
    std::vector<std::string> env =
        EnvironmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME",
                            "XDG_CACHE_HOME", "DBUS_SESSION_BUS_ADDRESS"});
    if (display.empty()) {
        env.push_back("QT_QPA_PLATFORM=offscreen");
    } else {
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back("DISPLAY=" + display);
    }
    env.push_back("XDG_CONFIG_HOME=" + home + "/config");
    env.push_back("XDG_CACHE_HOME=" + home + "/cache");
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + home + "/no-bus");
    return env;
}

ProcessRun RunOnce(const std::string& program, const std::vector<std::string>& env,
                   const char* workingDir, const std::vector<std::string>& args) {
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    // These pointers borrow the strings of env, which must stay unchanged until the spawn.
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Only the child changes directory, before the program is executed, so a relative program path
    // is resolved from workingDir.
    if (workingDir) posix_spawn_file_actions_addchdir_np(&actions, workingDir);
    ProcessRun r;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        rusage usage{};
        // Gives this child's usage alone; RUSAGE_CHILDREN would give the largest peak of all
        // children waited for.
        if (wait4(pid, &status, 0, &usage) == pid) {
            r.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            r.maxRssKb = usage.ru_maxrss;
            // A failing program still has its time and memory filled in, so callers must look at
            // ok.
            r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return r;
}

} // namespace orva::bench
