/*
 * Forces a key frame when asked or when one is due, and either kind restarts the 5 s gap.
 */
#include "picture/KeyFramePace.h"

namespace lumvane::picture {

bool KeyFramePace::frameNeedsKey(core::WallTime now, bool asked) {
    const bool due = !lastKeyFrame_ || now - *lastKeyFrame_ >= kLongestGap || now < *lastKeyFrame_;
    if (!asked && !due)
        return false;
    lastKeyFrame_ = now;
    return true;
}

}  // namespace lumvane::picture
