#pragma once

#include <cstdint>
#include <optional>

#include "base/Clock.h"
#include "picture/Quality.h"

namespace lumvane::picture {

// How well one polling page keeps up with its frames, and the picture quality that follows from
// it. A plain value, kept in the page's record and changed only under the viewers' lock; it reads
// no clock: every instant is one of the monotonic clock, handed in by the caller.
//
// The frame delivery raises `offered` by one for every frame published to the page's simulator and
// calls record() each time the page asks for a frame. Once a measuring window is at least 1 s old,
// the next request decides over it:
//  - fewer than 10 frames offered: nothing changes;
//  - busy (the page spent at least 0.8 of the window on its frames), it missed some, and it took
//    fewer than 20 a second: one step down;
//  - otherwise a window with at most 0.3 busy counts as calm, and the third calm window in a row
//    steps one up, but not before the up wait that follows a step down has passed.
// The up wait starts at 3 s, doubles (to at most 30 s) when a step down comes less than 5 s after a
// step up, and returns to 3 s once the last step up is more than 15 s old.
struct LinkMeter {
    static constexpr double kWindowSeconds = 1.0;
    static constexpr std::int64_t kLeastOffered = 10;
    static constexpr double kBusy = 0.8;
    static constexpr double kCalm = 0.3;
    static constexpr double kSmoothRate = 20.0;  // frames a second taken without stepping down
    static constexpr std::int64_t kCalmWindowsBeforeUp = 3;
    static constexpr double kFirstUpWait = 3.0;
    static constexpr double kLongestUpWait = 30.0;
    // A step down this soon after a step up doubles the up wait.
    static constexpr double kQuickDownAfterUp = 5.0;
    // Once the last step up is older than this, the up wait returns to its first length.
    static constexpr double kUpWaitMemory = 15.0;

    Quality quality = Quality::best;
    core::BootTime windowStart{};      // when the current measuring window began
    double waiting = 0;                // seconds the page spent on its frames in the window
    std::int64_t offered = 0;          // frames published to the page's simulator in the window
    std::int64_t sent = 0;             // frame requests recorded in the window
    std::int64_t framesPerSecond = 0;  // measured over the last finished window; 0 before the first
    std::int64_t calmInARow = 0;
    double upWait = kFirstUpWait;          // seconds after a step down before a step up is allowed
    std::optional<core::BootTime> nextUp;  // no step up before this
    std::optional<core::BootTime> lastUp;  // when the quality last stepped up

    // A meter whose window begins at boot time zero; the page record's meter is made with
    // LinkMeter(now).
    LinkMeter() = default;
    // A new meter at the best quality, its first window beginning at `now`.
    explicit LinkMeter(core::BootTime now) : windowStart(now) {}

    // The page asked for a frame at `now`, `waited` seconds after the frame it answers was sent.
    // Gives the new quality when this request changed it, else none.
    std::optional<Quality> record(core::BootTime now, double waited);

    // Steps the quality one down at `now` and sets when it may step up again. Gives the new
    // quality, or none when it is already the lowest (then only the calm run is reset).
    std::optional<Quality> stepDown(core::BootTime now);
};

// A polling page's link as the rest of the system sees it: its quality and frame rate.
struct VideoLink {
    Quality quality = Quality::best;
    std::int64_t framesPerSecond = 0;

    bool operator==(const VideoLink&) const = default;

    // One link for two links of the same holder: the one with the poorer quality, `later` on a tie.
    VideoLink poorer(const VideoLink& later) const { return later.quality >= quality ? later : *this; }
};

// A video peer's link as its statistics report it: frame rate and round trip in seconds, when
// known.
struct VideoReading {
    std::int64_t framesPerSecond = 0;
    std::optional<double> roundTrip;

    bool operator==(const VideoReading&) const = default;

    // One reading for two links of the same holder: the lower frame rate and the longer round trip
    // of those known.
    VideoReading merged(const VideoReading& other) const;
};

}  // namespace lumvane::picture
