import QtQuick
import Lumvane

// The owner's grid over the mirrored screen: one line every `step` screen points, scaled to the
// drawn size, strictly inside the edges, 1 pt wide at 0.45 opacity. It never takes a click.
Canvas {
    id: root

    required property int step
    required property color color
    // The screen's width in points.
    required property real pointsWidth
    // The screen's corners, which no line crosses.
    property real cornerRadius: 0

    readonly property real spacing: StageRules.gridSpacing(width, step, pointsWidth)
    readonly property var columns: StageRules.gridLinePositions(spacing, width)
    readonly property var rows: StageRules.gridLinePositions(spacing, height)

    opacity: 0.45
    enabled: false
    Accessible.ignored: true
    renderStrategy: Canvas.Immediate

    onColumnsChanged: requestPaint()
    onRowsChanged: requestPaint()
    onColorChanged: requestPaint()
    onCornerRadiusChanged: requestPaint()

    onPaint: {
        const context = getContext("2d")
        context.reset()
        context.fillStyle = color
        if (cornerRadius > 0) {
            context.beginPath()
            context.roundedRect(0, 0, width, height, cornerRadius, cornerRadius)
            context.clip()
        }
        // Each line covers the pixel column (or row) its position falls in.
        for (const x of columns)
            context.fillRect(Math.floor(x), 0, 1, height)
        for (const y of rows)
            context.fillRect(0, Math.floor(y), width, 1)
    }
}
