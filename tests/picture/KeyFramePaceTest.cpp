#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "picture/KeyFramePace.h"

namespace lumvane::picture {
namespace {

using namespace std::chrono_literals;

const core::WallTime kWallStart{std::chrono::seconds(1'800'000'000)};

// Frames every 1/30 s from the start to `until`, the receiver asking at the frames listed; gives
// the times (from the start) of the frames that were made key frames.
std::vector<std::chrono::milliseconds> keyFrames(std::chrono::milliseconds until,
                                                 const std::vector<std::chrono::milliseconds>& asks = {}) {
    KeyFramePace pace;
    std::vector<std::chrono::milliseconds> keys;
    for (int frame = 0;; ++frame) {
        const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(frame * 1s / 30.0);
        if (at > until)
            return keys;
        const bool asked = std::ranges::find(asks, at) != asks.end();
        if (pace.frameNeedsKey(kWallStart + at, asked))
            keys.push_back(at);
    }
}

TEST(KeyFramePaceTest, KeyFramesComeFirstOnRequestAndAtLeastEvery5Seconds) {
    // 5 s is frame 150 exactly; the frames between pass as they are.
    EXPECT_EQ(keyFrames(12s), (std::vector{0ms, 5000ms, 10000ms}));
    // A request at 3 s (frame 90) moves the next forced one to 8 s.
    EXPECT_EQ(keyFrames(9s, {3000ms}), (std::vector{0ms, 3000ms, 8000ms}));
}

TEST(KeyFramePaceTest, AKeyFrameTheEncoderMadeItselfRestartsTheGap) {
    KeyFramePace pace;
    EXPECT_TRUE(pace.frameNeedsKey(kWallStart, false));
    pace.noteKeyFrame(kWallStart + 2s);
    EXPECT_FALSE(pace.frameNeedsKey(kWallStart + 6s, false));
    EXPECT_TRUE(pace.frameNeedsKey(kWallStart + 7s, false));
}

TEST(KeyFramePaceTest, AClockSetBackForcesAKeyFrame) {
    KeyFramePace pace;
    EXPECT_TRUE(pace.frameNeedsKey(kWallStart, false));
    EXPECT_FALSE(pace.frameNeedsKey(kWallStart + 1s, false));
    EXPECT_TRUE(pace.frameNeedsKey(kWallStart - 1min, false));
    EXPECT_FALSE(pace.frameNeedsKey(kWallStart - 1min + 33ms, false));
}

}  // namespace
}  // namespace lumvane::picture
