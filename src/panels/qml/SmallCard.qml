import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane
import "qrc:/lumvane/qml"

// A compact inspector card: a whole-tile button with a header and a one-line summary, which opens
// the card's full content in a popover on its leading side. Whether it is open lives with the
// card's user (`target[flag]`), who may open or close it from elsewhere.
AbstractButton {
    id: root

    required property string title
    required property string symbolName
    required property QtObject target
    required property string flag
    // The summary line, and how it is read: as written, unless the card marks up a line of its own.
    property string line: ""
    property int lineFormat: Text.PlainText
    // The popover's content.
    default property alias content: popover.contentData

    hoverEnabled: true
    implicitHeight: column.implicitHeight + 24
    Accessible.name: title
    onClicked: target[flag] = !target[flag]

    background: GlassCard {
        radius: Theme.smallCardRadius
        interactive: true
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 4

        CardLabel {
            Layout.fillWidth: true
            title: root.title
            symbolName: root.symbolName

            Symbol {
                symbol: "chevron.right"
                width: 12
                height: 12
                sourceSize: Qt.size(12, 12)
                color: Theme.colors.SecondaryInk
                Accessible.ignored: true
            }
        }
        Text {
            objectName: "summary"
            textFormat: root.lineFormat
            Layout.fillWidth: true
            text: root.line
            color: Theme.colors.Ink
            font.pixelSize: 13
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    CompatiblePopover {
        id: popover
        objectName: "cardPopover"
        // Kept inside the window, also for a card low in the rail.
        margins: 8
        target: root.target
        flag: root.flag
        edge: Qt.LeftEdge
    }
}
