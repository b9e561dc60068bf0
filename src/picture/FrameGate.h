#pragma once

#include <chrono>
#include <optional>

#include "base/Clock.h"

namespace lumvane::picture {

// Keeps a display's deliveries on a grid of 1/30 s: a picture that comes early waits for its slot,
// and the grid restarts at the current time after a pause. Times are on the monotonic clock, so a
// wall clock set back or forward never stalls or hurries the grid. A plain value, used on its
// display's strand only.
struct FrameGate {
    // The gate's answer for a scaled picture.
    enum class Verdict {
        Deliver,  // a new picture: hand it to the frame handler
        Still,    // the same pixels as the last delivered picture
        Retry,    // the picture changed while it was copied: read it again
    };

    static constexpr std::chrono::nanoseconds kStep{1'000'000'000 / 30};
    // An early picture closer to its slot than this is read at once.
    static constexpr std::chrono::nanoseconds kSlack = std::chrono::milliseconds(1);

    // The slot of the last delivery; none before the first.
    std::optional<core::BootTime> lastDeliveryAt;

    // How long a picture arriving at `now` must wait for its slot; none when it may be read now.
    std::optional<std::chrono::nanoseconds> waitBefore(core::BootTime now) const;

    // The verdict for a picture read at `now`; a delivery advances the grid by one step, or
    // restarts it at `now` when the last delivery is two steps or more behind.
    Verdict decide(bool seedMoved, bool samePixels, core::BootTime now);
};

}  // namespace lumvane::picture
