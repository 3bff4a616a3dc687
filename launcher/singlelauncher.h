// One launcher per user, display and store. The first launcher listens on a local socket in
// the user's runtime directory, named by a hash of the user, the display and the store root;
// a later start asks it to come to the front and ends. Where no answer comes within a second
// (the first is stopped, stuck on a share, or its window is gone), the later start runs and
// takes the socket over. A lock file beside the socket puts the ask-and-take of two starts at
// the same moment one after the other, so they end with one window. Nothing here reads the
// store: its root is only a key.
//
// The core (names, the directory, LauncherChannel) is plain POSIX; SingleLauncher answers on
// the launcher's event loop, so a launcher whose window does not answer its user does not
// answer a later start either.
#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

class QSocketNotifier;

namespace orvalin {

// How long a start waits for the running launcher's answer.
inline constexpr std::chrono::milliseconds kAnswerPatience{1000};

// An X display's name as the channel keys on it: the screen number dropped (":1" and ":1.0"
// are one display), and "unix:N" written ":N" (both are the local socket).
std::string NormalisedXDisplay(std::string_view name);

// The channel's file name (without extension) for this user, display and store root:
// "orvalin-" and 16 hex digits.
std::string ChannelName(uid_t uid, std::string_view display, std::string_view storeRoot);

// The directory the channel lives in: runtimeDir ($XDG_RUNTIME_DIR) where it is a directory of
// uid's that no one else may enter, else <tmpDir>/orvalin-<uid>, made so when missing and
// taken only when it is such a directory (not a link to one). Nothing when neither is.
std::optional<std::string> ChannelDirectory(const char* runtimeDir, const std::string& tmpDir,
                                            uid_t uid);

struct ChannelPaths {
    std::string socket;
    std::string lock;
};

// The socket and lock file of the named channel in dir; nothing when the socket's path would
// not fit a local socket's address.
std::optional<ChannelPaths> ChannelPathsIn(const std::string& dir, const std::string& name);

// One start's side of the channel. Its constructor asks the launcher listening at the socket
// to come forward and waits up to patience for the answer; when none comes (nothing listens,
// a socket left by a launcher that ended, or one that does not answer), it takes the socket
// over and listens. Its destructor removes the socket and the lock file while the socket is
// still this one's.
class LauncherChannel {
public:
    enum class Outcome {
        Answered,  // a running launcher came forward: this start ends
        Listening, // this start runs and answers later ones
        Alone,     // this start runs, but could make no socket
    };

    LauncherChannel(ChannelPaths paths, std::chrono::milliseconds patience);
    ~LauncherChannel();
    LauncherChannel(const LauncherChannel&) = delete;
    LauncherChannel& operator=(const LauncherChannel&) = delete;

    Outcome outcome() const { return outcome_; }
    // The listening socket (readable when a later start asks); -1 unless Listening.
    int listeningSocket() const { return listening_; }
    // Takes every start that is asking: each one whose comeForward() brings the window forward
    // is answered; one that finds no window is refused, and runs at once.
    void AnswerAsking(const std::function<bool()>& comeForward);

private:
    bool ask(std::chrono::steady_clock::time_point deadline);
    void listen();

    ChannelPaths paths_;
    std::chrono::milliseconds patience_;
    Outcome outcome_ = Outcome::Alone;
    int listening_ = -1;
    // The socket file this channel made, known by its device and inode.
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// The launcher's channel on the display Qt opened, answered from the event loop: a later
// start's ask brings the main window (or the About box, while it shows instead; or the box
// above them) to the front and activates it. Without a display that a user sits at (Qt's
// offscreen platform, say) there is no channel.
class SingleLauncher : public QObject {
public:
    explicit SingleLauncher(std::unique_ptr<LauncherChannel> channel);
    ~SingleLauncher() override;
    SingleLauncher(const SingleLauncher&) = delete;
    SingleLauncher& operator=(const SingleLauncher&) = delete;

private:
    std::unique_ptr<LauncherChannel> channel_;
    QSocketNotifier* notifier_ = nullptr;
};

// The channel key of the display the application runs on ("x11 :1", "wayland wayland-0"), or
// empty where it runs on none.
std::string LauncherDisplay();

// Called once the application exists, before the main window is made: null when a running
// launcher of this user, display and store came to the front (this start ends with status 0);
// else what keeps this launcher's channel while it runs.
std::unique_ptr<SingleLauncher> ClaimSingleLauncher(const std::string& storeRoot);

} // namespace orvalin
