/*
 * Checks the dates a WindowClock hands out from a fixed start, in normal and low-frequency mode.
 * Both tests ask firstTicks for three dates: a running clock must give all three at an even step,
 * while a stopped one, or one without a usable interval, must give the start alone.
 */
#include <gtest/gtest.h>

#include "stage/WindowClock.h"

namespace lumvane::stage {
namespace {

using std::chrono::seconds;

const core::WallTime kStart{seconds(1'000'000)};

// The first `count` dates of the schedule, fewer when it ends.
std::vector<core::WallTime> firstTicks(const WindowClock& clock, UpdateMode mode, int count) {
    auto ticks = clock.entries(kStart, mode);
    std::vector<core::WallTime> dates;
    for (int i = 0; i < count; ++i) {
        // An empty result marks the end of the schedule. The bound on i matters for a running
        // clock, whose schedule need not end.
        const auto date = ticks.next();
        if (!date)
            break;
        dates.push_back(*date);
    }
    return dates;
}

TEST(WindowClock, RunningClockTicksAtItsStep) {
    struct Case {
        const char* name;
        WindowClock clock;
        UpdateMode mode;
        seconds step;
    };
    // Low frequency sets a floor of 60 s under the step: an interval of 1 becomes 60, while 120
    // stays 120.
    const Case cases[] = {
        {"oneSecond", {1, true}, UpdateMode::normal, seconds(1)},
        {"oneSecondStretchedInLowFrequency", {1, true}, UpdateMode::lowFrequency, seconds(60)},
        {"aMinuteInLowFrequency", {60, true}, UpdateMode::lowFrequency, seconds(60)},
        {"slowClockKeepsItsIntervalInLowFrequency", {120, true}, UpdateMode::lowFrequency, seconds(120)},
        {"slowClockNormal", {120, true}, UpdateMode::normal, seconds(120)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstTicks(c.clock, c.mode, 3),
                  (std::vector<core::WallTime>{kStart, kStart + c.step, kStart + 2 * c.step}));
    }
}

// A stopped clock draws once; so does one without a usable interval, which would otherwise hand
// out its start date forever.
TEST(WindowClock, StoppedOrIntervalLessClockYieldsOneDate) {
    const WindowClock clocks[] = {
        {1, false},
        {0, true},
        {-5, true},
        {std::numeric_limits<double>::quiet_NaN(), true},
        {std::numeric_limits<double>::infinity(), true},
    };
    for (const auto mode : {UpdateMode::normal, UpdateMode::lowFrequency}) {
        for (const auto& clock : clocks) {
            SCOPED_TRACE(clock.interval);
            // Asking for three dates is what exposes a schedule that repeats its start: it would
            // return three equal dates instead of one.
            EXPECT_EQ(firstTicks(clock, mode, 3), std::vector<core::WallTime>{kStart});
        }
    }
}

}  // namespace
}  // namespace lumvane::stage
