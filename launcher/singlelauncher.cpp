#include "launcher/singlelauncher.h"

#include "platform/desktop/x11display.h"
#include "platform/desktop/x11frame.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace orvalin {

namespace {

using Clock = std::chrono::steady_clock;

// What a launcher writes back once it has asked for its window to come forward.
constexpr char kAnswer = '!';
constexpr int kBacklog = 16;

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The lock file beside the socket, held while one start asks and takes over, and by the
// launcher that ends while it removes both. A holder holds it for at most the answer's
// patience; one that stopped while holding it is waited for only so long, then the start goes
// on without it. whileWaiting runs between looks.
class ChannelLock {
public:
    ChannelLock(std::string path, std::chrono::milliseconds patience,
                const std::function<void()>& whileWaiting = {})
        : path_(std::move(path)) {
        const Clock::time_point deadline = Clock::now() + patience;
        for (;;) {
            fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd_ < 0) return;
            while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
                if ((errno != EWOULDBLOCK && errno != EINTR) || Clock::now() >= deadline) {
                    release();
                    return;
                }
                if (whileWaiting) whileWaiting();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // The lock holds only on the file that stands at the name: the launcher that held
            // it may have removed it as it ended, and a later start made another.
            struct stat held {
            }, named{};
            if (::fstat(fd_, &held) == 0 && ::stat(path_.c_str(), &named) == 0 &&
                sameFile(held, named))
                return;
            release();
            if (Clock::now() >= deadline) return;
        }
    }
    ~ChannelLock() { release(); }
    ChannelLock(const ChannelLock&) = delete;
    ChannelLock& operator=(const ChannelLock&) = delete;

    // The file removed while it is held, so that no start takes it for a held one.
    void remove() {
        if (fd_ >= 0) ::unlink(path_.c_str());
    }

private:
    void release() {
        if (fd_ >= 0) ::close(fd_); // and with it the lock
        fd_ = -1;
    }

    std::string path_;
    int fd_ = -1;
};

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), std::min(path.size() + 1, sizeof addr.sun_path));
    return addr;
}

int localSocket() {
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

// A directory of uid's that no one else may enter (its group and others have no bits).
bool privateDirectory(const struct stat& st, uid_t uid) {
    return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0;
}

} // namespace

std::string NormalisedXDisplay(std::string_view name) {
    std::string s(name);
    const std::size_t colon = s.rfind(':');
    if (colon == std::string::npos) return s;
    if (const std::size_t dot = s.find('.', colon); dot != std::string::npos) s.erase(dot);
    if (colon == 4 && s.compare(0, 4, "unix") == 0) s.erase(0, 4);
    return s;
}

std::string ChannelName(uid_t uid, std::string_view display, std::string_view storeRoot) {
    // FNV-1a over each part with its length before it, so that no two keys run together.
    std::uint64_t h = 14695981039346656037ULL;
    auto mix = [&h](std::string_view part) {
        const std::string length = std::to_string(part.size()) + ':';
        for (std::string_view s : {std::string_view(length), part})
            for (const char c : s) {
                h ^= static_cast<unsigned char>(c);
                h *= 1099511628211ULL;
            }
    };
    mix(std::to_string(uid));
    mix(display);
    mix(storeRoot);
    char name[32];
    std::snprintf(name, sizeof name, "orvalin-%016" PRIx64, h);
    return name;
}

std::optional<std::string> ChannelDirectory(const char* runtimeDir, const std::string& tmpDir,
                                            uid_t uid) {
    struct stat st {};
    // The session's own directory for such files, where it is one.
    if (runtimeDir && runtimeDir[0] == '/' && ::stat(runtimeDir, &st) == 0 &&
        privateDirectory(st, uid))
        return std::string(runtimeDir);
    // Anyone may make names in the shared one: what stands there already is taken only when
    // it is the user's private directory itself, never a link.
    const std::string dir = tmpDir + "/orvalin-" + std::to_string(uid);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (::lstat(dir.c_str(), &st) != 0 || !privateDirectory(st, uid)) return std::nullopt;
    return dir;
}

std::optional<ChannelPaths> ChannelPathsIn(const std::string& dir, const std::string& name) {
    ChannelPaths paths{dir + "/" + name + ".sock", dir + "/" + name + ".lock"};
    if (paths.socket.size() >= sizeof(sockaddr_un::sun_path)) return std::nullopt;
    return paths;
}

LauncherChannel::LauncherChannel(ChannelPaths paths, std::chrono::milliseconds patience)
    : paths_(std::move(paths)), patience_(patience) {
    const ChannelLock lock(paths_.lock, 2 * patience_);
    if (ask(Clock::now() + patience_)) {
        outcome_ = Outcome::Answered;
        return;
    }
    listen();
}

