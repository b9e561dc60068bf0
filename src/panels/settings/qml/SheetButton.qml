import QtQuick
import QtQuick.Controls
import Lumvane

// A sheet's large button: the prominent one filled with the accent colour, the other plain.
Button {
    id: button

    property bool prominent: false

    implicitHeight: 38
    leftPadding: 22
    rightPadding: 22
    font.pixelSize: 14

    contentItem: Label {
        textFormat: Text.PlainText
        text: button.text
        font: button.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: button.prominent ? "#FFFFFF" : Theme.colors.Ink
        opacity: button.enabled ? 1 : 0.5
    }
    background: Rectangle {
        radius: 10
        color: button.prominent ? Theme.colors.Accent : Theme.colors.StrongFill
        border.color: button.prominent ? "transparent" : Theme.colors.Edge
        border.width: 1
        opacity: button.enabled ? (button.down ? 0.8 : 1) : 0.5
    }
}
