#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include "panels/QRMatrix.h"

namespace lumvane::panels {

// The geometry of a drawn QR code: rounded modules, the three finders as nested rounded squares and
// a rounded cut-out in the centre for the application's icon. Pure.
struct QRLayout {
    int units = 0;           // modules across the whole drawing, a one-module quiet zone included
    double iconModules = 0;  // the centre icon's side, in modules

    static QRLayout of(int side) { return {side + 2, side * 0.26}; }

    // The square the layout takes of a proposal: the smaller side (0 when either is unspecified).
    static QSizeF fittingSize(QSizeF proposal);
    // The centre icon's side for a drawing `length` across.
    double iconLength(double length) const { return units > 0 ? iconModules * length / units : 0; }
};

// The cut-out around the centre icon, in module units: the icon's rounded square grown by half a
// module on every side.
struct QRCutOut {
    double halfSide = 0;  // from the centre (side / 2, side / 2)
    double radius = 0;

    static QRCutOut of(int side);
    // Whether any of module (row, column) reaches into the cut-out.
    bool covers(int side, int row, int column) const;
};

// Whether (row, column) lies in one of the three finders (top left, top right, bottom left).
bool isInFinder(int side, int row, int column);

// The dark modules outside the finders and the cut-out, each a rounded square, drawn in `rect`
// one module in from its corner; empty for a side of 0.
QPainterPath qrModulesPath(const QRMatrix& matrix, const QRectF& rect);
// The three finders, three rounded squares each, to fill with the odd-even rule.
QPainterPath qrFindersPath(int side, const QRectF& rect);
// The icon's rounded square over `rect`.
QPainterPath iconCornerPath(const QRectF& rect);

}  // namespace lumvane::panels