LauncherChannel::~LauncherChannel() {
    if (listening_ < 0) return;
    // A start that holds the lock is asking: it is refused at once, and runs.
    ChannelLock lock(paths_.lock, patience_, [this] { AnswerAsking([] { return false; }); });
    // A start that took the channel over while this launcher did not answer made its own, and
    // keeps both files. (While the socket is open its file's inode stays this socket's, so no
    // new file at the name has its number.)
    struct stat st {};
    if (::stat(paths_.socket.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
        ::unlink(paths_.socket.c_str());
        lock.remove();
    }
    ::close(listening_);
}

bool LauncherChannel::ask(Clock::time_point deadline) {
    const int fd = localSocket();
    if (fd < 0) return false;
    const sockaddr_un addr = addressOf(paths_.socket);
    bool answered = false;
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            answered = true;
            break;
        }
        if (errno == EINTR) continue;
        // Its queue of askers is full: it is not taking them.
        if (errno == EAGAIN && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        break; // nothing listens there (none, or a socket left by a launcher that ended)
    }
    if (answered) {
        answered = false;
        for (;;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            char reply = 0;
            answered = ::recv(fd, &reply, 1, 0) == 1 && reply == kAnswer;
            break;
        }
    }
    ::close(fd);
    return answered;
}

void LauncherChannel::listen() {
    // Whatever stands at the name now belongs to no launcher that answers.
    ::unlink(paths_.socket.c_str());
    const int fd = localSocket();
    if (fd < 0) return;
    const sockaddr_un addr = addressOf(paths_.socket);
    struct stat st {};
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, kBacklog) != 0 || ::stat(paths_.socket.c_str(), &st) != 0) {
        ::close(fd);
        return;
    }
    listening_ = fd;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    outcome_ = Outcome::Listening;
}

void LauncherChannel::AnswerAsking(const std::function<bool()>& comeForward) {
    if (listening_ < 0) return;
    for (;;) {
        const int c = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return; // no one else asks
        }
        // The asker may have given up meanwhile: no signal for a closed peer.
        if (comeForward()) ::send(c, &kAnswer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(c);
    }
}

namespace {

// The window the user meets: a box above the others, else the main window or the About box,
// whichever shows. Nothing once the window is gone (the launcher is ending).
QWidget* shownWindow() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
            return w;
    return nullptr;
}

bool comeForward() {
    QWidget* window = shownWindow();
    if (!window) return false;
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    orva::desktop::ActivateAsPager(window->windowHandle());
    return true;
}

} // namespace

SingleLauncher::SingleLauncher(std::unique_ptr<LauncherChannel> channel)
    : channel_(std::move(channel)) {
    if (!channel_ || channel_->listeningSocket() < 0) return;
    notifier_ = new QSocketNotifier(channel_->listeningSocket(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this,
            [this] { channel_->AnswerAsking(comeForward); });
}

SingleLauncher::~SingleLauncher() {
    delete notifier_; // before the socket it watches is closed
}

std::string LauncherDisplay() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        const std::string name = orva::desktop::QtXDisplayName();
        return name.empty() ? std::string() : "x11 " + NormalisedXDisplay(name);
    }
    if (platform.startsWith(QLatin1String("wayland"))) {
        const char* socket = std::getenv("WAYLAND_DISPLAY");
        return std::string("wayland ") + (socket && *socket ? socket : "wayland-0");
    }
    return {};
}

std::unique_ptr<SingleLauncher> ClaimSingleLauncher(const std::string& storeRoot) {
    const std::string display = LauncherDisplay();
    if (display.empty()) return std::make_unique<SingleLauncher>(nullptr);
    const uid_t uid = ::geteuid();
    const std::string name = ChannelName(uid, display, storeRoot);
    std::optional<ChannelPaths> paths;
    if (auto dir = ChannelDirectory(std::getenv("XDG_RUNTIME_DIR"), "/tmp", uid))
        paths = ChannelPathsIn(*dir, name);
    // A runtime directory too deep for a socket's name.
    if (!paths)
        if (auto dir = ChannelDirectory(nullptr, "/tmp", uid)) paths = ChannelPathsIn(*dir, name);
    if (!paths) return std::make_unique<SingleLauncher>(nullptr);
    auto channel = std::make_unique<LauncherChannel>(*paths, kAnswerPatience);
    if (channel->outcome() == LauncherChannel::Outcome::Answered) return nullptr;
    return std::make_unique<SingleLauncher>(std::move(channel));
}

} // namespace orvalin
