import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// A warning under a setting: the warning mark and a wrapped text; hidden when empty.
RowLayout {
    id: line

    property string text: ""

    objectName: "settingsWarning"
    Layout.fillWidth: true
    visible: text !== ""
    spacing: 6

    Symbol {
        Layout.alignment: Qt.AlignTop
        symbol: "exclamationmark.triangle.fill"
        color: Theme.colors.Paused
        sourceSize: Qt.size(14, 14)
    }
    Label {
        Layout.fillWidth: true
        text: line.text
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        color: Theme.colors.SecondaryInk
    }
}
