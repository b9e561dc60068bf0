import QtQuick
import QtQuick.Controls
import Lumvane

// A button of the small control size on the plain rounded fill that the cards' secondary actions
// share, in light and dark alike.
Button {
    id: root

    background: Rectangle {
        implicitHeight: 28
        radius: 8
        color: root.down ? Theme.colors.Edge : Theme.colors.StrongFill
    }
    padding: 6
    leftPadding: 8
    rightPadding: 8
    font.pixelSize: 12
}
