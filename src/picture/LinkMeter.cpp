/*
 * Turns a page's frame requests into quality steps, one window at a time. Requests add up in
 * record() until the window is a second old; the one that closes it judges the link, steps down or
 * counts calm windows, then clears the sums. The up wait is shared: stepDown() lengthens it and
 * record() resets it.
 */
#include "picture/LinkMeter.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace lumvane::picture {

namespace {

double secondsBetween(core::BootTime from, core::BootTime to) {
    return std::chrono::duration<double>(to - from).count();
}

core::BootTime after(core::BootTime start, double seconds) {
    return start + std::chrono::round<core::BootTime>(std::chrono::duration<double>(seconds));
}

// The qualities run from the better to the worse; the caller knows the neighbour exists.
Quality better(Quality quality) {
    return static_cast<Quality>(static_cast<int>(quality) - 1);
}

Quality worse(Quality quality) {
    return static_cast<Quality>(static_cast<int>(quality) + 1);
}

}  // namespace

std::optional<Quality> LinkMeter::record(core::BootTime now, double waited) {
    waiting += waited;
    sent += 1;
    const double elapsed = secondsBetween(windowStart, now);
    if (elapsed < kWindowSeconds)
        return std::nullopt;

    const double rate = static_cast<double>(sent) / elapsed;
    const double busy = waiting / elapsed;
    framesPerSecond = std::llround(rate);

    std::optional<Quality> changed;
    if (offered < kLeastOffered) {
        // Too few frames to judge the link by.
    } else if (busy >= kBusy && sent < offered && rate < kSmoothRate) {
        changed = stepDown(now);
    } else {
        // A window above 0.3 busy that causes no step down still breaks the calm run.
        calmInARow = busy <= kCalm ? calmInARow + 1 : 0;
        if (!lastUp || secondsBetween(*lastUp, now) > kUpWaitMemory)
            upWait = kFirstUpWait;
        // While nextUp is still ahead the run keeps growing, so the first calm window after it can
        // step up.
        if (calmInARow >= kCalmWindowsBeforeUp && (!nextUp || now >= *nextUp)) {
            calmInARow = 0;
            if (quality != Quality::best) {
                quality = better(quality);
                lastUp = now;
                changed = quality;
            }
        }
    }

    windowStart = now;
    waiting = 0;
    offered = 0;
    sent = 0;
    return changed;
}

std::optional<Quality> LinkMeter::stepDown(core::BootTime now) {
    calmInARow = 0;
    if (quality == Quality::lowest)
        return std::nullopt;
    // Comes before nextUp is set, so the doubled wait applies at once: 3, 6, 12, 24, then 30 s.
    if (lastUp && secondsBetween(*lastUp, now) < kQuickDownAfterUp)
        upWait = std::min(upWait * 2, kLongestUpWait);
    nextUp = after(now, upWait);
    quality = worse(quality);
    return quality;
}

VideoReading VideoReading::merged(const VideoReading& other) const {
    VideoReading reading{std::min(framesPerSecond, other.framesPerSecond), roundTrip};
    // A round trip missing here takes the other's value; 0.05 s and 0.2 s give 0.2 s.
    if (other.roundTrip)
        reading.roundTrip = std::max(roundTrip.value_or(*other.roundTrip), *other.roundTrip);
    return reading;
}

}  // namespace lumvane::picture
