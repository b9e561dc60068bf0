/*
 * Turns a clock's interval and running state into a sequence of dates, worked out one at a time as
 * they are asked for.
 */
#include "stage/WindowClock.h"

#include <cmath>

namespace lumvane::stage {

std::optional<core::WallTime> WindowClock::Ticks::next() {
    // Taken before the step, so the start itself is the first date; a stopped sequence then
    // empties itself and ends.
    const auto date = upcoming_;
    if (date && isRunning_)
        upcoming_ = *date + step_;
    else
        upcoming_.reset();
    return date;
}

WindowClock::Ticks WindowClock::entries(core::WallTime start, UpdateMode mode) const {
    const bool ticks = isRunning && std::isfinite(interval) && interval > 0;
    if (!ticks)
        return Ticks(start, std::chrono::nanoseconds::zero(), false);
    // In low-frequency mode 5 seconds become 60, while 90 stay 90.
    const double seconds = (mode == UpdateMode::lowFrequency && interval <= 60) ? 60.0 : interval;
    const auto step =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
    return Ticks(start, step, true);
}

}  // namespace lumvane::stage
