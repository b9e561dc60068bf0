import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// The prominent "Share" button of the inspector's toolbar.
Button {
    id: root

    leftPadding: 12
    rightPadding: 12
    text: Texts.text("common_section_share")
    icon.source: "qrc:/lumvane/symbols/square.and.arrow.up.svg"
    icon.width: 16
    icon.height: 16
    icon.color: enabled ? "#FFFFFF" : Theme.colors.SecondaryInk
    font.weight: Font.DemiBold
    palette.buttonText: enabled ? "#FFFFFF" : Theme.colors.SecondaryInk
    background: Rectangle {
        implicitHeight: 32
        radius: height / 2
        color: !root.enabled ? Theme.colors.StrongFill : root.down ? Qt.darker(Theme.colors.Accent, 1.15)
                                                                   : Theme.colors.Accent
    }
}
