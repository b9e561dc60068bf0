#pragma once

#include <chrono>

namespace lumvane::core {

// Wall-clock dates, for values that leave the process (JSON dates, lease times, frame versions).
using WallTime = std::chrono::system_clock::time_point;
// Time since boot that keeps counting through sleep (CLOCK_BOOTTIME), for elapsed-time decisions.
using BootTime = std::chrono::nanoseconds;

// The two clocks of the system, injectable so that tests decide what "now" is.
// Thread-safe.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual WallTime now() const = 0;
    virtual BootTime sinceBoot() const = 0;

    // The real clocks.
    static const Clock& system();
};

}  // namespace lumvane::core
