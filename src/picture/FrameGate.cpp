#include "picture/FrameGate.h"

namespace lumvane::picture {

std::optional<std::chrono::nanoseconds> FrameGate::waitBefore(core::BootTime now) const {
    if (!lastDeliveryAt)
        return std::nullopt;
    const auto wait = kStep - (now - *lastDeliveryAt);
    if (wait > kSlack)
        return wait;
    return std::nullopt;
}

FrameGate::Verdict FrameGate::decide(bool seedMoved, bool samePixels, core::BootTime now) {
    if (seedMoved)
        return Verdict::Retry;
    if (samePixels)
        return Verdict::Still;
    // The monotonic clock never goes back, so the grid only has to restart after a pause.
    if (!lastDeliveryAt || now - *lastDeliveryAt >= 2 * kStep)
        lastDeliveryAt = now;
    else
        *lastDeliveryAt += kStep;
    return Verdict::Deliver;
}

}  // namespace lumvane::picture
