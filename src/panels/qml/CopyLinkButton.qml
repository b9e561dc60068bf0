import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane
import Lumvane.Panels
import "qrc:/lumvane/qml"

// Puts `copyText` alone on the clipboard and says so for 1.4 s. Every copy runs its own timer,
// so copying again while it says so never makes it last longer.
Button {
    id: root

    property string copyText
    property string title
    property string symbol
    property bool fillsItsColumn: false
    property bool isCopied: false
    readonly property int copiedMs: 1400

    function copy() {
        LinkClipboard.copy(copyText)
        isCopied = true
        const timer = copiedTimer.createObject(root)
        timer.start()
    }

    Component {
        id: copiedTimer
        Timer {
            interval: root.copiedMs
            onTriggered: {
                root.isCopied = false
                destroy()
            }
        }
    }

    // The small control size.
    padding: 6
    leftPadding: 8
    rightPadding: 8
    font.pixelSize: 12
    Layout.fillWidth: fillsItsColumn
    background: Rectangle {
        implicitHeight: 28
        radius: 8
        color: root.down ? Qt.darker(Theme.colors.Accent, 1.15) : Theme.colors.Accent
    }
    onClicked: copy()
    contentItem: RowLayout {
        spacing: 4
        Item { Layout.fillWidth: root.fillsItsColumn }
        Symbol {
            symbol: root.isCopied ? "checkmark" : root.symbol
            sourceSize: Qt.size(14, 14)
            color: "white"
        }
        Label {
            textFormat: Text.PlainText
            font: root.font
            text: Texts.text(root.isCopied ? "access_appearance_label_copied" : root.title)
            color: "white"
        }
        Item { Layout.fillWidth: root.fillsItsColumn }
    }
}
