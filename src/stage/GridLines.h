#pragma once

#include <optional>
#include <vector>

namespace lumvane::stage {

// Where the owner's grid lines fall over the mirrored screen. A canvas `canvasWidth` wide shows a
// screen `pointsWidth` points wide; one line every `step` screen points, scaled to the canvas.
struct GridLines {
    double step = 8;
    double pointsWidth = 0;

    // The spacing of the lines on a canvas that wide, the same across and down; none when it is
    // not a positive finite number (an empty canvas or a screen of no width).
    std::optional<double> spacing(double canvasWidth) const;

    // The positions k × `spacing` (k = 1, 2, ...) strictly inside 0...`extent`: nothing on the
    // borders. Each is a multiple of the spacing, never a running sum, so no error builds up. None
    // when there would be more lines than the extent has pixels (a spacing under one).
    static std::vector<double> positions(double spacing, double extent);
};

}  // namespace lumvane::stage
