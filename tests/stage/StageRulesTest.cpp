#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "stage/DeviceCorners.h"
#include "stage/GridLines.h"
#include "stage/TurnedImage.h"

namespace lumvane::stage {
namespace {

using simulators::SimulatorFamily;

TEST(GridLines, FallAtMultiplesOfTheScaledStepStrictlyInside) {
    // A 440 pt canvas showing a 440-point screen with step 8: 8, 16, ..., 432.
    const auto spacing = GridLines{8, 440}.spacing(440);
    ASSERT_TRUE(spacing);
    const auto positions = GridLines::positions(*spacing, 440);
    ASSERT_EQ(positions.size(), 54u);
    EXPECT_EQ(positions.front(), 8);
    EXPECT_EQ(positions.back(), 432);
    for (std::size_t k = 0; k < positions.size(); ++k)
        EXPECT_EQ(positions[k], (k + 1) * 8.0);

    // Half the size: the same lines 4 pt apart.
    EXPECT_EQ((GridLines{8, 440}.spacing(220)), 4);
    // Step 200 on a screen narrower than 200 points: no line across.
    EXPECT_TRUE(GridLines::positions(*GridLines{200, 180}.spacing(180), 180).empty());
    // A spacing that divides the extent leaves the far border bare.
    EXPECT_EQ(GridLines::positions(100, 300), (std::vector<double>{100, 200}));
}

TEST(GridLines, DrawNothingWithoutAUsableSpacing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        GridLines grid;
        double canvasWidth;
    };
    const Case cases[] = {
        {"emptyCanvas", {8, 440}, 0},
        {"screenOfNoWidth", {8, 0}, 440},
        {"negativeWidth", {8, 440}, -10},
        {"notANumber", {8, nan}, 440},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.grid.spacing(c.canvasWidth));
    }
    EXPECT_TRUE(GridLines::positions(0, 440).empty());
    EXPECT_TRUE(GridLines::positions(nan, 440).empty());
    EXPECT_TRUE(GridLines::positions(8, std::numeric_limits<double>::infinity()).empty());
    // A spacing under a pixel, down to the tiniest, draws nothing rather than counting without end.
    EXPECT_TRUE(GridLines::positions(0.5, 440).empty());
    EXPECT_TRUE(GridLines::positions(std::numeric_limits<double>::denorm_min(), 440).empty());
    EXPECT_EQ(GridLines::positions(1, 3), (std::vector<double>{1, 2}));
}

TEST(DeviceCorners, RadiusFollowsTheFamilyAndTheFrame) {
    struct Case {
        const char* name;
        DeviceCorners corners;
        double width;
        double height;
        double radius;
    };
    const Case cases[] = {
        {"iPhoneScreen", {SimulatorFamily::iPhone, false}, 200, 400, 30},
        {"iPadScreen", {SimulatorFamily::iPad, false}, 400, 300, 9},
        {"watchScreen", {SimulatorFamily::appleWatch, false}, 100, 120, 24},
        // The frame's outline runs 9 pt outside the screen's, with 9 pt more radius.
        {"iPhoneFrame", {SimulatorFamily::iPhone, true}, 218, 418, 39},
        {"tinyFrame", {SimulatorFamily::iPhone, true}, 12, 30, 9},
        {"emptyFrame", {SimulatorFamily::iPad, true}, 0, 0, 9},
        {"emptyScreen", {SimulatorFamily::iPhone, false}, 0, 0, 0},
        {"flatScreen", {SimulatorFamily::appleWatch, false}, 100, 0, 0},
        {"unknownSizeScreen",
         {SimulatorFamily::iPhone, false},
         std::numeric_limits<double>::quiet_NaN(),
         10,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(c.corners.radius(c.width, c.height), c.radius);
    }
}

// Whether (x, y) lies inside the rounded rectangle.
bool isInsideRounded(double x, double y, double width, double height, double radius) {
    const double cx = std::clamp(x, radius, width - radius);
    const double cy = std::clamp(y, radius, height - radius);
    return std::hypot(x - cx, y - cy) <= radius;
}

TEST(DeviceCorners, BandsCoverTheRoundedShapeAndLittleMore) {
    const double width = 220;
    const double height = 440;
    const double radius = 33;
    const auto bands = roundedBands(width, height, radius, 4);
    // 9 bands down each corner (8 of 4 pt, one of 1 pt) and the middle.
    ASSERT_EQ(bands.size(), 19u);
    EXPECT_EQ(bands[9], (Band{0, 33, 220, 374}));
    // Top and bottom mirror each other.
    EXPECT_EQ(bands.front().x, bands.back().x);
    EXPECT_EQ(bands.back().y + bands.back().height, height);
    for (double y = 0.5; y < height; y += 1) {
        for (double x = 0.5; x < width; x += 1) {
            const bool covered = std::any_of(bands.begin(), bands.end(), [&](const Band& band) {
                return x >= band.x && x <= band.x + band.width && y >= band.y && y <= band.y + band.height;
            });
            const bool isInside = isInsideRounded(x, y, width, height, radius);
            // Beyond the shape only within a band's height of it: the frame, 9 pt wide, hides that.
            const bool isNearby = isInsideRounded(x, y + 4, width, height, radius) ||
                                  isInsideRounded(x, y - 4, width, height, radius);
            ASSERT_TRUE(isInside ? covered : !covered || isNearby) << x << ", " << y;
        }
    }
    // No corners, or no room: one band, or none.
    EXPECT_EQ(roundedBands(100, 50, 0, 4), (std::vector<Band>{{0, 0, 100, 50}}));
    EXPECT_TRUE(roundedBands(0, 50, 10, 4).empty());
}

TEST(TurnedImage, OddTurnsSwapTheFrameAndEachTurnsAQuarterAnticlockwise) {
    struct Case {
        int turns;
        TurnedImage layout;
    };
    const Case cases[] = {
        {0, {300, 600, 0}},    {1, {600, 300, -90}}, {2, {300, 600, -180}}, {3, {600, 300, -270}},
        {4, {300, 600, -360}}, {-1, {600, 300, 90}}, {-2, {300, 600, 180}}, {5, {600, 300, -450}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.turns);
        EXPECT_EQ(TurnedImage::layout(300, 600, c.turns), c.layout);
    }
}

}  // namespace
}  // namespace lumvane::stage
