import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// A labelled row: the label on the leading side, its content on the trailing side.
RowLayout {
    id: row

    property string label: ""
    default property alias content: holder.data

    Layout.fillWidth: true
    spacing: 12

    Label {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        text: row.label
        wrapMode: Text.WordWrap
        color: Theme.colors.Ink
    }
    RowLayout {
        id: holder
        spacing: 10
    }
}
