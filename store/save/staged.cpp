#include "store/save/staged.h"

#include "platform/files/plainfile.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <random>

namespace orva::store::save {

using files::FsError;
using files::FsOp;
using files::FsResult;
using files::FsStatus;

namespace {

// A kept copy is read whole into memory: no glyph comes near this size.
constexpr std::size_t kMaxKeptCopyBytes = std::size_t{64} * 1024 * 1024;

std::mt19937_64& asideNumbers() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    return rng;
}

// Writes bytes to the new hidden file name in dir, with the group and mode of old (where
// given), synced and closed: the first failure, with nothing left.
FsStatus writeAside(const files::Directory& dir, const std::string& name, std::string_view bytes,
                    const struct stat* old) {
    files::FileSystem& fs = dir.fs();
    // Made with the old one's permission bits, which the umask may still cut.
    const mode_t mode = old ? (old->st_mode & 0777) : 0666;
    const FsResult<int> opened =
        fs.Open(dir.fd(), name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (!opened) return opened.status();
    const int fd = *opened;
    if (old) {
        // The new file keeps the old one's group, where the saver may set it (launchers may
        // read the store through a group), then its permission bits, which a change of group
        // could have cut; each only where the new file did not get it anyway, as it usually
        // does (on a share, each is one more round trip).
        const FsResult<struct stat> made = fs.StatOpen(fd, true);
        const bool regrouped = !made || made->st_gid != old->st_gid;
        if (regrouped) (void)fs.SetGroup(fd, name, old->st_gid);
        if (regrouped || (made->st_mode & 07777) != (old->st_mode & 07777))
            (void)fs.SetMode(fd, name, old->st_mode & 07777);
    }
    // Unlike the original, a short write (a full disk) fails the save and keeps the old file.
    FsStatus done = files::WriteAll(fs, fd, bytes.data(), bytes.size());
    if (done) done = fs.Sync(fd);
    if (FsStatus closed = fs.Close(fd); !closed && done) done = closed;
    if (!done) (void)files::UnlinkWhileShared(fs, dir.fd(), name);
    return done;
}

} // namespace

bool Replaceable(const struct stat& old) {
    return S_ISREG(old.st_mode) && (old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

std::string AsideName(std::string_view name) {
    std::string temp = ".";
    temp += name;
    temp += '.';
    temp += std::to_string(asideNumbers()() % 1000000000ULL);
    temp += ".tmp";
    return temp;
}

StagedFile::StagedFile(const files::Directory& dir, std::string target, std::string temp,
                       const struct stat* old)
    : dir_(dir), target_(std::move(target)), temp_(std::move(temp)) {
    if (old) {
        old_ = *old;
        existed_ = true;
    }
}

FsStatus StagedFile::Write(std::string_view bytes) {
    FsStatus written = writeAside(dir_, temp_, bytes, existed_ ? &old_ : nullptr);
    written_ = written.ok();
    return written;
}

FsStatus StagedFile::Commit() {
    FsStatus renamed = files::RenameWhileShared(dir_.fs(), dir_.fd(), temp_, target_, target_);
    committed_ = renamed.ok();
    return renamed;
}

void StagedFile::Discard() noexcept {
    if (written_ && !committed_) (void)files::UnlinkWhileShared(dir_.fs(), dir_.fd(), temp_);
    written_ = false;
}

bool KeepCopy(const files::Directory& dir, const std::string& target, const struct stat& old,
              const std::string& aside) {
    files::FileSystem& fs = dir.fs();
    const FsStatus linked = fs.Link(dir.fd(), target, dir.fd(), aside);
    if (linked) return true;
    if (linked.err() == EEXIST) return false;
    // No hard links here (some shares): a copy, so that readers meanwhile still find the old
    // file in its place.
    if (!S_ISREG(old.st_mode)) return false;
    const FsResult<std::string> bytes =
        files::ReadPlainFile(fs, dir.fd(), target, kMaxKeptCopyBytes);
    if (!bytes || bytes->size() != static_cast<std::size_t>(old.st_size)) return false;
    return writeAside(dir, aside, *bytes, &old).ok();
}

bool MoveAside(const files::Directory& dir, const std::string& target, const std::string& aside) {
    files::FileSystem& fs = dir.fs();
    if (fs.Stat(dir.fd(), aside, false).err() != ENOENT) return false;
    return files::RenameWhileShared(fs, dir.fd(), target, aside, target).ok();
}

FsStatus ReplaceFile(const files::Directory& dir, const std::string& name, std::string_view bytes,
                     bool* written) {
    if (written) *written = false;
    struct stat old {};
    const FsResult<std::string> found = files::FindName(dir, name, &old);
    if (!found) return found.status();
    const bool existed = !found->empty();
    // What cannot be replaced is not written over.
    if (existed && !Replaceable(old)) return FsError{FsOp::Open, dir.path() + "/" + name, EACCES};
    const std::string target = existed ? *found : name;
    // A hidden name already taken (by a save that died) is another try's.
    std::string temp;
    FsStatus done;
    for (int attempt = 0; attempt < 8; ++attempt) {
        temp = AsideName(target);
        done = writeAside(dir, temp, bytes, existed ? &old : nullptr);
        if (done.err() != EEXIST) break;
    }
    if (!done) return done;
    done = files::RenameWhileShared(dir.fs(), dir.fd(), temp, target, target);
    if (!done) {
        (void)files::UnlinkWhileShared(dir.fs(), dir.fd(), temp);
        return done;
    }
    if (written) *written = true;
    // The new name is on disk only once its directory is: a crash would otherwise lose a save
    // the user saw succeed.
    return files::SyncDirectory(dir.fs(), dir.fd());
}

} // namespace orva::store::save
