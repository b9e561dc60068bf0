#pragma once

#include <chrono>
#include <optional>

#include "base/Clock.h"

namespace lumvane::stage {

// How often the windowing system wants views redrawn.
enum class UpdateMode {
    normal,        // at the rate the views ask for
    lowFrequency,  // sparingly: short intervals are stretched to a minute
};

// The schedule on which a window's time-dependent texts are redrawn: ticks at a fixed interval
// while it runs, one tick when it is stopped. A plain value.
struct WindowClock {
    double interval = 1;  // seconds between ticks; zero, negative or not finite is a stopped clock
    bool isRunning = true;

    bool operator==(const WindowClock&) const = default;

    // The dates of the schedule from `start`. Never ends while it ticks; hands out one date
    // otherwise.
    class Ticks {
      public:
        Ticks(core::WallTime start, std::chrono::nanoseconds step, bool isRunning)
            : upcoming_(start), step_(step), isRunning_(isRunning) {}

        // The next date; none once the sequence has ended.
        std::optional<core::WallTime> next();

        std::chrono::nanoseconds step() const { return step_; }

      private:
        std::optional<core::WallTime> upcoming_;
        std::chrono::nanoseconds step_;
        bool isRunning_;
    };

    // The dates from `start`: in low-frequency mode an interval of at most a minute ticks every
    // minute, a longer one keeps its own. A clock without a usable interval ticks once, like a
    // stopped one, rather than handing out the same date forever.
    Ticks entries(core::WallTime start, UpdateMode mode) const;
};

}  // namespace lumvane::stage
