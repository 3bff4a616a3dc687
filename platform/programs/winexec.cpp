#include "platform/programs/winexec.h"

#include "platform/files/directory.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orva::programs {

namespace {

// A candidate of the search: what is at its path.
struct Candidate {
    std::string path;  // where it was found (spelt as found)
    bool file = false; // a plain file
    bool executable = false;
};

Candidate candidateAt(files::FileSystem& fs, const std::string& path,
                      const files::FsResult<struct stat>& st) {
    Candidate c{path};
    c.file = st && S_ISREG(st->st_mode);
    c.executable = c.file && fs.Access(path, X_OK).ok();
    return c;
}

// A PATH directory's candidate, as written.
Candidate candidateAsWritten(files::FileSystem& fs, const std::string& path) {
    return candidateAt(fs, path, fs.Stat(files::kCwd, path, true));
}

// The program file at path, matched without regard to case as the menu's names are: the
// look-up in each directory runs only when the name as written is not there.
Candidate candidateFound(files::FileSystem& fs, const std::string& path) {
    std::string found;
    const files::FsResult<struct stat> st = files::AsWrittenElseFound(
        fs, path, [&fs](const std::string& at) { return fs.Stat(files::kCwd, at, true); }, &found);
    return candidateAt(fs, found, st);
}

bool writableByOthers(files::FileSystem& fs, const std::string& path) {
    const files::FsResult<struct stat> st = fs.Stat(files::kCwd, path, true);
    return !st || WritableByOthers(st->st_mode, st->st_uid, st->st_gid);
}

// One search, taking the first candidate that the start would run and noting the first one it
// passes over.
class Search {
public:
    explicit Search(files::FileSystem& fs) : fs_(fs) {}

    ProgramSearch result;

    // Whether c is taken. The current directory is wherever the last item's working directory
    // put it: a program there (inCurrent) is only taken when no one but the owners could have
    // put it there.
    bool take(const Candidate& c, const std::string* inCurrent = nullptr) {
        if (!c.file) return false;
        if (!c.executable) return passOver(ProgramSearch::PassedOver::NotExecutable, c.path);
        if (inCurrent) {
            if (writableByOthers(fs_, *inCurrent))
                return passOver(ProgramSearch::PassedOver::OthersCanWrite, *inCurrent);
            if (writableByOthers(fs_, c.path))
                return passOver(ProgramSearch::PassedOver::OthersCanWrite, c.path);
        }
        result.found = c.path;
        return true;
    }

private:
    bool passOver(ProgramSearch::PassedOver why, const std::string& path) {
        if (result.why == ProgramSearch::PassedOver::None) {
            result.why = why;
            result.passedOver = path;
        }
        return false;
    }

