#include "platform/files/replacefile.h"

#include "platform/base/errors.h"
#include "platform/files/dosfs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

namespace orva::files {

namespace {

bool readOnly(const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// SMB's sharing rules: while another client has a file open, the server refuses to replace or
// remove it, which a client reports as EEXIST, EACCES, EBUSY or ETXTBSY. Launchers hold a file
// for milliseconds only, so the call is tried again for up to two seconds, the pause doubling
// from 5 ms; only then is the refusal the failure it is. What is not a plain file at target is
// not waited for. 0 or the errno of the last try.
int retryWhileShared(FileSystem& fs, const std::string& target,
                     const std::function<FsStatus()>& call) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    auto pause = std::chrono::milliseconds(5);
    for (;;) {
        const FsStatus done = call();
        if (done) return 0;
        const int err = done.err();
        if (err != EEXIST && err != EACCES && err != EBUSY && err != ETXTBSY) return err;
        const FsResult<struct stat> st = fs.Stat(kCwd, target, false);
        if (!st || !S_ISREG(st->st_mode)) return err;
        const auto now = Clock::now();
        if (now >= deadline) return err;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

// rename and unlink under those rules: 0 or the errno of the failure. held is the one of the
// two names that other clients may have open (the other is a hidden name of the save's own).
int renameShared(FileSystem& fs, const std::string& from, const std::string& to,
                 const std::string& held) {
    return retryWhileShared(fs, held, [&] { return fs.Rename(from, to); });
}
int unlinkShared(FileSystem& fs, const std::string& path) {
    return retryWhileShared(fs, path, [&] { return fs.Unlink(path); });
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

// Writes bytes, a copy of a file whose stat is old, to the hidden file aside with that file's
// group and mode: 0, EEXIST where the name is taken, or the errno of the failure (nothing left).
int writeCopy(FileSystem& fs, const std::string& bytes, const struct stat& old,
              const std::string& aside) {
    const FsResult<int> opened =
        fs.Open(kCwd, aside, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (!opened) return opened.err();
    const int fd = *opened;
    // Put back, it is the old file again: its group and mode too.
    (void)fs.SetGroup(fd, aside, old.st_gid);
    (void)fs.SetMode(fd, aside, old.st_mode & 07777);
    bool ok = WriteAll(fs, fd, bytes.data(), bytes.size()).ok() && fs.Sync(fd).ok();
    ok = fs.Close(fd).ok() && ok;
    if (ok) return 0;
    (void)unlinkShared(fs, aside);
    return EIO;
}

bool readForCopy(FileSystem& fs, const std::string& target, const struct stat& old,
                 std::string& bytes) {
    return ReadPlainFile(fs, target, kMaxKeptCopyBytes, bytes) == FileRead::Read &&
           bytes.size() == static_cast<std::size_t>(old.st_size);
}

// A file that no search lists, holding a copy of target (whose stat is old) with its group
// and mode; false where it cannot be read or copied whole.
bool keepCopy(FileSystem& fs, const std::string& target, const struct stat& old,
              const std::string& dir, const std::string& name, std::mt19937_64& rng,
              std::string& aside) {
    std::string bytes;
    if (!readForCopy(fs, target, old, bytes)) return false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        aside = tempName(dir, name, rng() % 1000000000ULL);
        const int err = writeCopy(fs, bytes, old, aside);
        if (err != EEXIST) return err == 0;
    }
    return false;
}

std::mt19937_64& asideNumbers() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    return rng;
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

FsStatus WriteAll(FileSystem& fs, int fd, const void* data, std::size_t size) {
    auto p = static_cast<const char*>(data);
    while (size > 0) {
        const FsResult<std::size_t> n = fs.Write(fd, p, size);
        if (!n) return n.status();
        if (*n == 0) return FsError{FsOp::Write, std::string(), EIO};
        p += *n;
        size -= *n;
    }
    return {};
}

void ThrowWriteFailure(int err, const std::string& path) {
    if (err == ENOSPC || err == EDQUOT) throw base::InOutError(101);
    throw base::FileCreateError(path);
}

// ENOTSUP is here the same number as EOPNOTSUPP.
int SyncDirectory(FileSystem& fs, const std::string& dir) {
    const FsResult<int> fd =
        fs.Open(kCwd, dir.empty() ? std::string(".") : dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (!fd) return (fd.err() == EACCES || fd.err() == EPERM) ? 0 : fd.err();
    int err = fs.Sync(*fd).err();
    (void)fs.Close(*fd);
    if (err == EINVAL || err == ENOTSUP) err = 0;
    return err;
}

void RemoveReplaceLeftovers(FileSystem& fs, const std::string& dir) {
    std::vector<std::string> stale;
    (void)fs.ListDir(dir, [&stale](std::string_view name, unsigned char) {
        if (isReplaceTemp(name)) stale.emplace_back(name);
        return true;
    });
    for (const auto& name : stale) {
        std::string p = dir;
        p += '/';
        p += name;
        const FsResult<struct stat> st = fs.Stat(kCwd, p, false);
        if (st && S_ISREG(st->st_mode)) (void)unlinkShared(fs, p);
    }
}

FsStatus RenameWhileShared(FileSystem& fs, const std::string& from, const std::string& to,
                           const std::string& held) {
    if (const int err = renameShared(fs, from, to, held)) return FsError{FsOp::Rename, to, err};
    return {};
}

FsStatus UnlinkWhileShared(FileSystem& fs, const std::string& path) {
    if (const int err = unlinkShared(fs, path)) return FsError{FsOp::Unlink, path, err};
    return {};
}

std::string AsideName(const std::string& path) {
    const std::string dir = ExtractFilePath(path);
    return tempName(dir, path.substr(dir.size()), asideNumbers()() % 1000000000ULL);
}

StagedFile::StagedFile(FileSystem& fs, const std::string& path, std::string temp)
    : fs_(fs), path_(path), target_(ResolvePath(fs, path)), temp_(std::move(temp)) {
    // An existing file spelt in another case is the one replaced.
    const FsResult<struct stat> looked = fs.Stat(kCwd, target_, true);
    existed_ = looked.ok();
    if (existed_) old_ = *looked;
    // What cannot be looked at is not written over.
    if (!existed_ && looked.err() != ENOENT) throw base::FileCreateError(path);
    // DOS would not create over a read-only file, nor over a directory or device.
    if (existed_ && (!S_ISREG(old_.st_mode) || readOnly(old_))) throw base::FileCreateError(path);
    dir_ = ExtractFilePath(target_);
    if (target_.size() == dir_.size()) throw base::FileCreateError(path);
    // A hidden name: no search of the store ever lists it.
    if (temp_.empty()) temp_ = AsideName(target_);
}

void StagedFile::write(const void* data, std::size_t size, int attempts) {
    FsResult<int> opened = FsError{};
    for (int attempt = 0; attempt < attempts && !opened; ++attempt) {
        if (attempt > 0) temp_ = AsideName(target_);
        opened = fs_.Open(kCwd, temp_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (!opened && opened.err() != EEXIST) break;
    }
    if (!opened) throw base::FileCreateError(path_);
    const int fd = *opened;
    if (existed_) {
        // The new file keeps the old one's group, where the saver may set it (launchers may
        // read the store through a group), then its permission bits, which a change of group
        // could have cut.
        (void)fs_.SetGroup(fd, temp_, old_.st_gid);
        (void)fs_.SetMode(fd, temp_, old_.st_mode & 07777);
    }
    // Unlike the original, a short write (a full disk) fails the save and keeps the old file.
    int err = WriteAll(fs_, fd, data, size).err();
    if (err == 0) err = fs_.Sync(fd).err();
    if (const int closed = fs_.Close(fd).err(); closed != 0 && err == 0) err = closed;
    if (err != 0) {
        // Whatever failed, nothing of the save stays behind.
        (void)unlinkShared(fs_, temp_);
        ThrowWriteFailure(err, path_);
    }
    written_ = true;
}

void StagedFile::commit(bool* renamed) {
    if (renamed) *renamed = false;
    if (const int err = renameShared(fs_, temp_, target_, target_)) ThrowWriteFailure(err, path_);
    committed_ = true;
    if (renamed) *renamed = true;
    // The new name is on disk only once its directory is: a crash would otherwise lose a
    // save the user saw succeed.
    if (int e = SyncDirectory(fs_, dir_)) ThrowWriteFailure(e, path_);
}

void StagedFile::discard() noexcept {
    if (written_ && !committed_) (void)unlinkShared(fs_, temp_);
    written_ = false;
}

bool KeepAside(FileSystem& fs, const std::string& target, const struct stat& old,
               const std::string& aside) {
    const FsStatus linked = fs.Link(target, aside);
    if (linked) return true;
    if (linked.err() == EEXIST) return false;
    // No hard links here (some shares): a copy, so that readers meanwhile still find the old
    // file in its place; where it cannot be read either, the file itself is moved aside.
    if (S_ISREG(old.st_mode)) {
        std::string bytes;
        if (readForCopy(fs, target, old, bytes)) {
            const int err = writeCopy(fs, bytes, old, aside);
            if (err == 0 || err == EEXIST) return err == 0;
        }
    }
    if (fs.Stat(kCwd, aside, false).err() != ENOENT) return false;
    return renameShared(fs, target, aside, target) == 0;
}

void ReplaceFile(FileSystem& fs, const std::string& path, const void* data, std::size_t size,
                 bool* renamed) {
    if (renamed) *renamed = false;
    StagedFile staged(fs, path);
    staged.write(data, size);
    try {
        staged.commit(renamed);
    } catch (const base::Error&) {
        staged.discard();
        throw;
    }
}

void ReplaceFile(const std::string& path, const void* data, std::size_t size, bool* renamed) {
    ReplaceFile(ProcessFileSystem(), path, data, size, renamed);
}

KeptFile::KeptFile(const std::string& path) : KeptFile(ProcessFileSystem(), path) {}

KeptFile::KeptFile(FileSystem& fs, const std::string& path)
    : fs_(fs), target_(ResolvePath(fs, path)) {
    const FsResult<struct stat> looked = fs.Stat(kCwd, target_, false);
    if (!looked) {
        if (looked.err() != ENOENT) throw base::FileCreateError(path);
        state_ = State::Missing;
        return;
    }
    old_ = *looked;
    // A directory, pipe or device in the way, or a read-only file, also through a link, is
    // refused by the save itself and left alone: moved aside, it would no longer be refused.
    bool refused = !S_ISREG(old_.st_mode) || readOnly(old_);
    if (S_ISLNK(old_.st_mode)) {
        const FsResult<struct stat> followed = fs.Stat(kCwd, target_, true);
        refused = followed && (!S_ISREG(followed->st_mode) || readOnly(*followed));
    }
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
        const FsStatus linked = fs.Link(target_, aside_);
        if (linked) {
            state_ = State::Linked;
            return;
        }
        if (linked.err() != EEXIST) break;
    }
    // No hard links here (some shares): a copy is kept aside, so that readers meanwhile still
    // find the old file in its place.
    if (S_ISREG(old_.st_mode) && keepCopy(fs, target_, old_, dir, name, rng, aside_)) {
        state_ = State::Copied;
        return;
    }
    // Nor can it be read: it is moved aside for the time of the save.
    for (int attempt = 0; attempt < 8; ++attempt) {
        aside_ = tempName(dir, name, rng() % 1000000000ULL);
        if (fs.Stat(kCwd, aside_, false)) continue;
        if (renameShared(fs, target_, aside_, target_) == 0) {
            state_ = State::Moved;
            return;
        }
        break;
    }
    throw base::FileCreateError(path);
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
        const FsResult<struct stat> now = fs_.Stat(kCwd, target_, false);
        if (now && now->st_dev == old_.st_dev && now->st_ino == old_.st_ino) {
            (void)unlinkShared(fs_, aside_);
            break;
        }
        [[fallthrough]];
    }
    case State::Moved:
        // If even this fails, the old file stays aside rather than be lost.
        if (renameShared(fs_, aside_, target_, target_) == 0)
            (void)SyncDirectory(fs_, ExtractFilePath(target_));
        break;
    case State::Missing: {
        // What the failed save made where nothing was.
        const FsResult<struct stat> st = fs_.Stat(kCwd, target_, false);
        if (st && S_ISREG(st->st_mode)) (void)unlinkShared(fs_, target_);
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
        (void)unlinkShared(fs_, aside_);
    if (state_ == State::Moved && S_ISREG(old_.st_mode)) {
        // Made anew while the old file was aside: it takes the old one's group and mode.
        (void)fs_.SetGroup(-1, target_, old_.st_gid);
        (void)fs_.SetMode(-1, target_, old_.st_mode & 07777);
    }
    state_ = State::Done;
}

} // namespace orva::files
