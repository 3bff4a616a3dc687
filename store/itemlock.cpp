#include "store/itemlock.h"

#include "platform/files/replacefile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace orva::store {

using files::FsResult;
using files::FsStatus;
using files::kCwd;

namespace {

constexpr std::string_view kLockHeader = "ORVADEX LOCK 1\n";

// The start of a process on this host, from the kernel's table (field 22 of its stat line);
// nullopt where there is no such process.
std::optional<unsigned long long> processStart(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    // The command's name, in parentheses, may hold blanks and parentheses itself.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int i = 3; i < 22; ++i)
        if (!(fields >> field)) return std::nullopt;
    unsigned long long started = 0;
    if (!(fields >> started)) return std::nullopt;
    return started;
}

std::string hostName() {
    char buf[HOST_NAME_MAX + 1] = {};
    if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "host";
    std::string host(buf);
    // Only what a file name and a blank-separated line can hold as it is.
    for (char& c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '-';
    return host;
}

struct LockInfo {
    Saver saver;
    std::int64_t taken = 0;
    std::string token;
};

std::optional<LockInfo> parseLock(const std::string& text) {
    if (!text.starts_with(kLockHeader)) return std::nullopt;
    std::istringstream in(text.substr(kLockHeader.size()));
    LockInfo info;
    if (!(in >> info.saver.host >> info.saver.pid >> info.saver.started >> info.taken >>
          info.token))
        return std::nullopt;
    return info;
}

bool tooOld(std::int64_t taken) {
    const std::int64_t age = NowSeconds() - taken;
    // A time far ahead of this host's clock cannot be judged either: it would hold for ever.
    return age > kStaleLockAge.count() || age < -kStaleLockAge.count();
}

} // namespace

const Saver& Saver::Self() {
    static const Saver self = [] {
        Saver s;
        s.host = hostName();
        s.pid = static_cast<long>(getpid());
        s.started = processStart(s.pid).value_or(0);
        return s;
    }();
    return self;
}

std::optional<bool> SaverRuns(const Saver& saver) {
    // Without the kernel's process table (no /proc) nothing is known, here either.
    if (saver.host != Saver::Self().host || Saver::Self().started == 0) return std::nullopt;
    const std::optional<unsigned long long> started = processStart(saver.pid);
    return started && *started == saver.started;
}

ItemBusyError::ItemBusyError(std::string_view itemId)
    : Error("Another Orvadex is saving the program " + std::string(itemId)) {}

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int ReadSmallFile(files::FileSystem& fs, const std::string& path, std::size_t maxBytes,
                  std::string& out) {
    out.clear();
    const FsResult<int> fd = fs.Open(kCwd, path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (!fd) return fd.err();
    char buf[512];
    int err = 0;
    while (out.size() < maxBytes) {
        const FsResult<std::size_t> n =
            fs.Read(*fd, buf, std::min(sizeof buf, maxBytes - out.size()));
        if (!n) {
            err = n.err();
            break;
        }
        if (*n == 0) break;
        out.append(buf, *n);
    }
    (void)fs.Close(*fd);
    return err;
}

LockLook LookAtLock(files::FileSystem& fs, const std::string& lockPath, std::string* token) {
    if (token) token->clear();
    std::string text;
    if (const int err = ReadSmallFile(fs, lockPath, 1024, text)) {
        if (err == ENOENT || err == ENOTDIR) return LockLook::None;
        return LockLook::Held;
    }
    if (const std::optional<LockInfo> info = parseLock(text)) {
        if (token) *token = info->token;
        if (const std::optional<bool> runs = SaverRuns(info->saver)) {
            return *runs ? LockLook::Held : LockLook::Stale;
        }
        return tooOld(info->taken) ? LockLook::Stale : LockLook::Held;
    }
    // Torn (its maker died while writing it, or is writing it now): judged by its age.
    const FsResult<struct stat> st = fs.Stat(kCwd, lockPath, false);
    if (!st) return st.err() == ENOENT ? LockLook::None : LockLook::Held;
    return tooOld(st->st_mtime) ? LockLook::Stale : LockLook::Held;
}

ItemLock::ItemLock(files::FileSystem& fs, const std::string& dir, std::string token,
                   const Saver& saver, std::chrono::milliseconds wait, std::string_view itemId,
                   const std::string& savedFile, const std::string& groupFile,
                   const std::function<void(const std::string& holderToken)>& takeOver)
    : fs_(fs), path_(dir + "/" + std::string(kItemLockName)), token_(std::move(token)) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + wait;
    auto pause = std::chrono::milliseconds(10);
    std::string text(kLockHeader);
    text += saver.host + ' ' + std::to_string(saver.pid) + ' ' + std::to_string(saver.started) +
            ' ' + std::to_string(NowSeconds()) + ' ' + token_ + '\n';
    // Each round either takes the lock, or finds it held (and waits), or finds it gone or
    // stale (and tries again at once); a lock that keeps vanishing is a failure, not a loop.
    for (int quick = 0; quick < 16;) {
        const FsResult<int> fd =
            fs.Open(kCwd, path_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd) {
            FsStatus written = files::WriteAll(fs, *fd, text.data(), text.size());
            const FsStatus closed = fs.Close(*fd);
            if (written && closed) return;
            (void)fs.Unlink(path_);
            throw base::FileCreateError(savedFile);
        }
        if (fd.err() == ENOENT || fd.err() == ENOTDIR) throw base::FileOpenError(groupFile);
        if (fd.err() != EEXIST) throw base::FileCreateError(savedFile);
        std::string holder;
        const LockLook look = LookAtLock(fs, path_, &holder);
        if (look == LockLook::None) {
            ++quick;
            continue;
        }
        if (look == LockLook::Stale) {
            ++quick;
            // What the dead save left is finished or undone before its lock goes.
            if (takeOver && !holder.empty()) takeOver(holder);
            const FsStatus gone = fs.Unlink(path_);
            if (!gone && gone.err() != ENOENT) throw base::FileCreateError(savedFile);
            continue;
        }
        const auto now = Clock::now();
        if (now >= deadline) throw ItemBusyError(itemId);
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(200));
    }
    throw base::FileCreateError(savedFile);
}

ItemLock::~ItemLock() {
    (void)ReleaseLock(fs_, path_, token_);
}

bool ReleaseLock(files::FileSystem& fs, const std::string& lockPath, const std::string& token) {
    std::string text;
    const int err = ReadSmallFile(fs, lockPath, 1024, text);
    if (err == ENOENT || err == ENOTDIR) return true;
    if (err == 0) {
        const std::optional<LockInfo> info = parseLock(text);
        // Taken over meanwhile: it is another's now.
        if (info && info->token != token) return true;
    }
    const FsStatus gone = fs.Unlink(lockPath);
    return gone.ok() || gone.err() == ENOENT;
}

} // namespace orva::store
