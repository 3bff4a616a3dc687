#include "editor/storesteps.h"

#include "platform/desktop/busycursor.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace orvadex {

struct StoreSteps::Job {
    std::function<void()> body;
    std::exception_ptr error;
    // Set on the window's thread, by the worker's posted word that the step ended.
    bool finished = false;
    QEventLoop* loop = nullptr;
    // Set by the worker as it ends, for the window's short wait without an event loop.
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

namespace {

// The input that a step holds back: what would start an edit or type into one.
bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

// The focus that a press gives, given again as it is delivered: the handler that ran the step
// may have moved the focus since the press was made.
void giveClickFocus(QWidget* w) {
    for (; w; w = w->parentWidget()) {
        if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
            w->setFocus(Qt::MouseFocusReason);
            return;
        }
        if (w->isWindow()) return;
    }
}

} // namespace

StoreSteps::StoreSteps(QString share, QObject* parent) : QObject(parent), share_(std::move(share)) {
    // The root as given, without its final '/'.
    while (share_.size() > 1 && share_.endsWith(QLatin1Char('/')))
        share_.chop(1);
}

StoreSteps::~StoreSteps() = default;

QString StoreSteps::LineText(const StepName& name) const {
    return QStringLiteral("Waiting for %1 to answer (%2) ...").arg(share_, name.doing);
}

void StoreSteps::run(const StepName& name, std::function<void()> body) {
    auto job = std::make_shared<Job>();
    job->body = std::move(body);
    open_.push_back(&name);
    if (open_.size() == 1 && holding_) QCoreApplication::instance()->installEventFilter(this);
    const orva::desktop::BusyWhile busy;
    // The worker may outlive everything here when the window is closed while it waits: it
    // holds the job, and says that it ended through the application, which lives as long as
    // the process.
    std::thread([job] {
        try {
            job->body();
        } catch (...) {
            job->error = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(job->mutex);
            job->done = true;
        }
        job->ended.notify_all();
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [job] {
                job->finished = true;
                if (job->loop) job->loop->quit();
            },
            Qt::QueuedConnection);
    }).detach();

    // A step that the store answers at once (a local disk) is waited for without an event loop:
    // the window then behaves as if the step had run on its own thread, nothing is painted or
    // delivered in between, and a start costs no paint more. Too short to be seen as a freeze.
    {
        std::unique_lock<std::mutex> lock(job->mutex);
        if (job->ended.wait_for(lock, std::chrono::milliseconds(kQuietMs),
                                [&job] { return job->done; }))
            job->finished = true;
    }
    QTimer line;
    line.setSingleShot(true);
    connect(&line, &QTimer::timeout, this, [this, &name] {
        if (showLine) showLine(LineText(name));
    });
    line.start(kLineAfterMs);
    while (!job->finished) {
        QEventLoop loop;
        job->loop = &loop;
        // Not ExcludeUserInputEvents: that would hold the window manager's close as well.
        // The user's input is held by the filter below instead.
        loop.exec();
        job->loop = nullptr;
    }
    line.stop();
    open_.pop_back();
    if (showLine) showLine(open_.empty() ? QString() : LineText(*open_.back()));
    if (open_.empty()) {
        if (holding_) QCoreApplication::instance()->removeEventFilter(this);
        // After the handler that ran the step, as queued input would come.
        if (!held_.empty())
            QMetaObject::invokeMethod(this, &StoreSteps::replayHeldInput, Qt::QueuedConnection);
    }
    if (job->error) std::rethrow_exception(job->error);
}

bool StoreSteps::eventFilter(QObject* watched, QEvent* event) {
    if (open_.empty() || !holding_) return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Taken by the focus widget: no shortcut runs a handler while a step waits. The key
        // itself is held below, and its shortcut runs when it is delivered.
        event->accept();
        return true;
    }
    if (!isUserInput(event->type())) return false;
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        // Keys are made anew, so that the shortcuts they press are looked up when they are
        // delivered, as for a key just typed. Those typed at the window go to the widget that
        // has the focus then, as the window would send them; one sent to a widget goes there.
        const auto* key = static_cast<const QKeyEvent*>(event);
        held_.push_back({watched->isWidgetType() ? watched : nullptr,
                         std::make_unique<QKeyEvent>(
                             key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                             key->nativeVirtualKey(), key->nativeModifiers(), key->text(),
                             key->isAutoRepeat(), key->count(), key->device())});
    } else {
        // The rest at the widget it is for: the window has done its part (which widget is
        // pressed, the focus a press gives), and the widget gets it as it would have.
        if (!watched->isWidgetType()) return false;
        held_.push_back({watched, std::unique_ptr<QEvent>(event->clone())});
    }
    return true;
}

void StoreSteps::replayHeldInput() {
    // One at a time from the front: where one starts a step of its own, what is made during
    // that step is held behind the rest, which was made first, and the rest goes on after it.
    while (!Waiting() && !held_.empty()) {
        HeldInput input = std::move(held_.front());
        held_.pop_front();
        const bool key =
            input.event->type() == QEvent::KeyPress || input.event->type() == QEvent::KeyRelease;
        QObject* to = input.to.data();
        if (key && !to) to = QApplication::focusWidget();
        if (!to) continue;
        if (input.event->type() == QEvent::MouseButtonPress && to->isWidgetType())
            giveClickFocus(static_cast<QWidget*>(to));
        QCoreApplication::sendEvent(to, input.event.get());
    }
}

void StoreSteps::StopHolding() {
    if (!open_.empty()) QCoreApplication::instance()->removeEventFilter(this);
    holding_ = false;
}

} // namespace orvadex
