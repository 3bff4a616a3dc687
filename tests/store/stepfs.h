// A file system for tests that numbers every call and can stop at one: a hook runs before each
// call (to pause it, or to change the store under it), and from a chosen call on every call fails,
// as a process killed there would make no more. The fault file system's own numbering and hook,
// over another file system (the POSIX one, or a fault file system with faults of its own).
#pragma once

#include "tests/common/faultfs.h"

namespace orva::test {

class StepFs : public FaultFs {
public:
    explicit StepFs(files::FileSystem& target) : FaultFs(target) {}
};

} // namespace orva::test
