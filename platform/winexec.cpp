#include "winexec.h"

#include "dosfs.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orva {

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The program file at path, matched without regard to case as the menu's names are: the
// look-up in each directory runs only when the name as written is not there.
std::string executableAt(const std::string& path) {
    if (isExecutableFile(path)) return path;
    std::string resolved = dos::ResolvePath(path);
    return resolved != path && isExecutableFile(resolved) ? resolved : std::string();
}

bool readAll(int fd, void* buf, size_t size) {
    auto p = static_cast<char*>(buf);
    while (size > 0) {
        ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true; // "" is an empty word of its own
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

std::string FindProgram(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return executableAt(name);
    // The current directory comes first, as with the original program search.
    if (std::string here = executableAt("./" + name); !here.empty()) return here;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (isExecutableFile(candidate)) return candidate;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return {};
}

int WinExec(const std::string& commandLine, int /*show*/, pid_t* startedPid) {
    if (startedPid) *startedPid = 0;
    std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty()) return 2;
    std::string program = FindProgram(words.front());
    if (program.empty()) return 2;

    // Everything the intermediate process needs is made before it exists: after fork it only
    // spawns, reports and ends.
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return 0;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        posix_spawnattr_destroy(&attr);
        return 0;
    }
    pid_t middle = ::fork();
    if (middle == 0) {
        ::close(fds[0]);
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ) != 0) pid = 0;
        ssize_t ignored = ::write(fds[1], &pid, sizeof pid);
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    posix_spawnattr_destroy(&attr);
    if (middle < 0) {
        ::close(fds[0]);
        return 0;
    }
    pid_t pid = 0;
    bool reported = readAll(fds[0], &pid, sizeof pid);
    ::close(fds[0]);
    // The intermediate process ends right after the spawn; reaping it leaves no zombie, and the
    // program it started belongs to the system from then on.
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (!reported || pid <= 0) return 0;
    if (startedPid) *startedPid = pid;
    return 33;
}

} // namespace orva
