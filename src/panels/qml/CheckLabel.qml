import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane
import "qrc:/lumvane/qml"

// A text, shown as given, with an OK mark or a warning mark.
RowLayout {
    property string text
    property bool isOK: false

    spacing: 6
    Symbol {
        symbol: parent.isOK ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
        sourceSize: Qt.size(14, 14)
        color: parent.isOK ? Theme.colors.SecondaryInk : Theme.colors.Paused
    }
    Label {
        Layout.fillWidth: true
        text: parent.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.colors.Ink
    }
}
