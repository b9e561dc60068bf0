import QtQuick
import QtQuick.Controls
import Lumvane

// The one main button of a page: white on the accent colour, faded while disabled.
Button {
    id: root

    palette.buttonText: "white"
    background: Rectangle {
        // As tall as the plain buttons beside it.
        implicitWidth: 64
        implicitHeight: 40
        radius: 8
        color: root.down ? Qt.darker(Theme.colors.Accent, 1.15) : Theme.colors.Accent
        opacity: root.enabled ? 1 : 0.45
    }
    contentItem: Label {
        textFormat: Text.PlainText
        text: root.text
        font: root.font
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
