// A file system that never keeps its caller waiting for ever: each call is made on a worker
// thread and given a time to answer; one that has not answered within it fails with kNoAnswer,
// and its worker is left to the kernel, which lets it go when the share answers or the process
// ends. For `orvadex --check`, which must end whatever the file server does.
//
// While a call given up on is still unanswered, the share is taken to hang: a later call gets
// only a moment (kLaterWait) to answer, as a local file or the kernel's cache answers in it, so
// that a check of many files behind a server that stopped ends soon after the first time ran
// out, not once per file. Once every call given up on has answered, calls get the whole time
// again. At most kMaxLeft workers are left waiting; past that, a call fails at once, unmade.
#pragma once

#include "platform/files/filesystem.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace orva::files {

// The errno of a call that did not answer in time.
inline constexpr int kNoAnswer = ETIMEDOUT;

// How many calls made on this thread a TimedFileSystem has given up on, since the thread began.
std::size_t UnansweredOnThisThread();
// The path of the last of them (empty for a call on an open descriptor).
const std::string& LastUnansweredPathOnThisThread();

class TimedFileSystem : public FileSystem {
public:
    static constexpr std::chrono::milliseconds kLaterWait{200};
    static constexpr int kMaxLeft = 64;

    // target must outlive every call; timeout: the time a call gets to answer.
    TimedFileSystem(FileSystem& target, std::chrono::milliseconds timeout);
    ~TimedFileSystem() override;

    // Whether a worker is still held by a call given up on: the process should end without
    // waiting for it (_exit), since the kernel may hold it until the share answers.
    bool WorkersLeft() const;

    FsResult<int> Open(int dirFd, const std::string& path, int flags, mode_t mode) override;
    FsStatus Close(int fd) override;
    FsResult<struct ::stat> Stat(int dirFd, const std::string& path, bool followLinks) override;
    FsResult<struct ::stat> StatKnown(int dirFd, const std::string& path) override;
    FsResult<struct ::stat> StatOpen(int fd, bool known) override;
    FsStatus SetBlocking(int fd) override;
    FsResult<bool> ReadDir(int fd, std::vector<DirEntry>& out) override;
    FsResult<std::size_t> Read(int fd, void* buf, std::size_t size) override;
    FsResult<std::size_t> ReadAt(int fd, void* buf, std::size_t size, off_t offset) override;
    FsResult<std::size_t> Write(int fd, const void* data, std::size_t size) override;
    FsResult<std::size_t> WriteAt(int fd, const void* data, std::size_t size,
                                  off_t offset) override;
    FsStatus Sync(int fd) override;
    FsStatus Truncate(int fd, off_t length) override;
    FsStatus Rename(int fromDir, const std::string& from, int toDir,
                    const std::string& to) override;
    FsStatus Link(int fromDir, const std::string& from, int toDir, const std::string& to) override;
    FsStatus Unlink(int dirFd, const std::string& path) override;
    FsStatus MkDir(int dirFd, const std::string& path, mode_t mode) override;
    FsStatus MakeFile(int dirFd, const std::string& path, mode_t mode) override;
    FsStatus RmDir(int dirFd, const std::string& path) override;
    FsStatus ChDir(const std::string& path) override;
    FsResult<std::string> GetCwd() override;
    FsStatus SetMode(int fd, const std::string& path, mode_t mode) override;
    FsStatus SetGroup(int fd, const std::string& path, gid_t group) override;
    FsStatus Access(const std::string& path, int mode) override;
    FsResult<std::string> ReadLink(const std::string& path) override;

    struct Pool;

private:
    // Runs work on a worker and waits for it: its answer, or kNoAnswer naming op and path.
    // late: what to do with an answer that came after the caller gave up.
    template <class R, class Work>
    R timed(FsOp op, const std::string& path, Work work, std::function<void(R&)> late = {});

    FileSystem& target_;
    const std::chrono::milliseconds timeout_;
    // Shared with the workers, so that one the kernel lets go late finds it still there.
    std::shared_ptr<Pool> pool_;
};

} // namespace orva::files
