#include "platform/files/plainfile.h"

#include "platform/files/directory.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <thread>

namespace orva::files {

namespace {

// Reads up to size bytes of fd and closes it: what it read, or the read's error.
FsResult<std::string> readUpTo(FileSystem& fs, const PlainFile& file, const std::string& path,
                               std::size_t size) {
    std::string out(size, '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        const FsResult<std::size_t> n = fs.Read(file.fd, out.data() + got, out.size() - got);
        if (!n) {
            (void)fs.Close(file.fd);
            FsError e = n.status().error();
            e.path = path;
            return e;
        }
        if (*n == 0) break;
        got += *n;
    }
    out.resize(got);
    (void)fs.Close(file.fd);
    return out;
}

// SMB's sharing rules: while another client has a file open, the server refuses to replace or
// remove it, which a client reports as EEXIST, EACCES, EBUSY or ETXTBSY. Launchers hold a file
// for milliseconds only, so the call is tried again for up to two seconds, the pause doubling
// from 5 ms; only then is the refusal the failure it is. What is not a plain file at held is
// not waited for.
FsStatus retryWhileShared(FileSystem& fs, int dirFd, const std::string& held,
                          const std::function<FsStatus()>& call) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    auto pause = std::chrono::milliseconds(5);
    for (;;) {
        FsStatus done = call();
        if (done) return done;
        const int err = done.err();
        if (err != EEXIST && err != EACCES && err != EBUSY && err != ETXTBSY) return done;
        const FsResult<struct stat> st = fs.Stat(dirFd, held, false);
        if (!st || !S_ISREG(st->st_mode)) return done;
        const auto now = Clock::now();
        if (now >= deadline) return done;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

} // namespace

FsResult<PlainFile> OpenPlain(FileSystem& fs, int dirFd, const std::string& path, int flags) {
    const FsResult<int> fd = fs.Open(dirFd, path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (!fd) return fd.status().error();
    // The type and size as the kernel already knows them: on a network file system, asking
    // afresh would be one more round trip per file, and a file's type never changes.
    const FsResult<struct stat> known = fs.StatOpen(*fd, true);
    if (!known || !S_ISREG(known->st_mode)) {
        (void)fs.Close(*fd);
        return FsError{FsOp::Open, path, EACCES};
    }
    if (FsStatus blocking = fs.SetBlocking(*fd); !blocking) {
        (void)fs.Close(*fd);
        FsError e = blocking.error();
        e.path = path;
        return e;
    }
    return PlainFile{*fd, *known};
}

FsResult<std::string> ReadPlainFile(FileSystem& fs, int dirFd, const std::string& name,
                                    std::size_t maxBytes) {
    const FsResult<PlainFile> file = OpenPlain(fs, dirFd, name, O_RDONLY);
    if (!file) return file.status().error();
    if (static_cast<std::uintmax_t>(file->st.st_size) > maxBytes) {
        (void)fs.Close(file->fd);
        return FsError{FsOp::Read, name, EFBIG};
    }
    return readUpTo(fs, *file, name, static_cast<std::size_t>(file->st.st_size));
}

FsResult<std::string> ReadFileHead(FileSystem& fs, int dirFd, const std::string& name,
                                   std::size_t size) {
    const FsResult<PlainFile> file = OpenPlain(fs, dirFd, name, O_RDONLY);
    if (!file) return file.status().error();
    return readUpTo(fs, *file, name, size);
}

FsResult<std::string> ReadBitmapFile(FileSystem& fs, const std::string& path) {
    return AsWrittenElseFound(fs, path, [&fs](const std::string& at) {
        return ReadPlainFile(fs, kCwd, at, kMaxBitmapBytes);
    });
}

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

// ENOTSUP is here the same number as EOPNOTSUPP.
FsStatus SyncDirectory(FileSystem& fs, int dirFd) {
    FsStatus synced = fs.Sync(dirFd);
    if (synced.err() == EINVAL || synced.err() == ENOTSUP) return {};
    return synced;
}

FsStatus RenameWhileShared(FileSystem& fs, int dirFd, const std::string& from,
                           const std::string& to, const std::string& held) {
    FsStatus done =
        retryWhileShared(fs, dirFd, held, [&] { return fs.Rename(dirFd, from, dirFd, to); });
    if (done) return done;
    return FsError{FsOp::Rename, to, done.err()};
}

FsStatus UnlinkWhileShared(FileSystem& fs, int dirFd, const std::string& name) {
    return retryWhileShared(fs, dirFd, name, [&] { return fs.Unlink(dirFd, name); });
}

} // namespace orva::files
