#include "platform/files/dosfs.h"

#include "platform/base/errors.h"
#include "platform/files/directory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orva::files {

namespace {

std::string_view lastName(std::string_view path) {
    auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A look-up that follows links, of the path as written, else as found without regard to case.
FsResult<struct stat> lookUp(FileSystem& fs, const std::string& path) {
    return AsWrittenElseFound(fs, path,
                              [&fs](const std::string& at) { return fs.Stat(kCwd, at, true); });
}

// The calls on a file, rather than on a path or a directory: a name they miss is the file's.
bool onAFile(FsOp op) {
    switch (op) {
    case FsOp::Open:
    case FsOp::Read:
    case FsOp::ReadAt:
    case FsOp::Write:
    case FsOp::WriteAt:
    case FsOp::Truncate:
    case FsOp::Link:
    case FsOp::Unlink:
    case FsOp::Rename:
    case FsOp::StatOpen:
        return true;
    default:
        return false;
    }
}

} // namespace

int DosCode(const FsError& error) {
    switch (error.err) {
    case ENOENT:
        return onAFile(error.op) ? 2 : 3;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
        return 3;
    case EACCES:
    case EPERM:
    case EEXIST:
    case ENOTEMPTY:
    case EROFS:
    case EBUSY:
        return 5;
    case EMFILE:
    case ENFILE:
        return 4;
    case ENOSPC:
    case EDQUOT:
        return 101;
    case ENODEV:
        return 15; // a drive, which this platform has not
    default:
        // Codes whose number means something else in the DOS table (EIO is 5, ENETDOWN 100
        // ...) are DOS's general failure, so a network fault never reads as "File access
        // denied" or "Disk full".
        switch (error.err) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 15:
        case 100:
        case 101:
        case 106:
            return 31;
        default:
            return error.err;
        }
    }
}

void ChDir(FileSystem& fs, const std::string& path) {
    if (NamesDrive(path)) throw base::InOutError(15);
    const FsStatus there =
        AsWrittenElseFound(fs, path, [&fs](const std::string& at) { return fs.ChDir(at); });
    if (!there) throw base::InOutError(DosCode(there.error()));
}

std::string ChDirTarget(FileSystem& fs, const std::string& from, const std::string& path) {
    if (NamesDrive(path)) throw base::InOutError(15);
    if (path.empty()) throw base::InOutError(3); // as chdir("") fails
    const std::string asked = path.front() == '/' || from.empty() ? path : from + "/" + path;
    std::string used;
    const FsResult<int> dir = AsWrittenElseFound(
        fs, asked,
        [&fs](const std::string& at) {
            return fs.Open(kCwd, at, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        },
        &used);
    if (!dir) throw base::InOutError(DosCode(FsError{FsOp::ChDir, asked, dir.err()}));
    // The kernel's name of the open directory: absolute and as short as it can be, however
    // many relative steps led there.
    FsResult<std::string> named = fs.ReadLink("/proc/self/fd/" + std::to_string(*dir));
    (void)fs.Close(*dir);
    // Entering asks for the search permission, as chdir(2) does.
    if (const FsStatus enter = fs.Access(used, X_OK); !enter)
        throw base::InOutError(DosCode(FsError{FsOp::ChDir, asked, enter.err()}));
    if (named && named->starts_with('/') && !named->ends_with(" (deleted)")) return *named;
    if (used.starts_with('/')) return used;
    const FsResult<std::string> here = fs.GetCwd();
    return here ? *here + "/" + used : used;
}

int ChDirError(FileSystem& fs, const std::string& path) {
    // As ChDir: no drives; the directory found without regard to case; then it must be one,
    // and one that may be entered.
    if (NamesDrive(path)) return 15;
    const FsResult<struct stat> st = lookUp(fs, path);
    if (!st) return DosCode(FsError{FsOp::ChDir, path, st.err()});
    if (!S_ISDIR(st->st_mode)) return DosCode(FsError{FsOp::ChDir, path, ENOTDIR});
    const FsResult<std::string> at = ResolvePath(fs, path);
    if (const FsStatus enter = fs.Access(at ? *at : path, X_OK); !enter)
        return DosCode(FsError{FsOp::ChDir, path, enter.err()});
    return 0;
}

std::string GetDir(FileSystem& fs) {
    FsResult<std::string> dir = fs.GetCwd();
    return dir ? *dir : std::string();
}

bool FileExists(FileSystem& fs, const std::string& path) {
    if (path.empty() || NamesDrive(path)) return false;
    const std::string_view name = lastName(path);
    // Hidden files are not found, as a DOS search without attributes did not find them.
    if (name.empty() || name.front() == '.' || name.find_first_of("*?") != std::string_view::npos)
        return false;
    const FsResult<struct stat> st = lookUp(fs, path);
    return st && S_ISREG(st->st_mode);
}

bool DirectoryExists(FileSystem& fs, const std::string& path) {
    std::string p = path;
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty() || NamesDrive(p)) return false;
    if (p != "/") {
        const std::string_view name = lastName(p);
        if (!name.empty() && name.front() == '.' && name != "." && name != "..") return false;
    }
    const FsResult<struct stat> st = lookUp(fs, p);
    return st && S_ISDIR(st->st_mode);
}

bool NamesDrive(std::string_view path) {
    return path.size() >= 2 && path[1] == ':';
}

std::string ExtractFilePath(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileExt(const std::string& path) {
    std::string_view base = lastName(path);
    auto dot = base.find_last_of('.');
    return dot == std::string_view::npos ? std::string() : std::string(base.substr(dot));
}

} // namespace orva::files
