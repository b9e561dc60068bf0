#pragma once

#include <cstdint>

namespace lumvane::picture {

// The bit rate a video peer's encoder aims at, adapted from the receiver's reports: the media
// library estimates no bandwidth of its own, so loss steps the rate down and a clean link lets it
// climb back. A plain value owned by one peer.
struct BitrateControl {
    static constexpr std::int64_t kLeast = 300'000;
    static constexpr std::int64_t kStart = 2'500'000;
    static constexpr std::int64_t kMost = 8'000'000;
    // Loss above this fraction is congestion; below kClean the link counts as clean.
    static constexpr double kCongested = 0.10;
    static constexpr double kClean = 0.02;
    // A round trip this long (seconds) counts as a queue building up.
    static constexpr double kQueueing = 0.25;

    std::int64_t bitrate = kStart;

    // One receiver report: the fraction lost since the last one and the round trip in seconds.
    // Gives the new bit rate (the same when unchanged).
    std::int64_t report(double fractionLost, double roundTrip);
};

}  // namespace lumvane::picture
