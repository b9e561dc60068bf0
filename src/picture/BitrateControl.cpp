/*
 * Turns each receiver report into the next target bit rate, which the struct keeps between calls
 * and clamps to its limits.
 */
#include "picture/BitrateControl.h"

#include <algorithm>

namespace lumvane::picture {

std::int64_t BitrateControl::report(double fractionLost, double roundTrip) {
    double next = static_cast<double>(bitrate);
    // A loss of 0.2 takes 2,500,000 to 2,250,000.
    if (fractionLost > kCongested)
        next *= 1.0 - fractionLost / 2;  // multiplicative decrease, harder for heavier loss
    else if (roundTrip > kQueueing)
        next *= 0.9;
    else if (fractionLost < kClean)
        next *= 1.08;
    bitrate = std::clamp(static_cast<std::int64_t>(next), kLeast, kMost);
    return bitrate;
}

}  // namespace lumvane::picture
