#include "platform/replacefile.h"

#include "platform/dosfs.h"
#include "platform/errors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orva::dos {

namespace {

bool readOnly(const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// A write, sync, close or rename that failed, as the user reads it: a full disk or quota by
// its name, anything else as the file that could not be made.
[[noreturn]] void throwWriteFailure(int err, const std::string& path) {
    if (err == ENOSPC || err == EDQUOT) throw platform::InOutError(101);
    throw platform::FileCreateError(path);
}

// Makes a rename in dir durable; 0 or the errno of the failure. A file system that cannot
// sync directories says so with EINVAL or ENOTSUP (here the same number as EOPNOTSUPP), which
// is nothing to report.
int syncDirectory(const std::string& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return (errno == EACCES || errno == EPERM) ? 0 : errno;
    int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (err == EINVAL || err == ENOTSUP) err = 0;
    return err;
}

// SMB's sharing rules: while another client has a file open, the server refuses to replace or
// remove it, which a client reports as EEXIST, EACCES, EBUSY or ETXTBSY. Launchers hold a file
// for milliseconds only, so the call is tried again for up to two seconds, the pause doubling
// from 5 ms; only then is the refusal the failure it is. What is not a plain file at target is
// not waited for. 0 or the errno of the last try.
template <typename Call> int retryWhileShared(const std::string& target, Call call) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    auto pause = std::chrono::milliseconds(5);
    for (;;) {
        if (call() == 0) return 0;
        const int err = errno;
        if (err != EEXIST && err != EACCES && err != EBUSY && err != ETXTBSY) return err;
        struct stat st;
        if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return err;
        const auto now = Clock::now();
        if (now >= deadline) return err;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

// rename and unlink under those rules: 0 or the errno of the failure. held is the one of the
// two names that other clients may have open (the other is a hidden name of the save's own).
int renameShared(const std::string& from, const std::string& to, const std::string& held) {
    return retryWhileShared(held, [&] { return ::rename(from.c_str(), to.c_str()); });
}
int unlinkShared(const std::string& path) {
    return retryWhileShared(path, [&] { return ::unlink(path.c_str()); });
}

// The names ReplaceFile writes aside: "." + final name + "." + digits + ".tmp".
constexpr std::string_view kTempSuffix = ".tmp";

// A kept copy is read whole into memory: no glyph comes near this size.
constexpr std::size_t kMaxKeptCopyBytes = std::size_t{64} * 1024 * 1024;

std::string tempName(const std::string& dir, const std::string& name, std::uint64_t n) {
    std::string temp = dir;
    temp += '.';
    temp += name;
    temp += '.';
    temp += std::to_string(n);
    temp += kTempSuffix;
    return temp;
}

// A file that no search lists, holding a copy of target (whose stat is old) with its group
// and mode; false where it cannot be read or copied whole.
bool keepCopy(const std::string& target, const struct stat& old, const std::string& dir,
              const std::string& name, std::mt19937_64& rng, std::string& aside) {
    std::string bytes;
    if (ReadPlainFile(target, kMaxKeptCopyBytes, bytes) != FileRead::Read ||
        bytes.size() != static_cast<std::size_t>(old.st_size))
        return false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        aside = tempName(dir, name, rng() % 1000000000ULL);
        const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        // Put back, it is the old file again: its group and mode too.
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        (void)::fchmod(fd, old.st_mode & 07777);
        bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        if (ok) return true;
        (void)unlinkShared(aside);
        return false;
    }
    return false;
}

bool isReplaceTemp(std::string_view name) {
    if (name.size() < 1 + 1 + 1 + 1 + kTempSuffix.size() || name.front() != '.' ||
        !name.ends_with(kTempSuffix))
        return false;
    std::string_view body = name.substr(1, name.size() - 1 - kTempSuffix.size());
    auto dot = body.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == body.size()) return false;
    for (char c : body.substr(dot + 1))
        if (c < '0' || c > '9') return false;
    return true;
}

} // namespace

bool WriteAll(int fd, const void* data, std::size_t size) {
    auto p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void RemoveReplaceLeftovers(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> stale;
    while (dirent* e = ::readdir(d))
        if (isReplaceTemp(e->d_name)) stale.emplace_back(e->d_name);
    ::closedir(d);
    for (const auto& name : stale) {
        std::string p = dir;
        p += '/';
        p += name;
        struct stat st;
        if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)unlinkShared(p);
    }
}