    files::FileSystem& fs_;
};

// Whether user (by name) is someone besides owner who can write through the group. Root can
// write everything anyway; a name that cannot be looked up counts as another.
bool isAnotherUser(const char* name, uid_t owner) {
    std::vector<char> buf(4096);
    struct passwd pw, *found = nullptr;
    int rc;
    while ((rc = ::getpwnam_r(name, &pw, buf.data(), buf.size(), &found)) == ERANGE &&
           buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    return rc != 0 || !found || (pw.pw_uid != owner && pw.pw_uid != 0);
}

bool groupHasOthers(gid_t gid, uid_t owner) {
    std::vector<char> buf(16384);
    struct group gr, *found = nullptr;
    int rc;
    while ((rc = ::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found)) == ERANGE &&
           buf.size() < (1u << 22))
        buf.resize(buf.size() * 2);
    if (rc != 0 || !found) return true;
    for (char** member = gr.gr_mem; member && *member; ++member)
        if (isAnotherUser(*member, owner)) return true;
    // Users whose primary group it is are members without being listed. The user database is
    // walked as far as it lists users (with a directory service, as far as it enumerates).
    bool others = false;
    std::vector<char> pwbuf(4096);
    struct passwd pw, *user = nullptr;
    ::setpwent();
    while (!others) {
        rc = ::getpwent_r(&pw, pwbuf.data(), pwbuf.size(), &user);
        if (rc == ERANGE && pwbuf.size() < (1u << 20)) {
            pwbuf.resize(pwbuf.size() * 2);
            continue;
        }
        if (rc != 0 || !user) break;
        others = pw.pw_gid == gid && pw.pw_uid != owner && pw.pw_uid != 0;
    }
    ::endpwent();
    return others;
}

// What the processes of a start tell the caller through the pipe; one message is one atomic
// write, so the two processes' messages never mix, in whichever order they come.
struct Report {
    enum Kind : int { Started = 1, ExecFailed = 2 } kind;
    int value; // the program's process id, or the errno of its failed execve
};

void writeReport(int fd, Report::Kind kind, int value) {
    Report r{kind, value};
    while (::write(fd, &r, sizeof r) < 0 && errno == EINTR) {
    }
}

// Reads one report; false at the end of the pipe (every write end closed).
bool readReport(int fd, Report& r) {
    auto p = reinterpret_cast<char*>(&r);
    size_t got = 0;
    while (got < sizeof r) {
        ssize_t n = ::read(fd, p + got, sizeof r - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// Whether fd has something to read (or its end) before the deadline.
bool readyBy(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        struct pollfd p {
            fd, POLLIN, 0
        };
        const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return true; // let the read tell
    }
}

// The fork of the intermediate process, which has one thread: without the fork handlers
// where the C library allows, so only async-signal-safe code runs there.
pid_t forkInChild() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return ::_Fork();
#else
    return ::fork();
#endif
}

// Everything the new processes need, made before the first fork: after it they only make
// system calls on it.
struct Spawn {
    const char* dir; // made current in the program's process; nullptr: this one's
    const char* path;
    char* const* argv;
    char* const* envp;
    int report;
    sigset_t none;
    sigset_t defaults; // the signals whose handling goes back to the default, ignored or not
    struct sigaction byDefault;
};

// In the program's process: a session of its own, the signal handling a new program expects
// (no handler of ours can run from here on), then the program.
[[noreturn]] void runProgram(const Spawn& s) {
    ::setsid();
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction sa;
        if (::sigaction(sig, nullptr, &sa) != 0) continue;
        const bool caught = (sa.sa_flags & SA_SIGINFO) != 0 ||
                            (sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN);
        if (caught || sigismember(&s.defaults, sig)) ::sigaction(sig, &s.byDefault, nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &s.none, nullptr);
    if (s.dir && ::chdir(s.dir) != 0) {
        writeReport(s.report, Report::ExecFailed, errno);
        ::_exit(127);
    }
    ::execve(s.path, s.argv, s.envp);
    writeReport(s.report, Report::ExecFailed, errno);
    ::_exit(127);
}

// In the intermediate process: the program's process started, its id reported, and gone, so
// the program is no child of the caller's.
[[noreturn]] void startAndLeave(const Spawn& s) {
    const pid_t pid = forkInChild();
    if (pid == 0) runProgram(s);
    writeReport(s.report, Report::Started, pid > 0 ? static_cast<int>(pid) : 0);
    ::_exit(0);
}

} // namespace

bool WritableByOthers(mode_t mode, uid_t owner, gid_t group) {
    if (mode & S_IWOTH) return true;
    return (mode & S_IWGRP) && groupHasOthers(group, owner);
}

std::vector<std::string> ProgramEnvironment(const std::vector<OwnVariable>& own) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        bool mine = false;
        for (const OwnVariable& v : own)
            mine = mine || v.name == name;
        if (!mine) env.emplace_back(entry);
    }
    for (std::size_t i = 0; i < own.size(); ++i) {
        bool later = false;
        for (std::size_t k = i + 1; k < own.size(); ++k)
            later = later || own[k].name == own[i].name;
        if (own[i].given && !later) env.push_back(own[i].name + "=" + *own[i].given);
    }
    return env;
}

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

std::string FindProgram(files::FileSystem& fs, const std::string& name) {
    return FindProgramIn(fs, ".", name);
}

std::string FindProgramIn(files::FileSystem& fs, const std::string& dir, const std::string& name) {
    return SearchProgramIn(fs, dir, name).found;
}

