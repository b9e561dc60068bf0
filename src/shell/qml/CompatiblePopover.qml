import QtQuick
import QtQuick.Controls
import Lumvane

// A popover shown while a flag of `target` is true, attached to the bounds of its parent item with
// its arrow side on `edge` (below when none is given); never detachable. Closing it, by Escape or
// a click outside, sets the flag back to false.
Popup {
    id: root

    required property QtObject target
    required property string flag
    // Qt.TopEdge, Qt.BottomEdge, Qt.LeftEdge or Qt.RightEdge; -1 for any.
    property int edge: -1
    readonly property bool isPresented: target ? target[flag] === true : false
    readonly property rect anchorRect: popoverBoundsAnchor(parent)
    readonly property int gap: 8

    // The rectangle of the bounds of the item a popover is attached to, in its own coordinates.
    function popoverBoundsAnchor(item) {
        return item ? Qt.rect(0, 0, item.width, item.height) : Qt.rect(0, 0, 0, 0)
    }

    x: {
        switch (edge) {
        case Qt.LeftEdge: return anchorRect.x - width - gap
        case Qt.RightEdge: return anchorRect.x + anchorRect.width + gap
        default: return anchorRect.x + (anchorRect.width - width) / 2
        }
    }
    y: {
        switch (edge) {
        case Qt.TopEdge: return anchorRect.y - height - gap
        case Qt.LeftEdge:
        case Qt.RightEdge: return anchorRect.y + (anchorRect.height - height) / 2
        default: return anchorRect.y + anchorRect.height + gap
        }
    }
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    focus: true
    padding: 12
    background: GlassCard {
        radius: Theme.smallCardRadius
        color: Theme.colors.Fill
    }

    onIsPresentedChanged: isPresented ? open() : close()
    Component.onCompleted: if (isPresented) open()
    onClosed: {
        if (isPresented)
            target[flag] = false
    }
}
