/*
 * Settles which directory holds the menu store and where a shipped file is read from. LocateStore
 * gathers the facts of this process, ChooseStore decides from them alone, and the message and root
 * come back separately, so a warning can go to stderr while the start continues. Setting and
 * marker text pass through FirstSettingLine and then AbsoluteDirectory, so the roots they give end
 * in '/' and file names can be appended directly. ShippedFile works later, on the root already
 * chosen.
 */
#include "store/location.h"

#include "store/menu.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orva::store {
namespace {

// The setting and the marker are a line each; more is not read.
constexpr std::size_t kMaxSettingBytes = 4096;

// Doubled, leading and trailing slashes give empty parts, which are dropped with ".": "/a//b/./c/"
// yields a, b, c. A ".." is kept for the caller to judge.
std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

// The '\r' lets a file with CRLF line ends give a path without a stray last character.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The directory a marker or setting names, made absolute; empty where it names none.
std::string NamedDirectory(const std::optional<std::string>& text) {
    if (!text) return {};
    const std::string line = FirstSettingLine(*text);
    return line.starts_with('/') ? AbsoluteDirectory(line, "/") : std::string();
}

std::optional<std::string> ReadSmallLocalFile(const std::string& path) {
    // Not blocking: a FIFO put in the file's place must not hold the start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st = {};
    std::string text;
    // Checked on the open descriptor, so the file tested is the one read, whatever happens to the
    // path meanwhile.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        text.resize(kMaxSettingBytes);
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
    } else {
        ::close(fd);
        return std::nullopt;
    }
    ::close(fd);
    return text;
}

// Compares device and inode after following links, so two spellings of one directory match.
// Testing one side for being a directory is enough, as equal inodes are the same object. A failed
// stat counts as different.
bool SameLocalDirectory(const std::string& a, const std::string& b) {
    struct stat sa = {}, sb = {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && S_ISDIR(sa.st_mode) &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

// With currentDir "/home/me", "../x/../y" becomes "/home/x/../y/": the first ".." removes "me",
// the second follows a kept component and stays.
std::string AbsoluteDirectory(const std::string& path, const std::string& currentDir) {
    std::vector<std::string> parts =
        path.starts_with('/') ? std::vector<std::string>() : Components(currentDir);
    bool leading = true; // no component of path itself kept yet
    for (std::string& part : Components(path)) {
        if (leading && part == "..") {
            // At the root there is nothing left to remove, so a further ".." is dropped.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        leading = false;
        parts.push_back(std::move(part));
    }
    std::string out = "/";
    for (const std::string& part : parts)
        out += part + "/";
    return out;
}

std::string FirstSettingLine(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::size_t first = start, last = end;
        while (first < last && IsBlank(text[first]))
            ++first;
        while (last > first && IsBlank(text[last - 1]))
            --last;
        // '#' marks a comment only as the first non-blank character; later in a line it belongs to
        // the path.
        if (first < last && text[first] != '#') return text.substr(first, last - first);
        start = end + 1;
    }
    return {};
}

StoreChoice ChooseStore(const StoreFacts& facts) {
    if (facts.storeOption) {
        const std::string& dir = *facts.storeOption;
        if (!dir.starts_with('/') && facts.currentDir.empty())
            return {{}, "--store " + dir + ": the current directory cannot be found"};
        return {AbsoluteDirectory(dir, facts.currentDir), {}};
    }
    // The setting first: it is on the local disk, where the marker may be on a share.
    const std::optional<std::string> setting = facts.readFile(kStoreSetting);
    // No usable setting is the ordinary case, so it gives no message.
    if (!setting || FirstSettingLine(*setting).empty()) return {facts.programDir, {}};
    const std::string installed = NamedDirectory(facts.readFile(facts.programDir + kInstallMarker));
    // The text comparison comes first and spares the disk look-up when both spellings agree.
    if (installed.empty() ||
        (installed != facts.programDir && !facts.sameDirectory(installed, facts.programDir)))
        return {facts.programDir, {}};
    const std::string named = NamedDirectory(setting);
    // The setting has a line here, but not an absolute path. The root is still filled, so this is
    // a warning and not a failure.
    if (named.empty())
        return {facts.programDir,
                std::string(kStoreSetting) +
                    ": the store it names is not an absolute path, so the menu is read from the "
                    "program's own directory: " +
                    FirstSettingLine(*setting)};
    return {named, {}};
}

std::optional<std::string> LocateStore(const char* program,
                                       const std::optional<std::string>& storeOption,
                                       const std::string& programDir) {
    StoreFacts facts{storeOption, {}, programDir, ReadSmallLocalFile, SameLocalDirectory};
    // Only a relative option needs the current directory. If getcwd fails, currentDir stays empty
    // and ChooseStore answers with an empty root, which ends as nullopt.
    if (storeOption && !storeOption->starts_with('/')) {
        std::vector<char> cwd(PATH_MAX + 1);
        if (::getcwd(cwd.data(), cwd.size())) facts.currentDir = cwd.data();
    }
    const StoreChoice choice = ChooseStore(facts);
    if (!choice.message.empty()) std::fprintf(stderr, "%s: %s\n", program, choice.message.c_str());
    if (choice.root.empty()) return std::nullopt;
    return choice.root;
}

std::string ShippedFile(files::FileSystem& fs, const std::string& root, const std::string& ownDir,
                        const std::string& name) {
    std::string inStore = root + name;
    if (ownDir.empty() || ownDir == root) return inStore;
    const files::FsResult<struct ::stat> there = fs.Stat(files::kCwd, inStore, true);
    if (there || (there.err() != ENOENT && there.err() != ENOTDIR)) return inStore;
    const std::string beside = ownDir + name;
    // When neither place has the file, the store's path is returned, so the caller's error names
    // the store.
    return fs.Stat(files::kCwd, beside, true) ? beside : inStore;
}

} // namespace orva::store
