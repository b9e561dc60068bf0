/*
 * Turns page coordinates, given as fractions of the view, into the simulator's native screen and
 * builds swipes there. The scroll maps its start and its travel separately, then bounds the end;
 * SwipePlan works out the points in between and the lift.
 */
#include "input/Gestures.h"

#include "input/TouchCommand.h"

namespace lumvane::input {
namespace {

// C++ remainders keep the sign, so -1 % 4 is -1; adding 4 makes it 3.
int quarter(int turns) {
    return ((turns % 4) + 4) % 4;
}

}  // namespace

ScreenPoint mapPoint(ScreenPoint page, int turns) {
    const double x = page.across;
    const double y = page.down;
    switch (quarter(turns)) {
        case 1:
            // The page point (0.2, 0.9) becomes (0.1, 0.2).
            return {1 - y, x};
        case 2:
            return {1 - x, 1 - y};
        case 3:
            return {y, 1 - x};
        default:
            return {x, y};
    }
}

ScreenPoint mapDisplacement(double dx, double dy, int turns) {
    switch (quarter(turns)) {
        case 1:
            // As in mapPoint but without the "1 -", since a displacement has no origin to shift.
            return {-dy, dx};
        case 2:
            return {-dx, -dy};
        case 3:
            return {dy, -dx};
        default:
            return {dx, dy};
    }
}

ScreenPoint SwipePlan::step(int i) const {
    const double fraction = static_cast<double>(i) / steps;
    return {from.across + (to.across - from.across) * fraction, from.down + (to.down - from.down) * fraction};
}

ScreenPoint SwipePlan::liftPoint() const {
    if (holdsAtEnd)
        return to;
    // Lifting one step beyond the end keeps the finger moving: the upright home swipe steps by
    // -0.081 and lifts at 0.269.
    return {withinSwipeBounds(to.across + (to.across - from.across) / steps),
            withinSwipeBounds(to.down + (to.down - from.down) / steps)};
}

SwipePlan scrollPlan(ScreenPoint page, double deltaAcross, double deltaDown, int turns) {
    const ScreenPoint from = mapPoint(page, turns);
    // The finger moves against the deltas: a `deltaDown` of 0.3 from 0.6 drags up to 0.3.
    const ScreenPoint travel = mapDisplacement(-deltaAcross, -deltaDown, turns);
    const ScreenPoint to{withinSwipeBounds(from.across + travel.across),
                         withinSwipeBounds(from.down + travel.down)};
    return SwipePlan{10, ScreenEdge::none, true, from, to};
}

SwipePlan homePlan(int orientation) {
    constexpr double kEdge = 0.998;
    switch (quarter(orientation)) {
        case 1:
            // Each turned case equals mapPoint applied to the upright swipe from (0.5, 0.998) to
            // (0.5, 0.35).
            return SwipePlan{8, ScreenEdge::left, false, {1 - kEdge, 0.5}, {0.65, 0.5}};
        case 2:
            return SwipePlan{8, ScreenEdge::top, false, {0.5, 1 - kEdge}, {0.5, 0.65}};
        case 3:
            return SwipePlan{8, ScreenEdge::right, false, {kEdge, 0.5}, {0.35, 0.5}};
        default:
            return SwipePlan{8, ScreenEdge::bottom, false, {0.5, kEdge}, {0.5, 0.35}};
    }
}

ScreenEdge dragEdge(double down, int turns) {
    if (down < 0.985)
        return ScreenEdge::none;
    // Must agree with mapPoint: with one turn, the page's bottom lands at across 0, the left edge.
    constexpr ScreenEdge kBottomOfView[] = {ScreenEdge::bottom, ScreenEdge::left, ScreenEdge::top,
                                            ScreenEdge::right};
    return kBottomOfView[quarter(turns)];
}

}  // namespace lumvane::input
