#pragma once

#include <chrono>
#include <optional>

#include "base/Clock.h"

namespace lumvane::picture {

// When a video peer's encoder must make a key frame: for the first frame it codes, when the
// receiver asks for one, and at least every 5 s, so that a page that lost a packet or joined late
// recovers without waiting for a request. Measured on the wall clock; a clock set back counts as
// the gap having passed. A plain value owned by one encoder.
class KeyFramePace {
  public:
    static constexpr std::chrono::seconds kLongestGap{5};

    // Whether the frame coded at `now` must be a key frame, `asked` when the receiver or the peer
    // asked for one. When true, the frame counts as the last key frame.
    bool frameNeedsKey(core::WallTime now, bool asked);

    // The encoder made a key frame at `now` on its own (a receiver's request that reached it
    // directly); the next forced one comes 5 s after it.
    void noteKeyFrame(core::WallTime now) { lastKeyFrame_ = now; }

  private:
    std::optional<core::WallTime> lastKeyFrame_;  // none before the first frame
};

}  // namespace lumvane::picture