void ReplaceFile(const std::string& path, const void* data, std::size_t size, bool* renamed) {
    if (renamed) *renamed = false;
    // An existing file spelt in another case is the one replaced.
    std::string target = ResolvePath(path);
    struct stat old;
    bool existed = ::stat(target.c_str(), &old) == 0;
    // What cannot be looked at is not written over.
    if (!existed && errno != ENOENT) throw platform::FileCreateError(path);
    // DOS would not create over a read-only file, nor over a directory or device.
    if (existed && (!S_ISREG(old.st_mode) || readOnly(old))) throw platform::FileCreateError(path);
    std::string dir = ExtractFilePath(target);
    std::string name = target.substr(dir.size());
    if (name.empty()) throw platform::FileCreateError(path);
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        // A hidden name: no search of the store ever lists it.
        temp = tempName(dir, name, rng() % 1000000000ULL);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw platform::FileCreateError(path);
    if (existed) {
        // The new file keeps the old one's group, where the saver may set it (launchers may
        // read the store through a group), then its permission bits, which a change of group
        // could have cut.
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        (void)::fchmod(fd, old.st_mode & 07777);
    }
    // Unlike the original, a short write (a full disk) fails the save and keeps the old file.
    int err = 0;
    if (!WriteAll(fd, data, size) || ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0) err = renameShared(temp, target, target);
    if (err != 0) {
        // Whatever failed, nothing of the save stays behind.
        (void)unlinkShared(temp);
        throwWriteFailure(err, path);
    }
    if (renamed) *renamed = true;
    // The new name is on disk only once its directory is: a crash would otherwise lose a
    // save the user saw succeed.
    if (int e = syncDirectory(dir)) throwWriteFailure(e, path);
}

KeptFile::KeptFile(const std::string& path) : target_(ResolvePath(path)) {
    if (::lstat(target_.c_str(), &old_) != 0) {
        if (errno != ENOENT) throw platform::FileCreateError(path);
        state_ = State::Missing;
        return;
    }
    // A directory, pipe or device in the way, or a read-only file, also through a link, is
    // refused by the save itself and left alone: moved aside, it would no longer be refused.
    struct stat followed;
    const bool refused = S_ISLNK(old_.st_mode)
                             ? ::stat(target_.c_str(), &followed) == 0 &&
                                   (!S_ISREG(followed.st_mode) || readOnly(followed))
                             : !S_ISREG(old_.st_mode) || readOnly(old_);
    if (refused) {
        state_ = State::Other;
        return;
    }
    const std::string dir = ExtractFilePath(target_);
    const std::string name = target_.substr(dir.size());
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    // A hidden name like the replacement's own, so a delete of the directory clears it too.
    for (int attempt = 0; attempt < 8; ++attempt) {
        aside_ = tempName(dir, name, rng() % 1000000000ULL);
        if (::link(target_.c_str(), aside_.c_str()) == 0) {
            state_ = State::Linked;
            return;
        }
        if (errno != EEXIST) break;
    }
    // No hard links here (some shares): a copy is kept aside, so that readers meanwhile still
    // find the old file in its place.
    if (S_ISREG(old_.st_mode) && keepCopy(target_, old_, dir, name, rng, aside_)) {
        state_ = State::Copied;
        return;
    }
    // Nor can it be read: it is moved aside for the time of the save.
    for (int attempt = 0; attempt < 8; ++attempt) {
        aside_ = tempName(dir, name, rng() % 1000000000ULL);
        struct stat st;
        if (::lstat(aside_.c_str(), &st) == 0) continue;
        if (renameShared(target_, aside_, target_) == 0) {
            state_ = State::Moved;
            return;
        }
        break;
    }
    throw platform::FileCreateError(path);
}

KeptFile::~KeptFile() {
    restore();
}

void KeptFile::restore() noexcept {
    switch (state_) {
    case State::Linked:
    case State::Copied: {
        // Nothing replaced it after all: the old file is still in its place (and for a link,
        // the two names are one file, and a rename between them would do nothing).
        struct stat now;
        if (::lstat(target_.c_str(), &now) == 0 && now.st_dev == old_.st_dev &&
            now.st_ino == old_.st_ino) {
            (void)unlinkShared(aside_);
            break;
        }
        [[fallthrough]];
    }
    case State::Moved:
        // If even this fails, the old file stays aside rather than be lost.
        if (renameShared(aside_, target_, target_) == 0)
            (void)syncDirectory(ExtractFilePath(target_));
        break;
    case State::Missing: {
        // What the failed save made where nothing was.
        struct stat st;
        if (::lstat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)unlinkShared(target_);
        break;
    }
    case State::Other:
    case State::Done:
        break;
    }
    state_ = State::Done;
}

void KeptFile::release() noexcept {
    if (state_ == State::Linked || state_ == State::Copied || state_ == State::Moved)
        (void)unlinkShared(aside_);
    if (state_ == State::Moved && S_ISREG(old_.st_mode)) {
        // Made anew while the old file was aside: it takes the old one's group and mode.
        (void)::chown(target_.c_str(), static_cast<uid_t>(-1), old_.st_gid);
        (void)::chmod(target_.c_str(), old_.st_mode & 07777);
    }
    state_ = State::Done;
}

} // namespace orva::dos
