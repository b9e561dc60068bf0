import QtQuick
import QtQuick.Layouts
import Lumvane

// What happens on the stage simulator, in one symbol, one title and one detail line.
RowLayout {
    id: root

    // symbolName, title and detail (empty for none).
    required property var headline

    spacing: 12
    Accessible.role: Accessible.Heading
    Accessible.name: headline.detail ? headline.title + ", " + headline.detail : headline.title

    Rectangle {
        implicitWidth: 38
        implicitHeight: 38
        radius: 19
        color: Theme.colors.StrongFill
        Accessible.ignored: true

        Symbol {
            anchors.centerIn: parent
            symbol: root.headline.symbolName
            width: 20
            height: 20
            sourceSize: Qt.size(20, 20)
        }
    }
    ColumnLayout {
        spacing: 1
        Layout.fillWidth: true

        Text {
            objectName: "headlineTitle"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: root.headline.title
            color: Theme.colors.Ink
            font.pixelSize: 19
            font.bold: true
            elide: Text.ElideRight
        }
        Text {
            objectName: "headlineDetail"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: text !== ""
            text: root.headline.detail || ""
            color: Theme.colors.SecondaryInk
            font.pixelSize: 13
            elide: Text.ElideRight
        }
    }
}
