#include "launcher/presses.h"

#include "platform/base/errors.h"
#include "platform/desktop/dialogs.h"
#include "platform/files/dosfs.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace orvalin {

namespace files = orva::files;
namespace programs = orva::programs;
using Clock = std::chrono::steady_clock;

namespace {

// A press under way at the queue's end is waited for this much beyond its deadline (or the
// end, where that has passed): a start has ended by then, one way or the other.
constexpr auto kEndMargin = std::chrono::milliseconds(200);

// The worker's file system: each call notes the path it asks about (what a press waits on, when
// it waits), and none reaches the program's file system once the queue is gone.
class WorkerFs : public files::FileSystemWrapper {
public:
    WorkerFs(files::FileSystem& target, std::mutex& m, const bool& closed, std::string& waitingOn)
        : FileSystemWrapper(target), m_(m), closed_(closed), waitingOn_(waitingOn) {}

    files::FsResult<int> Open(int dirFd, const std::string& path, int flags, mode_t mode) override {
        return call(files::FsOp::Open, noted(dirFd, path),
                    [&] { return FileSystemWrapper::Open(dirFd, path, flags, mode); });
    }
    files::FsStatus Close(int fd) override {
        return call(files::FsOp::Close, {}, [&] { return FileSystemWrapper::Close(fd); });
    }
    files::FsResult<struct ::stat> Stat(int dirFd, const std::string& path,
                                        bool followLinks) override {
        return call(files::FsOp::Stat, noted(dirFd, path),
                    [&] { return FileSystemWrapper::Stat(dirFd, path, followLinks); });
    }
    files::FsResult<struct ::stat> StatKnown(int dirFd, const std::string& path) override {
        return call(files::FsOp::Stat, noted(dirFd, path),
                    [&] { return FileSystemWrapper::StatKnown(dirFd, path); });
    }
    files::FsResult<struct ::stat> StatOpen(int fd, bool known) override {
        return call(files::FsOp::StatOpen, {},
                    [&] { return FileSystemWrapper::StatOpen(fd, known); });
    }
    files::FsResult<bool> ReadDir(int fd, std::vector<files::DirEntry>& out) override {
        return call(files::FsOp::ReadDir, {}, [&] { return FileSystemWrapper::ReadDir(fd, out); });
    }
    files::FsStatus Access(const std::string& path, int mode) override {
        return call(files::FsOp::Access, noted(files::kCwd, path),
                    [&] { return FileSystemWrapper::Access(path, mode); });
    }
    files::FsResult<std::string> ReadLink(const std::string& path) override {
        return call(files::FsOp::ReadLink, {}, [&] { return FileSystemWrapper::ReadLink(path); });
    }
    files::FsResult<std::string> GetCwd() override {
        return call(files::FsOp::GetCwd, {}, [&] { return FileSystemWrapper::GetCwd(); });
    }

private:
    // A whole path (not a name in an open directory) is what a box can name.
    static std::optional<std::string> noted(int dirFd, const std::string& path) {
        if (dirFd != files::kCwd && !path.starts_with('/')) return std::nullopt;
        return path;
    }

    template <class F>
    auto call(files::FsOp op, const std::optional<std::string>& path, F&& f) -> decltype(f()) {
        {
            std::lock_guard lock(m_);
            if (closed_) return files::FsError{op, path.value_or(std::string()), ECANCELED};
            if (path) waitingOn_ = *path;
        }
        return f();
    }

    std::mutex& m_;
    const bool& closed_;
    std::string& waitingOn_;
};

} // namespace

struct PressQueue::Pressed {
    Request request;
    Clock::time_point deadline;
    // Under the queue's lock. Waiting: not yet at the spawn; Starting: let through to it;
    // Done: through (started, or failed with its error); Cancelled: never to start.
    enum class State { Waiting, Starting, Done, Cancelled } state = State::Waiting;
    pid_t pid = 0;
    std::exception_ptr failure;
    std::optional<std::string> noAnswer; // what did not answer, when cancelled for it
    // The window's thread only: its end has been shown.
    bool reported = false;
};

