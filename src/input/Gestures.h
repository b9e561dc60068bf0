#pragma once

#include "simulators/SimulatorDriver.h"
#include "simulators/SimulatorHID.h"

namespace lumvane::input {

using simulators::ScreenEdge;
using simulators::ScreenPoint;

// A page point turned by the page's quarter turns `turns` into the simulator's native (portrait,
// unturned) screen.
ScreenPoint mapPoint(ScreenPoint page, int turns);
// A page displacement turned the same way.
ScreenPoint mapDisplacement(double dx, double dy, int turns);

// A straight swipe: a start event at `from`, `steps` position events evenly to `to`, and the end
// event at `to` when it holds at the end, else one step further (within 0.01 … 0.99).
struct SwipePlan {
    int steps = 1;
    ScreenEdge edge = ScreenEdge::none;
    bool holdsAtEnd = false;
    ScreenPoint from;
    ScreenPoint to;

    // The i-th position event (1 … steps).
    ScreenPoint step(int i) const;
    // Where the finger lifts.
    ScreenPoint liftPoint() const;
};

// The 10-step scroll from the page point (across, down) by minus the deltas, holding at its end.
SwipePlan scrollPlan(ScreenPoint page, double deltaAcross, double deltaDown, int turns);
// The 8-step home swipe for an interface turned `orientation` quarter turns.
SwipePlan homePlan(int orientation);
// The edge a drag that starts at the page's `down` comes from: the bottom of the page's view when it
// starts in its lowest 1.5 %, else none.
ScreenEdge dragEdge(double down, int turns);

}  // namespace lumvane::input