ProgramSearch SearchProgramIn(files::FileSystem& fs, const std::string& dir,
                              const std::string& name) {
    Search search(fs);
    if (name.empty()) return search.result;
    // A directory is made current without regard to case (ChDir); so it is looked in here. A
    // directory that cannot be looked through holds no program that could be found.
    std::string here = dir;
    if (!dir.empty() && dir != ".") {
        const files::FsResult<std::string> resolved = files::ResolvePath(fs, dir);
        here = resolved ? *resolved : dir;
    }
    if (name.find('/') != std::string::npos) {
        if (name.front() == '/' || here == ".")
            search.take(candidateFound(fs, name));
        else if (!here.empty())
            search.take(candidateFound(fs, here + "/" + name));
        return search.result;
    }
    // The current directory comes first, as with the original program search.
    if (!here.empty() && search.take(candidateFound(fs, here + "/" + name), &here))
        return search.result;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto colon = rest.find(':');
        std::string element(rest.substr(0, colon));
        const bool current = element.empty() || element == "." || element == "./";
        if (!current || !here.empty()) {
            const Candidate c = candidateAsWritten(fs, (current ? here : element) + "/" + name);
            if (search.take(c, current ? &here : nullptr)) return search.result;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return search.result;
}

int WinExec(files::FileSystem& fs, const std::string& commandLine, int show, pid_t* startedPid,
            const std::vector<OwnVariable>& own) {
    return WinExec(fs, commandLine, show, startedPid, own, StartGate{});
}

int WinExec(files::FileSystem& fs, const std::string& commandLine, int /*show*/, pid_t* startedPid,
            const std::vector<OwnVariable>& own, const StartGate& gate) {
    if (startedPid) *startedPid = 0;
    std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty()) return 2;
    const std::string program =
        FindProgramIn(fs, gate.dir.empty() ? std::string(".") : gate.dir, words.front());
    if (program.empty()) return 2;

    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = ProgramEnvironment(own);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    if (gate.mayStart && !gate.mayStart(program)) return kStartCancelled;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return 0;
    Spawn spawn{gate.dir.empty() ? nullptr : gate.dir.c_str(),
                program.c_str(),
                argv.data(),
                envp.data(),
                fds[1],
                {},
                {},
                {}};
    spawn.byDefault.sa_handler = SIG_DFL;
    sigemptyset(&spawn.byDefault.sa_mask);
    sigemptyset(&spawn.none);
    sigemptyset(&spawn.defaults);
    for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP})
        sigaddset(&spawn.defaults, sig);
    // Every signal stays blocked in the new processes until the program's own handling is set
    // up: no handler of this process may run there.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::close(fds[0]);
        startAndLeave(spawn);
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(fds[1]);
    if (middle < 0) {
        ::close(fds[0]);
        return 0;
    }
    // Read until both processes have closed the pipe: the intermediate one by ending, the
    // program's by its execve (close-on-exec) or by its report of the failure.
    pid_t pid = 0;
    bool execFailed = false, late = false;
    Report r{};
    while (!late) {
        if (gate.deadline) late = !readyBy(fds[0], *gate.deadline);
        if (late) {
            // The program's process has neither executed nor failed yet, so it still exists
            // (it holds its end of the pipe): it is killed before the program can run. Its
            // id comes from the intermediate process, which waits on nothing.
            while (pid <= 0 && readReport(fds[0], r))
                if (r.kind == Report::Started) pid = static_cast<pid_t>(r.value);
            if (pid > 0) ::kill(pid, SIGKILL);
            break;
        }
        if (!readReport(fds[0], r)) break;
        if (r.kind == Report::Started) pid = static_cast<pid_t>(r.value);
        if (r.kind == Report::ExecFailed) execFailed = true;
    }
    ::close(fds[0]);
    // The intermediate process has ended or is about to; reaping it leaves no zombie, and the
    // program it started belongs to the system from then on.
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (late) return kStartCancelled;
    if (pid <= 0 || execFailed) return 0;
    if (startedPid) *startedPid = pid;
    return 33;
}

} // namespace orva::programs
