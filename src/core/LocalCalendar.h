#pragma once

#include "base/Clock.h"

namespace lumvane::core {

// Calendar steps in the process's time zone (TZ), as the activity summary counts them: a day is
// the span from one local midnight to the next, so it lasts 23 or 25 hours when the clocks
// change, and hours follow the local clock. Thread-safe.

// A half-open span of time [start, end).
struct DateInterval {
    WallTime start;
    WallTime end;
};

// The first moment of the local day `daysBack` days before the day of `date` (0: that day). On a
// day whose midnight the clocks skip, the day begins at the change.
WallTime startOfDay(WallTime date, int daysBack = 0);

// The local hour or day that holds `date`.
DateInterval hourInterval(WallTime date);
DateInterval dayInterval(WallTime date);

}  // namespace lumvane::core
