#pragma once

#include <vector>

#include "simulators/Simulator.h"

namespace lumvane::stage {

// The rounded outline of a device's screen, or of the frame around it, whose corners follow the
// device family: nearly square for an iPad, strongly rounded for a watch.
struct DeviceCorners {
    simulators::SimulatorFamily family = simulators::SimulatorFamily::iPhone;
    bool isFrame = false;  // the frame, grown by `kFrameInset` around the screen

    // The width of the frame around the screen.
    static constexpr double kFrameInset = 9;

    // The corner radius in a `width` × `height` rectangle. The frame's is the screen's plus the
    // inset, so the two outlines run parallel; an empty rectangle leaves only the inset.
    double radius(double width, double height) const;
};

// One rectangle of a staircase.
struct Band {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const Band&) const = default;
};

// Rectangles that together cover a `width` × `height` rectangle with corners of `radius`, and
// little more: the middle whole, and towards the top and bottom, bands at most `step` high, each
// as narrow as it can be while still covering the rounded shape at every height it spans. Drawn
// under a frame whose inner edge is that shape, they round a picture off without a mask.
std::vector<Band> roundedBands(double width, double height, double radius, double step);

}  // namespace lumvane::stage
