#include "launcher/sessionend.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace orvalin {

namespace {

// The pipe's write end, for the handler: a lock-free atomic may be read there.
std::atomic<int> gWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// Only what may be done in a signal handler: one byte into the pipe, errno left as it was.
// The event loop does the rest.
void onSessionSignal(int sig) {
    const int savedErrno = errno;
    const int fd = gWriteEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(sig);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

SessionEnd::SessionEnd(std::function<void()> close, std::function<void()> store, QObject* parent)
    : QObject(parent), close_(std::move(close)), store_(std::move(store)) {
    // Close-on-exec, so no started program holds it; not blocking, so a full pipe (signals
    // coming faster than the loop reads them) never stops the handler.
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) == 0) {
        notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &SessionEnd::signalled);
        gWriteEnd.store(pipe_[1]);
        struct sigaction action = {};
        action.sa_handler = onSessionSignal;
        sigemptyset(&action.sa_mask);
        for (int sig : kSignals)
            sigaddset(&action.sa_mask, sig);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            ::sigaction(kSignals[i], nullptr, &saved_[i]);
            // A signal ignored at the start stays so (nohup's SIGHUP, a background job's SIGINT).
            if (saved_[i].sa_handler == SIG_IGN) continue;
            caught_[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
        }
    } else {
        pipe_[0] = pipe_[1] = -1;
    }
    // Qt's session management (XSMP on X11): the session manager asks each client to save
    // before it ends the session, and may end the program without a close afterwards.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { store_(); });
        connect(app, &QGuiApplication::saveStateRequest, this,
                [this](QSessionManager&) { store_(); });
    }
}

SessionEnd::~SessionEnd() {
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        if (caught_[i]) ::sigaction(kSignals[i], &saved_[i], nullptr);
    gWriteEnd.store(-1);
    for (int& fd : pipe_)
        if (fd >= 0) ::close(std::exchange(fd, -1));
}

void SessionEnd::signalled() {
    unsigned char bytes[64];
    while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
    if (closing_) return;
    closing_ = true;
    close_();
    // Once the place is written, a further signal ends the program as it would have without
    // this handler (a close stopped by a message box would otherwise keep it running).
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        if (std::exchange(caught_[i], false)) ::sigaction(kSignals[i], &saved_[i], nullptr);
}

} // namespace orvalin
