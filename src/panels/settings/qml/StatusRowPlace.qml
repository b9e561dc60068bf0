import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// The place of a status row (a title, an OK or warning mark and its detail); the shared status
// row of the link panels goes here.
RowLayout {
    id: row

    property string title: ""
    property bool isOK: false
    property string detail: ""

    objectName: "statusRowPlace"
    Layout.fillWidth: true
    spacing: 8

    Label {
        Layout.fillWidth: true
        text: row.title
        color: Theme.colors.Ink
    }
    Symbol {
        symbol: row.isOK ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
        color: row.isOK ? Theme.colors.SecondaryInk : Theme.colors.Paused
        sourceSize: Qt.size(14, 14)
    }
    Label {
        visible: row.detail !== ""
        text: row.detail
        color: Theme.colors.SecondaryInk
    }
}
