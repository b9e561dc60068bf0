import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane
import "qrc:/lumvane/qml"

// A warning line: the text as given, beside a warning triangle.
RowLayout {
    property string text
    property alias font: label.font

    spacing: 6
    Symbol {
        Layout.alignment: Qt.AlignTop
        symbol: "exclamationmark.triangle"
        sourceSize: Qt.size(14, 14)
        color: Theme.colors.Paused
    }
    Label {
        id: label
        Layout.fillWidth: true
        text: parent.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.colors.Ink
    }
}
