#include "stage/DeviceCorners.h"

#include <algorithm>
#include <cmath>

namespace lumvane::stage {
namespace {

double cornerFactor(simulators::SimulatorFamily family) {
    switch (family) {
        case simulators::SimulatorFamily::iPad:
            return 0.03;
        case simulators::SimulatorFamily::appleWatch:
            return 0.24;
        case simulators::SimulatorFamily::iPhone:
            break;
    }
    return 0.15;
}

}  // namespace

double DeviceCorners::radius(double width, double height) const {
    const double inset = isFrame ? kFrameInset : 0;
    const double innerWidth = width - 2 * inset;
    const double innerHeight = height - 2 * inset;
    // Negated tests so that a size that is not a number counts as empty too.
    const double shorter = !(innerWidth > 0) || !(innerHeight > 0) ? 0 : std::min(innerWidth, innerHeight);
    return inset + shorter * cornerFactor(family);
}

std::vector<Band> roundedBands(double width, double height, double radius, double step) {
    if (!(width > 0) || !(height > 0))
        return {};
    const double corner = std::clamp(radius, 0.0, std::min(width, height) / 2);
    if (!(corner > 0) || !(step > 0))
        return {{0, 0, width, height}};
    // How far the shape's edge stands in from the side at `depth` below the top (or above the bottom).
    auto insetAt = [corner](double depth) {
        const double fromCentre = corner - std::min(depth, corner);
        return corner - std::sqrt(corner * corner - fromCentre * fromCentre);
    };
    std::vector<Band> top;
    for (double depth = 0; depth < corner; depth += step) {
        const double bandHeight = std::min(step, corner - depth);
        // The inset at the band's deeper edge is the smallest within it.
        const double inset = insetAt(depth + bandHeight);
        top.push_back({inset, depth, width - 2 * inset, bandHeight});
    }
    std::vector<Band> bands = top;
    if (height > 2 * corner)
        bands.push_back({0, corner, width, height - 2 * corner});
    for (auto band = top.rbegin(); band != top.rend(); ++band)
        bands.push_back({band->x, height - band->y - band->height, band->width, band->height});
    return bands;
}

}  // namespace lumvane::stage
