// One save of an item at a time, across editors on any workstation: a small hidden lock file in
// the item directory, made by an exclusive create (which file servers honour), holding who took
// it and when. Reads take no lock.
#pragma once

#include "platform/base/errors.h"
#include "platform/files/filesystem.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orva::store {

// Who saves: the host, the process and the process's start, which on the same host tell whether
// that editor still runs (a process id alone may have been given to another program since).
struct Saver {
    std::string host; // letters, digits and '-' only
    long pid = 0;
    unsigned long long started = 0; // the process's start, in clock ticks since boot

    // This process.
    static const Saver& Self();
};

// Whether that editor still runs: known on its own host (where the kernel's process table can be
// read), unknown (nullopt) elsewhere.
std::optional<bool> SaverRuns(const Saver& saver);

// "Another Orvadex is saving the program %s": the lock stayed held by a running save.
class ItemBusyError : public base::Error {
public:
    explicit ItemBusyError(std::string_view itemId);
};

// The lock's name in the item directory. Of the form of a replacement's hidden file, so that a
// delete of the directory clears one left by an editor that died.
inline constexpr std::string_view kItemLockName = ".ORVADEX.LCK.0.tmp";
// A lock taken longer ago than this (by the time in it) is taken over.
inline constexpr std::chrono::seconds kStaleLockAge{30};

// What stands in the lock file's place: none; a lock held by a running save (or one that cannot
// be looked at: left alone); a lock whose save has ended or whose time is past.
enum class LockLook { None, Held, Stale };
// token (when given): what the holder wrote as its token ("" where it cannot be read).
LockLook LookAtLock(files::FileSystem& fs, const std::string& lockPath,
                    std::string* token = nullptr);

class ItemLock {
public:
    // Takes the lock of the item directory dir for the save known by token. A lock another
    // holds is waited for up to wait (polling with a growing pause) and taken over when stale,
    // after takeOver(its token) has dealt with what its save left. Throws ItemBusyError when
    // it stays held; FileCreateError naming savedFile (the save's first file) when it cannot be
    // made; FileOpenError naming groupFile when the directory is gone.
    ItemLock(files::FileSystem& fs, const std::string& dir, std::string token, const Saver& saver,
             std::chrono::milliseconds wait, std::string_view itemId, const std::string& savedFile,
             const std::string& groupFile,
             const std::function<void(const std::string& holderToken)>& takeOver);
    // Released, unless another took it over meanwhile.
    ~ItemLock();
    ItemLock(const ItemLock&) = delete;
    ItemLock& operator=(const ItemLock&) = delete;

    const std::string& path() const { return path_; }

private:
    files::FileSystem& fs_;
    std::string path_, token_;
};

// The lock at lockPath removed when token holds it (or it cannot be read): false when a
// removal failed.
bool ReleaseLock(files::FileSystem& fs, const std::string& lockPath, const std::string& token);

// Up to maxBytes of a small file: 0, or the errno of the open or read that failed.
int ReadSmallFile(files::FileSystem& fs, const std::string& path, std::size_t maxBytes,
                  std::string& out);

// Seconds since the epoch, by this host's clock.
std::int64_t NowSeconds();

} // namespace orva::store
