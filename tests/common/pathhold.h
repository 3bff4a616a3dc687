// A share that stops answering, in process: the calls of a FaultFs whose path begins with a
// chosen prefix wait until released, on whatever thread made them. Link orva_faultfs.
//
//   orva::test::FaultFs fs;
//   orva::test::PathHold hold(fs);
//   hold.hold(root + "WORK");  ...  QTRY_VERIFY(hold.waiting() > 0);  ...  hold.release();
//
// Make it after the FaultFs and before what calls through it, so that it is released (when the
// test has not) before what it holds is gone.
#pragma once

#include "tests/common/faultfs.h"

#include <condition_variable>
#include <mutex>
#include <string>

namespace orva::test {

class PathHold {
public:
    explicit PathHold(FaultFs& fs) {
        fs.before = [this](int, files::FsOp, const std::string& path) { pass(path); };
    }
    ~PathHold() { release(); }
    PathHold(const PathHold&) = delete;
    PathHold& operator=(const PathHold&) = delete;

    // From now on, every call on a path that begins with prefix waits.
    void hold(std::string prefix) {
        std::lock_guard lock(m_);
        prefix_ = std::move(prefix);
        held_ = true;
    }
    // The calls that wait go on; none waits any more.
    void release() {
        std::lock_guard lock(m_);
        held_ = false;
        changed_.notify_all();
    }
    // How many calls wait now, and how many have waited and gone on.
    int waiting() const {
        std::lock_guard lock(m_);
        return waiting_;
    }
    int wentOn() const {
        std::lock_guard lock(m_);
        return wentOn_;
    }

private:
    void pass(const std::string& path) {
        std::unique_lock lock(m_);
        if (!held_ || !path.starts_with(prefix_)) return;
        ++waiting_;
        changed_.wait(lock, [this] { return !held_; });
        --waiting_;
        ++wentOn_;
    }

    mutable std::mutex m_;
    std::condition_variable changed_;
    std::string prefix_;
    bool held_ = false;
    int waiting_ = 0, wentOn_ = 0;
};

} // namespace orva::test
