import QtQuick
import Lumvane

// The card look: a translucent fill in the shape of a rounded rectangle, with a 1 pt outline
// drawn inside the shape, so it never spills outside the card.
Rectangle {
    id: root

    // Interactive cards (the small inspector cards) lighten under the pointer.
    property bool interactive: false
    readonly property bool hovered: hover.hovered

    radius: Theme.cardRadius
    color: {
        const fill = Theme.colors.Fill
        return Qt.rgba(fill.r, fill.g, fill.b, interactive && hovered ? 0.9 : 0.72)
    }
    border.width: Theme.outlineWidth
    border.color: Theme.colors.Edge

    HoverHandler {
        id: hover
        enabled: root.interactive
    }
}
