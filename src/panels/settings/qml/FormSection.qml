import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// A group of settings rows on a rounded card, with its header above it.
ColumnLayout {
    id: section

    property string title: ""
    default property alias rows: body.data

    Layout.fillWidth: true
    spacing: 6

    Label {
        textFormat: Text.PlainText
        Layout.leftMargin: 4
        visible: section.title !== ""
        text: section.title
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: Theme.colors.SecondaryInk
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + 24
        radius: 10
        color: Theme.colors.StrongFill
        border.color: Theme.colors.Edge
        border.width: 1

        ColumnLayout {
            id: body
            anchors.fill: parent
            anchors.margins: 12
            spacing: 10
        }
    }
}
