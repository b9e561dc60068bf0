/*
 * Checks how a round trip in seconds becomes whole milliseconds and then a delay text, and when
 * two sets of stage figures are equal. Values that cannot become a whole number of milliseconds
 * turn into no value, which the text shows as a dash.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/ModelFixtures.h"
#include "model/StageFigures.h"

namespace lumvane::shell {
namespace {

TEST(StageFigures, RoundTripInWholeMillisecondsHalvesAwayFromZero) {
    struct Case {
        double roundTrip;
        std::optional<std::int64_t> milliseconds;
    };
    // 0.0625 s is exactly 62.5 ms, so 63 shows the half going up where rounding to even would give
    // 62. NaN, infinity and huge values must be caught before the conversion, since casting them
    // to a 64-bit integer is undefined.
    const Case cases[] = {
        {0.0424, 42},
        {0.0625, 63},
        {0.0004, 0},
        {0.0005, 1},
        {1.5, 1500},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {1e300, std::nullopt},
        {9.3e15, std::nullopt},  // beyond 2^63 milliseconds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roundTrip);
        EXPECT_EQ(roundTripMilliseconds(c.roundTrip), c.milliseconds);
    }
}

TEST(StageFigures, DelayTextShowsTheDashWithoutMilliseconds) {
    InEnglish english;
    EXPECT_EQ(delayText(0.0424), "42 ms");
    EXPECT_EQ(delayText(std::nullopt), "\u2014");
    EXPECT_EQ(delayText(std::numeric_limits<double>::infinity()), "\u2014");
}

TEST(StageFigures, EqualityIncludesTheHostChoice) {
    StageFigures none;
    StageFigures noAddress;
    noAddress.hostChoice = HostChoice{};
    StageFigures otherNoAddress = noAddress;
    StageFigures withAddress;
    withAddress.hostChoice = HostChoice{"192.168.1.4"};
    // No choice at all and a choice without an address are different states, so equality must keep
    // them apart.
    EXPECT_NE(none, noAddress);
    EXPECT_EQ(noAddress, otherNoAddress);
    EXPECT_NE(noAddress, withAddress);
}

TEST(HostChoice, LocalIPEntryNeedsAnAddress) {
    EXPECT_FALSE(HostChoice{}.canUseLocalIP());
    EXPECT_FALSE(HostChoice{""}.canUseLocalIP());
    EXPECT_TRUE(HostChoice{"10.0.0.2"}.canUseLocalIP());
}

}  // namespace
}  // namespace lumvane::shell
