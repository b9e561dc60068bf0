/*
 * Checks the arithmetic that turns scrolls, home swipes and drags into finger paths, without a
 * device. Points are fractions of the screen, and quarter turns lead from the interface the user
 * sees to the native screen. The plans tested here name a start, an end, a number of steps and a
 * lift point, which depends on whether the finger rests before it leaves.
 */
#include <gtest/gtest.h>

#include "input/Gestures.h"

namespace lumvane::input {
namespace {

void expectNear(ScreenPoint actual, ScreenPoint expected, const std::string& what) {
    EXPECT_NEAR(actual.across, expected.across, 1e-9) << what;
    EXPECT_NEAR(actual.down, expected.down, 1e-9) << what;
}

TEST(GesturesTest, QuarterTurnsMapPointsAndDisplacements) {
    struct Case {
        int turns;
        ScreenPoint point;
        ScreenPoint displacement;
    };
    // One turn sends (a, d) to (1 - d, a), so (0.25, 0.1) becomes (0.9, 0.25). A displacement has
    // no origin to shift, so it becomes (-d, a). Turns of 5 and -1 act as 1 and 3.
    const Case cases[] = {
        {0, {0.25, 0.1}, {0.2, 0.3}},  {1, {0.9, 0.25}, {-0.3, 0.2}}, {2, {0.75, 0.9}, {-0.2, -0.3}},
        {3, {0.1, 0.75}, {0.3, -0.2}}, {5, {0.9, 0.25}, {-0.3, 0.2}}, {-1, {0.1, 0.75}, {0.3, -0.2}},
    };
    for (const auto& each : cases) {
        expectNear(mapPoint({0.25, 0.1}, each.turns), each.point, "point " + std::to_string(each.turns));
        expectNear(mapDisplacement(0.2, 0.3, each.turns), each.displacement,
                   "move " + std::to_string(each.turns));
    }
}

TEST(GesturesTest, ScrollSwipesByMinusTheDeltasWithinBounds) {
    // The finger travels against the delta: 0.5 - 0.3 = 0.2. Because it holds at the end, it lifts
    // exactly there.
    const SwipePlan up = scrollPlan({0.5, 0.5}, 0, 0.3, 0);
    EXPECT_EQ(up.steps, 10);
    EXPECT_TRUE(up.holdsAtEnd);
    EXPECT_EQ(up.edge, ScreenEdge::none);
    expectNear(up.from, {0.5, 0.5}, "from");
    expectNear(up.to, {0.5, 0.2}, "to");
    expectNear(up.step(5), {0.5, 0.35}, "half way");
    expectNear(up.liftPoint(), {0.5, 0.2}, "lift");

    expectNear(scrollPlan({0.5, 0.5}, 0, 0.8, 0).to, {0.5, 0.01}, "stops at the top");
    expectNear(scrollPlan({0.5, 0.5}, 0, -0.8, 0).to, {0.5, 0.99}, "stops at the bottom");
    // Turned once: the page's upward travel is a travel to the right of the native screen.
    expectNear(scrollPlan({0.5, 0.5}, 0, 0.3, 1).to, {0.8, 0.5}, "turned");
}

TEST(GesturesTest, HomeSwipesFromTheBottomOfTheInterface) {
    struct Case {
        int orientation;
        ScreenEdge edge;
        ScreenPoint from, to, lift;
    };
    // The path covers 0.998 - 0.35 = 0.648 in 8 steps of 0.081. Without a hold, the lift lies one
    // step further, at 0.35 - 0.081 = 0.269, so the finger is still moving when it leaves.
    const Case cases[] = {
        {0, ScreenEdge::bottom, {0.5, 0.998}, {0.5, 0.35}, {0.5, 0.269}},
        {1, ScreenEdge::left, {0.002, 0.5}, {0.65, 0.5}, {0.731, 0.5}},
        {2, ScreenEdge::top, {0.5, 0.002}, {0.5, 0.65}, {0.5, 0.731}},
        {3, ScreenEdge::right, {0.998, 0.5}, {0.35, 0.5}, {0.269, 0.5}},
    };
    for (const auto& each : cases) {
        const SwipePlan plan = homePlan(each.orientation);
        const std::string what = "orientation " + std::to_string(each.orientation);
        EXPECT_EQ(plan.steps, 8) << what;
        EXPECT_FALSE(plan.holdsAtEnd) << what;
        EXPECT_EQ(plan.edge, each.edge) << what;
        expectNear(plan.from, each.from, what);
        expectNear(plan.to, each.to, what);
        expectNear(plan.liftPoint(), each.lift, what);
    }
}

TEST(GesturesTest, DragsFromTheLowestStripAreEdgeGestures) {
    // The position is measured down the interface, but the edge named is that of the native
    // screen, so the same strip is the left edge after one turn. 0.985 still belongs to the strip,
    // 0.98 does not.
    EXPECT_EQ(dragEdge(0.99, 0), ScreenEdge::bottom);
    EXPECT_EQ(dragEdge(0.985, 1), ScreenEdge::left);
    EXPECT_EQ(dragEdge(1.0, 2), ScreenEdge::top);
    EXPECT_EQ(dragEdge(0.99, 3), ScreenEdge::right);
    EXPECT_EQ(dragEdge(0.98, 0), ScreenEdge::none);
}

}  // namespace
}  // namespace lumvane::input
