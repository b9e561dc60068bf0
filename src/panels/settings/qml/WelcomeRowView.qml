import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// A symbol with a title and a line of explanation; the symbol stays at the top while the
// explanation wraps. Read as one element: the title, then the explanation.
RowLayout {
    id: row

    property string symbol: ""
    property string title: ""
    property string detail: ""

    Layout.fillWidth: true
    spacing: 16
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ". " + detail

    Item {
        Layout.alignment: Qt.AlignTop
        implicitWidth: 40
        implicitHeight: 28
        Symbol {
            anchors.centerIn: parent
            symbol: row.symbol
            color: Theme.colors.Accent
            sourceSize: Qt.size(26, 26)
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: row.title
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
            color: Theme.colors.Ink
            Accessible.ignored: true
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: row.detail
            wrapMode: Text.WordWrap
            color: Theme.colors.SecondaryInk
            Accessible.ignored: true
        }
    }
}
