// The end of the session ends the launcher as its own close does, so its place is kept: the
// signals a logout, a closed terminal or Ctrl+C send (SIGTERM, SIGHUP, SIGINT) close the main
// window, and the session manager's save of the session (XSMP) stores the place. (Where the X
// server goes first, the place of the last move is on disk already: TForm1 stores it shortly
// after each move.)
#pragma once

#include <QObject>
#include <array>
#include <csignal>
#include <functional>

class QSocketNotifier;

namespace orvalin {

class SessionEnd : public QObject {
public:
    // close: what the signals do (the main window's close); store: what the session manager's
    // save does (the place written, the program going on until the session manager ends it).
    // One at a time in the program: the signals have one handler.
    SessionEnd(std::function<void()> close, std::function<void()> store, QObject* parent = nullptr);
    ~SessionEnd() override;
    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

    // The signals it answers.
    static constexpr std::array<int, 3> kSignals{SIGTERM, SIGHUP, SIGINT};

private:
    void signalled();

    std::function<void()> close_;
    std::function<void()> store_;
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    std::array<struct sigaction, kSignals.size()> saved_{};
    std::array<bool, kSignals.size()> caught_{};
    bool closing_ = false;
};

} // namespace orvalin
