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

    Layout.fillWidth: fillsItsColumn
    highlighted: true
    onClicked: copy()
    contentItem: RowLayout {
        spacing: 6
        Item { Layout.fillWidth: root.fillsItsColumn }
        Symbol {
            symbol: root.isCopied ? "checkmark" : root.symbol
            sourceSize: Qt.size(16, 16)
            color: root.highlighted ? "white" : Theme.colors.Ink
        }
        Label {
            text: Texts.text(root.isCopied ? "access_appearance_label_copied" : root.title)
            color: root.highlighted ? "white" : Theme.colors.Ink
        }
        Item { Layout.fillWidth: root.fillsItsColumn }
    }
}
