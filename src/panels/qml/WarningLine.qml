import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane
import "qrc:/lumvane/qml"

// A problem or warning line of the accesses card: the text as given, wrapped as needed.
RowLayout {
    property string text
    property string symbolName: "exclamationmark.triangle"

    spacing: 6
    Symbol {
        Layout.alignment: Qt.AlignTop
        symbol: parent.symbolName
        sourceSize: Qt.size(13, 13)
        color: Theme.colors.Paused
    }
    Label {
        Layout.fillWidth: true
        text: parent.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: Theme.colors.Ink
    }
}
