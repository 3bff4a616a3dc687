/*
 * Puts a fault point in front of each file system call and then passes the call to the wrapped
 * target. An override works out the path the call is about, hands it with the call's kind to
 * enter(), and returns the error it gets back or goes on to the FileSystemWrapper method. Open and
 * Close also keep the map from descriptor to path, which lets calls that carry only a descriptor
 * be matched and logged by name. One mutex guards the rules, counts, log and map, and is released
 * while the target works.
 */
#include "tests/common/faultfs.h"

#include <dirent.h>
#include <thread>

namespace orva::test {

using files::FsError;
using files::FsOp;
using files::FsResult;
using files::FsStatus;

FaultFs::FaultFs(files::FileSystem& target) : FileSystemWrapper(target) {}

// Rules are tried in the order they were added, and the first that fires ends the search, so later
// rules do not see that call.
void FaultFs::Fail(FsOp op, std::string pathSuffix, int err, int times) {
    std::lock_guard lock(mutex_);
    rules_.push_back(Rule{op, std::move(pathSuffix), err, times});
}

void FaultFs::FailCall(int n, int err) {
    std::lock_guard lock(mutex_);
    // Kept as an absolute call number: with 5 calls counted, n = 1 stores 6, and the sixth call
    // fails.
    failCall_ = calls_ + n;
    failCallErr_ = err;
}

void FaultFs::ClearFaults() {
    std::lock_guard lock(mutex_);
    rules_.clear();
    failCall_ = 0;
}

int FaultFs::Count(FsOp op) const {
    std::lock_guard lock(mutex_);
    return counts_[static_cast<std::size_t>(op)];
}

int FaultFs::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Returns a copy made under the lock, so a test can go through it while other threads still make
// calls.
std::vector<std::string> FaultFs::Log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void FaultFs::ResetCounts() {
    std::lock_guard lock(mutex_);
    counts_.fill(0);
    calls_ = 0;
    log_.clear();
    // The pending number belongs to the old count and would hit an unrelated call once counting
    // restarts. Rules keep their progress, and the descriptor paths stay because those files may
    // still be open.
    failCall_ = 0;
}

// The order is delay, count and log, hook, then faults, so a call that is made to fail is still
// counted and logged. An empty answer means the call may go to the target.
std::optional<FsError> FaultFs::enter(FsOp op, const std::string& path) {
    if (const std::int64_t us = delayMicros_; us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(us));
    int n = 0;
    {
        std::lock_guard lock(mutex_);
        ++counts_[static_cast<std::size_t>(op)];
        // This call's own number is kept, since other threads may raise calls_ before the checks
        // below.
        n = ++calls_;
        log_.push_back(std::string(files::FsOpName(op)) + " " + path);
    }
    // Outside the lock: the hook may hold the call while other threads make theirs.
    if (before) before(n, op, path);
    if (const int from = failFrom_; from != 0 && n >= from) return FsError{op, path, EIO};
    std::lock_guard lock(mutex_);
    // The lock is taken afresh after the hook, so a fault that the hook sets or clears already
    // applies to this call.
    if (failCall_ != 0 && n == failCall_) return FsError{op, path, failCallErr_};
    // A directory's path matches with or without its final '/'.
    std::string_view p = path;
    // The size test keeps the root "/" from becoming an empty path.
    if (p.size() > 1 && p.ends_with('/')) p.remove_suffix(1);
    for (Rule& r : rules_) {
        std::string_view suffix = r.suffix;
        if (suffix.size() > 1 && suffix.ends_with('/')) suffix.remove_suffix(1);
        if (r.op != op || !p.ends_with(suffix)) continue;
        ++r.seen;
        // With times = 2, the first match only raises seen to 1, the second fails, and the third
        // passes again because seen is then 3.
        if (r.times == 0 || r.seen == r.times) return FsError{op, path, r.err};
    }
    return std::nullopt;
}

std::string FaultFs::pathOf(int fd) const {
    std::lock_guard lock(mutex_);
    auto it = paths_.find(fd);
    return it == paths_.end() ? std::string() : it->second;
}

// A name "A" under a descriptor opened at "/s/WORK" gives "/s/WORK/A". A name relative to the
// working directory stays as the caller gave it.
std::string FaultFs::pathAt(int dirFd, const std::string& path) const {
    if (dirFd == files::kCwd || path.starts_with('/')) return path;
    std::string dir = pathOf(dirFd);
    if (path == ".") return dir;
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir + path;
}

FsResult<int> FaultFs::Open(int dirFd, const std::string& path, int flags, mode_t mode) {
    const std::string full = pathAt(dirFd, path);
    if (auto e = enter(FsOp::Open, full)) return *e;
    FsResult<int> fd = FileSystemWrapper::Open(dirFd, path, flags, mode);
    if (fd) {
        std::lock_guard lock(mutex_);
        // Assigned rather than inserted, because the system reuses descriptor numbers and a stale
        // path must give way to the new one.
        paths_[*fd] = full;
    }
    return fd;
}

// The path is looked up first, as the hook, log and rules need it. The entry goes before the real
// close: afterwards another thread's Open could get the same number, and erasing then would drop
// its new path.
FsStatus FaultFs::Close(int fd) {
    const std::string path = pathOf(fd);
    {
        std::lock_guard lock(mutex_);
        paths_.erase(fd);
    }
    auto e = enter(FsOp::Close, path);
    // The descriptor is gone either way, as close(2) leaves it.
    FsStatus closed = FileSystemWrapper::Close(fd);
    if (e) return *e;
    return closed;
}

FsResult<struct ::stat> FaultFs::Stat(int dirFd, const std::string& path, bool followLinks) {
    if (auto e = enter(FsOp::Stat, pathAt(dirFd, path))) return *e;
    return FileSystemWrapper::Stat(dirFd, path, followLinks);
}

// Counted as Stat too, so one rule or count for that kind covers both ways of asking.
FsResult<struct ::stat> FaultFs::StatKnown(int dirFd, const std::string& path) {
    if (auto e = enter(FsOp::Stat, pathAt(dirFd, path))) return *e;
    return FileSystemWrapper::StatKnown(dirFd, path);
}

FsResult<struct ::stat> FaultFs::StatOpen(int fd, bool known) {
    if (auto e = enter(FsOp::StatOpen, pathOf(fd))) return *e;
    return FileSystemWrapper::StatOpen(fd, known);
}

FsStatus FaultFs::SetBlocking(int fd) {
    if (auto e = enter(FsOp::SetBlocking, pathOf(fd))) return *e;
    return FileSystemWrapper::SetBlocking(fd);
}

FsResult<bool> FaultFs::ReadDir(int fd, std::vector<files::DirEntry>& out) {
    if (auto e = enter(FsOp::ReadDir, pathOf(fd))) return *e;
    // The caller's list may already hold entries; only those added by this call lose their type.
    const std::size_t first = out.size();
    FsResult<bool> more = FileSystemWrapper::ReadDir(fd, out);
    if (noEntryTypes_)
        for (std::size_t i = first; i < out.size(); ++i)
            out[i].type = DT_UNKNOWN;
    return more;
}

FsResult<std::size_t> FaultFs::Read(int fd, void* buf, std::size_t size) {
    if (auto e = enter(FsOp::Read, pathOf(fd))) return *e;
    return FileSystemWrapper::Read(fd, buf, size);
}

FsResult<std::size_t> FaultFs::ReadAt(int fd, void* buf, std::size_t size, off_t offset) {
    if (auto e = enter(FsOp::ReadAt, pathOf(fd))) return *e;
    return FileSystemWrapper::ReadAt(fd, buf, size, offset);
}

// An injected error returns before the target is reached, so no byte is written.
FsResult<std::size_t> FaultFs::Write(int fd, const void* data, std::size_t size) {
    if (auto e = enter(FsOp::Write, pathOf(fd))) return *e;
    return FileSystemWrapper::Write(fd, data, size);
}

FsResult<std::size_t> FaultFs::WriteAt(int fd, const void* data, std::size_t size, off_t offset) {
    if (auto e = enter(FsOp::WriteAt, pathOf(fd))) return *e;
    return FileSystemWrapper::WriteAt(fd, data, size, offset);
}

FsStatus FaultFs::Sync(int fd) {
    if (auto e = enter(FsOp::Sync, pathOf(fd))) return *e;
    return FileSystemWrapper::Sync(fd);
}

FsStatus FaultFs::Truncate(int fd, off_t length) {
    if (auto e = enter(FsOp::Truncate, pathOf(fd))) return *e;
    return FileSystemWrapper::Truncate(fd, length);
}

// Matched and logged by the new name; a rule that names the old one does not fire.
FsStatus FaultFs::Rename(int fromDir, const std::string& from, int toDir, const std::string& to) {
    if (auto e = enter(FsOp::Rename, pathAt(toDir, to))) return *e;
    return FileSystemWrapper::Rename(fromDir, from, toDir, to);
}

FsStatus FaultFs::Link(int fromDir, const std::string& from, int toDir, const std::string& to) {
    if (auto e = enter(FsOp::Link, pathAt(toDir, to))) return *e;
    return FileSystemWrapper::Link(fromDir, from, toDir, to);
}

FsStatus FaultFs::Unlink(int dirFd, const std::string& path) {
    if (auto e = enter(FsOp::Unlink, pathAt(dirFd, path))) return *e;
    return FileSystemWrapper::Unlink(dirFd, path);
}

FsStatus FaultFs::MkDir(int dirFd, const std::string& path, mode_t mode) {
    if (auto e = enter(FsOp::MkDir, pathAt(dirFd, path))) return *e;
    return FileSystemWrapper::MkDir(dirFd, path, mode);
}

FsStatus FaultFs::MakeFile(int dirFd, const std::string& path, mode_t mode) {
    if (auto e = enter(FsOp::MakeFile, pathAt(dirFd, path))) return *e;
    return FileSystemWrapper::MakeFile(dirFd, path, mode);
}

FsStatus FaultFs::RmDir(int dirFd, const std::string& path) {
    if (auto e = enter(FsOp::RmDir, pathAt(dirFd, path))) return *e;
    return FileSystemWrapper::RmDir(dirFd, path);
}

FsStatus FaultFs::ChDir(const std::string& path) {
    if (auto e = enter(FsOp::ChDir, path)) return *e;
    return FileSystemWrapper::ChDir(path);
}

// There is no path to match, so only a rule with an empty suffix applies.
FsResult<std::string> FaultFs::GetCwd() {
    if (auto e = enter(FsOp::GetCwd, std::string())) return *e;
    return FileSystemWrapper::GetCwd();
}

// A descriptor of 0 or more decides which name is matched; path serves only when fd is negative.
FsStatus FaultFs::SetMode(int fd, const std::string& path, mode_t mode) {
    if (auto e = enter(FsOp::SetMode, fd >= 0 ? pathOf(fd) : path)) return *e;
    return FileSystemWrapper::SetMode(fd, path, mode);
}

FsStatus FaultFs::SetGroup(int fd, const std::string& path, gid_t group) {
    if (auto e = enter(FsOp::SetGroup, fd >= 0 ? pathOf(fd) : path)) return *e;
    return FileSystemWrapper::SetGroup(fd, path, group);
}

FsStatus FaultFs::Access(const std::string& path, int mode) {
    if (auto e = enter(FsOp::Access, path)) return *e;
    return FileSystemWrapper::Access(path, mode);
}

FsResult<std::string> FaultFs::ReadLink(const std::string& path) {
    if (auto e = enter(FsOp::ReadLink, path)) return *e;
    return FileSystemWrapper::ReadLink(path);
}

} // namespace orva::test