struct PressQueue::Shared {
    Shared(files::FileSystem& fs, ProgramStarter& starter)
        : files(fs, m, closed, waitingOn), starter(starter) {}

    std::mutex m;
    std::condition_variable wake, idle;
    std::deque<std::shared_ptr<Pressed>> queue;
    bool closed = false;
    bool workerStarted = false;
    bool busy = false;
    Clock::time_point busyUntil;
    std::string current;   // the launcher's current directory
    std::string waitingOn; // the path of the worker's last look-up
    PressQueue* receiver = nullptr;
    WorkerFs files;
    ProgramStarter& starter;

    // Under the lock: what a press that times out waits on.
    std::string whatWaits(const Pressed& p) const {
        if (!waitingOn.empty()) return waitingOn;
        if (!p.request.workingDir.empty()) return p.request.workingDir;
        const std::vector<std::string> words = programs::SplitCommandLine(p.request.commandLine);
        return words.empty() ? std::string() : words.front();
    }

    // Under the lock: the press's end told to the window.
    void post(const std::shared_ptr<Pressed>& p) {
        PressQueue* q = receiver;
        if (!q) return;
        QMetaObject::invokeMethod(
            q, [q, p] { q->finished(p); }, Qt::QueuedConnection);
    }

    // Under the lock, right before the spawn (or, where nothing is to be spawned, before the
    // press counts as through): the press goes on unless it is cancelled or its time is up,
    // decided in one step with the window's cancellation at the deadline.
    bool admit(const std::shared_ptr<Pressed>& p, const std::string& program) {
        if (p->state != Pressed::State::Waiting) return false;
        if (Clock::now() >= p->deadline) {
            p->state = Pressed::State::Cancelled;
            p->noAnswer = whatWaits(*p);
            post(p);
            return false;
        }
        p->state = Pressed::State::Starting;
        if (!program.empty()) waitingOn = program; // its exec may be what waits now
        return true;
    }

    // One press, on the worker, without the lock; from: the current directory it starts from.
    void run(const std::shared_ptr<Pressed>& p, const std::string& from) {
        const Request& r = p->request;
        try {
            const std::string dir =
                r.workingDir.empty() ? from : files::ChDirTarget(files, from, r.workingDir);
            {
                // Cancelled while the directory did not answer: no search to wait on again.
                std::lock_guard lock(m);
                if (p->state == Pressed::State::Cancelled) return;
            }
            bool asked = false, admitted = false;
            programs::StartGate gate;
            gate.dir = dir;
            gate.deadline = p->deadline;
            gate.mayStart = [&](const std::string& program) {
                std::lock_guard lock(m);
                asked = true;
                return admitted = admit(p, program);
            };
            pid_t pid = 0;
            const int result = starter.Start(files, r.commandLine, r.show, gate, &pid);
            std::lock_guard lock(m);
            if (result == programs::kStartCancelled) {
                // Let through, but its exec did not return in time: killed before it ran.
                if (admitted) {
                    p->state = Pressed::State::Cancelled;
                    p->noAnswer = whatWaits(*p);
                    post(p);
                }
                return;
            }
            // Nothing to spawn (no program found): through all the same, unless too late.
            if (!asked && !admit(p, {})) return;
            // The working directory stays current for the next press, started or not.
            current = dir;
            p->state = Pressed::State::Done;
            p->pid = result > 31 ? pid : 0;
            post(p);
        } catch (...) {
            std::lock_guard lock(m);
            if (p->state == Pressed::State::Cancelled) return;
            p->state = Pressed::State::Done;
            p->failure = std::current_exception();
            post(p);
        }
    }

