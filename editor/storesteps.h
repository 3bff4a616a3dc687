// The editor's steps on the store, off the window's thread: each call of the menu (a listing, a
// read, a save) runs on a worker thread of its own, while the window's thread waits for it in an
// event loop that paints and answers the window manager (its close too) but takes no user input.
// Input made meanwhile is held, in order, and delivered once the handler that ran the step has
// ended, so nothing typed is lost and no new edit starts while one step is open. The busy cursor
// shows for the whole step, and a step that has not ended after a short moment has a line naming
// the share it waits for. The step's exception is thrown again on the window's thread, so the
// handlers and their error boxes stay as they were.
//
// A worker that the share holds is never joined: the window can be closed meanwhile, and the
// thread is left to the kernel as the process ends.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvadex {

// What a step does, in the words of its line and of the box of a close while it waits.
struct StepName {
    // For the line: "saving program NOTE in group TOOLS".
    QString doing;
    // What a close while it waits leaves unfinished, a sentence for the box; empty where the
    // step changes nothing of the store (a read).
    QString ifLeft;
};

class StoreSteps : public QObject {
    Q_OBJECT
public:
    // share: the directory named in the line (the store root).
    explicit StoreSteps(QString share, QObject* parent = nullptr);
    ~StoreSteps() override;

    // How long a step runs before its line shows.
    static constexpr int kLineAfterMs = 300;
    // How long the window waits for a step without an event loop, before it paints meanwhile.
    static constexpr int kQuietMs = 50;

    // Shows the line ("Waiting for /mnt/orva to answer (saving ...) ..."), or hides it (empty).
    std::function<void(const QString& text)> showLine;

    // Runs step on a worker thread, waiting here; its value, or its exception thrown here.
    template <class F> auto Run(const StepName& name, F&& step) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            run(name, [&step] { step(); });
        } else {
            std::optional<R> result;
            run(name, [&step, &result] { result.emplace(step()); });
            return std::move(*result);
        }
    }

    // Whether a step waits now, and which (the innermost).
    bool Waiting() const { return !open_.empty(); }
    const StepName* Current() const { return open_.empty() ? nullptr : open_.back(); }
    // The share as the line names it.
    const QString& Share() const { return share_; }
    // The line's text for a step.
    QString LineText(const StepName& name) const;
    // From now on input goes where it goes, also while a step waits: for the box of a close
    // that ends the program without waiting for the step.
    void StopHolding();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Job;
    void run(const StepName& name, std::function<void()> body);
    void replayHeldInput();

    QString share_;
    std::vector<const StepName*> open_;
    bool holding_ = true;
    // Input made while a step waited, in order: delivered after the step's handler.
    struct HeldInput {
        QPointer<QObject> to;
        std::unique_ptr<QEvent> event;
    };
    std::deque<HeldInput> held_;
};

} // namespace orvadex
