/*
 * Gives a fresh control one loss and round-trip report per row, and checks both the returned
 * bitrate and the one it keeps.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "picture/BitrateControl.h"

namespace lumvane::picture {
namespace {

TEST(BitrateControlTest, LossAndQueueingStepDownAndACleanLinkClimbsWithinTheBounds) {
    struct Case {
        const char* name;
        std::int64_t from;
        double lost;
        double roundTrip;
        std::int64_t to;
    };
    // Heavy loss or a long round trip takes a tenth off, 2,500,000 to 2,250,000. From 310,000 that
    // would be 279,000, so the lower bound answers instead; the climb from 7,900,000 stops at the
    // upper bound.
    const std::vector<Case> cases = {
        {"heavy loss", 2'500'000, 0.20, 0.01, 2'250'000},
        {"some loss holds", 2'500'000, 0.05, 0.01, 2'500'000},
        {"a queue building up", 2'500'000, 0.0, 0.30, 2'250'000},
        {"clean", 2'500'000, 0.0, 0.01, 2'700'000},
        {"never above the most", 7'900'000, 0.0, 0.01, BitrateControl::kMost},
        {"never below the least", 310'000, 0.90, 0.01, BitrateControl::kLeast},
    };
    for (const auto& test : cases) {
        BitrateControl control{test.from};
        EXPECT_EQ(control.report(test.lost, test.roundTrip), test.to) << test.name;
        EXPECT_EQ(control.bitrate, test.to) << test.name;
    }
}

}  // namespace
}  // namespace lumvane::picture
