/*
 * Works out which modules of a QR code are drawn and builds the shapes for them. Coordinates are
 * in modules until a path is built, where one module is the square's side divided by the module
 * count plus two. The modules path, the finders path and the icon share that scale and the
 * one-module margin, so they line up only when given the same square.
 */
#include "panels/QRLayout.h"

#include <algorithm>
#include <cmath>

namespace lumvane::panels {

namespace {

// `QRLayout::of` holds the same share as a number of its own; the two must change together, or the
// icon no longer fits its cut-out.
constexpr double kIconShare = 0.26;     // the icon's side, in modules per module of the side
constexpr double kIconCorner = 0.225;   // the icon's corner radius, as a share of its side
constexpr double kModuleInset = 0.04;   // a module's inset, in modules
constexpr double kModuleCorner = 0.32;  // a module's corner radius, in modules
constexpr int kFinderModules = 7;

// The distance along one axis from `centre` to the span [start, start + 1]; 0 inside it.
double distanceToSpan(double centre, int start) {
    if (centre < start)
        return start - centre;
    if (centre > start + 1)
        return centre - (start + 1);
    return 0;
}

}  // namespace

QSizeF QRLayout::fittingSize(QSizeF proposal) {
    // Written as a test for more than zero so that negative sizes and NaN both become 0.
    const double width = proposal.width() > 0 ? proposal.width() : 0;
    const double height = proposal.height() > 0 ? proposal.height() : 0;
    const double side = std::min(width, height);
    return {side, side};
}

QRCutOut QRCutOut::of(int side) {
    // For 25 modules the icon is 6.5 across, so the half side is 6.5 / 2 + 0.5 = 3.75 and the
    // radius 6.5 × 0.225 + 0.5 = 1.9625. Adding the same half module to both keeps the gap even
    // around the corners.
    const double icon = side * kIconShare;
    return {icon / 2 + 0.5, icon * kIconCorner + 0.5};
}

// Measures from the centre to the module's nearest point. With 25 modules, row 12, column 8 has
// distances 3.5 across and 0 down and is covered. Row 8, column 8 has 3.5 both ways, which passes
// the square test, but lies 1.7125 past the straight part on each axis: 5.87 is more than the
// squared radius 3.85, so it is drawn.
bool QRCutOut::covers(int side, int row, int column) const {
    const double centre = side / 2.0;
    const double dx = distanceToSpan(centre, column);
    const double dy = distanceToSpan(centre, row);
    if (dx >= halfSide || dy >= halfSide)
        return false;
    const double straight = halfSide - radius;
    const double ox = std::max(dx - straight, 0.0);
    const double oy = std::max(dy - straight, 0.0);
    return ox * ox + oy * oy < radius * radius;
}

bool isInFinder(int side, int row, int column) {
    const bool top = row < kFinderModules;
    const bool left = column < kFinderModules;
    const bool right = column >= side - kFinderModules;
    // The bottom right corner is missing from the result on purpose: a QR code has no finder
    // there, and its modules are data.
    const bool bottom = row >= side - kFinderModules;
    return (top && left) || (top && right) || (bottom && left);
}

QPainterPath qrModulesPath(const QRMatrix& matrix, const QRectF& rect) {
    QPainterPath path;
    if (matrix.side <= 0)
        return path;
    const double m = std::min(rect.width(), rect.height()) / (matrix.side + 2);
    const auto cutOut = QRCutOut::of(matrix.side);
    for (int row = 0; row < matrix.side; ++row) {
        for (int column = 0; column < matrix.side; ++column) {
            // Finder modules are left to `qrFindersPath`, which draws them as whole shapes. Dark
            // modules under the icon are lost to the drawing, and the code's error correction has
            // to make up for them.
            if (!matrix.isDark(row, column) || isInFinder(matrix.side, row, column) ||
                cutOut.covers(matrix.side, row, column))
                continue;
            const QRectF square(rect.left() + m * (column + 1), rect.top() + m * (row + 1), m, m);
            // Each side gives up 0.04 of a module, so neighbouring dark modules stand 0.08 apart.
            const double inset = kModuleInset * m;
            path.addRoundedRect(square.adjusted(inset, inset, -inset, -inset), kModuleCorner * m,
                                kModuleCorner * m);
        }
    }
    return path;
}

QPainterPath qrFindersPath(int side, const QRectF& rect) {
    QPainterPath path;
    if (side < kFinderModules)
        return path;
    // The three nested squares are 7, 5 and 3 modules wide. Under the odd-even rule the outer ring
    // is filled, the next ring stays open and the core is filled, all in one path.
    path.setFillRule(Qt::OddEvenFill);
    const double m = std::min(rect.width(), rect.height()) / (side + 2);
    const int origins[3][2] = {{0, 0}, {0, side - kFinderModules}, {side - kFinderModules, 0}};
    for (const auto& [row, column] : origins) {
        const QRectF square(rect.left() + m * (column + 1), rect.top() + m * (row + 1), kFinderModules * m,
                            kFinderModules * m);
        path.addRoundedRect(square, 2.2 * m, 2.2 * m);
        path.addRoundedRect(square.adjusted(m, m, -m, -m), 1.4 * m, 1.4 * m);
        path.addRoundedRect(square.adjusted(2 * m, 2 * m, -2 * m, -2 * m), 0.9 * m, 0.9 * m);
    }
    return path;
}

QPainterPath iconCornerPath(const QRectF& rect) {
    QPainterPath path;
    const double radius = kIconCorner * std::min(rect.width(), rect.height());
    path.addRoundedRect(rect, radius, radius);
    return path;
}

}  // namespace lumvane::panels