    // The worker: one press at a time, in the order of the clicks, until the queue is gone.
    static void work(const std::shared_ptr<Shared>& s) {
        std::unique_lock lock(s->m);
        for (;;) {
            s->wake.wait(lock, [&] { return s->closed || !s->queue.empty(); });
            if (s->closed) return;
            std::shared_ptr<Pressed> p = std::move(s->queue.front());
            s->queue.pop_front();
            if (p->state != Pressed::State::Waiting) continue; // cancelled while it waited
            s->busy = true;
            s->busyUntil = p->deadline;
            const std::string from = s->current;
            lock.unlock();
            s->run(p, from);
            lock.lock();
            s->busy = false;
            s->waitingOn.clear();
            s->idle.notify_all();
        }
    }
};

PressQueue::PressQueue(QWidget& window, files::FileSystem& fs, ProgramStarter& starter,
                       orva::desktop::Dialogs& dialogs)
    : window_(window), dialogs_(dialogs), starter_(starter),
      shared_(std::make_shared<Shared>(fs, starter)) {
    shared_->receiver = this;
}

PressQueue::~PressQueue() {
    {
        std::unique_lock lock(shared_->m);
        shared_->closed = true;
        shared_->receiver = nullptr;
        for (const std::shared_ptr<Pressed>& p : shared_->queue)
            p->state = Pressed::State::Cancelled;
        shared_->queue.clear();
        shared_->wake.notify_all();
        // A start under way ends by its deadline; a look-up that the share holds is left to the
        // kernel: once it returns, the worker calls nothing of what it was given.
        const Clock::time_point until = std::max(shared_->busyUntil, Clock::now()) + kEndMargin;
        shared_->idle.wait_until(lock, until, [&] { return !shared_->busy; });
    }
    for (std::size_t i = 0; i < pending_.size(); ++i)
        if (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}

void PressQueue::Press(Request request) {
    auto p = std::make_shared<Pressed>();
    p->request = std::move(request);
    p->deadline = Clock::now() + std::chrono::milliseconds(kPressAnswerMs);
    // The window's own cursor, and the application's for desktops without per-window cursors,
    // until the press has started its program or ended otherwise.
    window_.setCursor(Qt::WaitCursor);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    pending_.push_back(p);
    {
        std::lock_guard lock(shared_->m);
        shared_->queue.push_back(p);
        if (!shared_->workerStarted) {
            shared_->workerStarted = true;
            // Detached: a worker that the share holds is never waited for.
            std::thread([s = shared_] { Shared::work(s); }).detach();
        }
    }
    shared_->wake.notify_one();
    // Precise: a coarse timer may run out before the deadline the worker keeps.
    QTimer::singleShot(kPressAnswerMs, Qt::PreciseTimer, this, [this, p] { deadlinePassed(p); });
}

std::string PressQueue::CurrentDir() const {
    std::lock_guard lock(shared_->m);
    return shared_->current;
}

void PressQueue::deadlinePassed(const std::shared_ptr<Pressed>& press) {
    {
        std::lock_guard lock(shared_->m);
        // One that is let through to its spawn ends by the same deadline on the worker.
        if (press->state != Pressed::State::Waiting) return;
        press->state = Pressed::State::Cancelled;
        press->noAnswer = shared_->whatWaits(*press);
    }
    finished(press);
}

void PressQueue::finished(const std::shared_ptr<Pressed>& press) {
    if (press->reported) return;
    press->reported = true;
    pending_.erase(std::remove(pending_.begin(), pending_.end(), press), pending_.end());
    // The cursor is the normal arrow again before any error box shows.
    if (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    if (pending_.empty()) window_.setCursor(Qt::ArrowCursor);
    pid_t pid = 0;
    std::exception_ptr failure;
    std::optional<std::string> noAnswer;
    {
        std::lock_guard lock(shared_->m);
        pid = press->pid;
        failure = press->failure;
        noAnswer = press->noAnswer;
    }
    if (pid > 0) starter_.Started(pid, press->request.show);
    if (failure) {
        orva::desktop::Guarded(dialogs_, &window_, [&] { std::rethrow_exception(failure); });
    } else if (noAnswer) {
        orva::desktop::ShowError(dialogs_, &window_,
                                 orva::base::Error(*noAnswer + " does not answer"));
    }
}

} // namespace orvalin
