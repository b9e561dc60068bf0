#include "stage/GridLines.h"

#include <cmath>

namespace lumvane::stage {

std::optional<double> GridLines::spacing(double canvasWidth) const {
    const double spacing = canvasWidth * step / pointsWidth;
    if (!std::isfinite(spacing) || spacing <= 0)
        return std::nullopt;
    return spacing;
}

std::vector<double> GridLines::positions(double spacing, double extent) {
    std::vector<double> positions;
    if (!std::isfinite(spacing) || spacing <= 0 || !std::isfinite(extent))
        return positions;
    // More lines than the canvas has pixels would only paint it over.
    if (extent / spacing > extent)
        return positions;
    for (double k = 1; k * spacing < extent; ++k)
        positions.push_back(k * spacing);
    return positions;
}

}  // namespace lumvane::stage
