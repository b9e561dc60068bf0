#pragma once

namespace lumvane::stage {

// How a picture of the simulator's screen is laid out in a W × H box to show it turned by a whole
// number of quarter turns, each 90 degrees anticlockwise on screen: the picture is drawn in a
// frame (W × H, or H × W for an odd number of turns) centred in the box, then rotated about its
// centre.
struct TurnedImage {
    double frameWidth = 0;
    double frameHeight = 0;
    double rotation = 0;  // degrees, clockwise positive as on screen: turns × −90

    // Any number of turns, negative ones included.
    static TurnedImage layout(double width, double height, int quarterTurns);

    bool operator==(const TurnedImage&) const = default;
};

}  // namespace lumvane::stage
