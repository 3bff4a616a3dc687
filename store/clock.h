// The date that item saves stamp, through one small seam: the programs use the system's
// clock, tests a clock of their own, so a test holds at any hour of any day.
#pragma once

#include "store/records.h"

namespace orva::store {

class Clock {
public:
    virtual ~Clock() = default;
    // Today's local date as a day number (1 January of year 1 is day 1).
    virtual double Today() const = 0;
};

class SystemClock : public Clock {
public:
    double Today() const override { return DateStampToday(); }
};

inline const Clock& TheSystemClock() {
    static const SystemClock clock;
    return clock;
}

} // namespace orva::store
