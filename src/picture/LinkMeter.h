#pragma once

#include <cstdint>
#include <optional>

#include "base/Clock.h"
#include "picture/Quality.h"

namespace lumvane::picture {

// How well one polling page keeps up with its frames, and the picture quality that follows from
// it. A plain value, kept in the page's record and changed only under the viewers' lock.
struct LinkMeter {
    Quality quality = Quality::best;
    core::BootTime windowStart{};  // when the current measuring window began
    double waiting = 0;            // seconds the page spent on its frames in the window
    std::int64_t offered = 0;      // frames published to the page's simulator in the window
    std::int64_t sent = 0;         // frame requests recorded in the window
    std::int64_t framesPerSecond = 0;
    std::int64_t calmInARow = 0;
    double upWait = 3.0;  // seconds after a step down before a step up is allowed
    std::optional<core::BootTime> nextUp;
    std::optional<core::BootTime> lastUp;
};

}  // namespace lumvane::picture
