import QtQuick
import Lumvane

// The sky behind the stage: the three sky colours top to bottom, losing their colour while the
// mood is "off" (sharing is off).
Rectangle {
    id: root

    required property string mood
    readonly property bool isOff: mood === "off"
    // 0 in colour, 1 all grey.
    property real greyness: isOff ? 1 : 0

    function tone(color) {
        // The sky only loses its colour; it keeps its lightness.
        const level = 0.2126 * color.r + 0.7152 * color.g + 0.0722 * color.b
        return Qt.rgba(color.r + (level - color.r) * greyness, color.g + (level - color.g) * greyness,
                       color.b + (level - color.b) * greyness, color.a)
    }

    Behavior on greyness {
        enabled: !Theme.reducesMotion
        NumberAnimation { duration: Theme.quickEaseOutMs; easing.type: Easing.OutQuad }
    }

    Accessible.ignored: true
    gradient: Gradient {
        GradientStop { position: 0.0; color: root.tone(Theme.sky[0]) }
        GradientStop { position: 0.55; color: root.tone(Theme.sky[1]) }
        GradientStop { position: 1.0; color: root.tone(Theme.sky[2]) }
    }
}
