import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane
import Lumvane.Panels
import "qrc:/lumvane/qml"

// A link in a rounded field on one line, cut in the middle when it is too long; clicking it
// selects the whole link for copying. With `isCopyable` the field carries its own copy button.
Rectangle {
    id: root

    property string text
    property bool isCopyable: false
    property bool isCopied: false

    Layout.fillWidth: true
    implicitHeight: row.implicitHeight + 18
    implicitWidth: 200
    radius: 12
    // A step stronger than the card it sits on, which is the fill colour here.
    color: Theme.colors.StrongFill

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: root.isCopyable ? 8 : 12
        spacing: 6

        Item {
            Layout.fillWidth: true
            implicitHeight: shown.implicitHeight
            Label {
                id: shown
                textFormat: Text.PlainText
                anchors.fill: parent
                visible: !editor.activeFocus
                text: root.text
                font.family: "monospace"
                font.pixelSize: 11
                elide: Text.ElideMiddle
                color: Theme.colors.Ink
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.IBeamCursor
                    onClicked: {
                        editor.forceActiveFocus()
                        editor.selectAll()
                    }
                }
            }
            TextInput {
                id: editor
                anchors.fill: parent
                visible: activeFocus
                readOnly: true
                selectByMouse: true
                clip: true
                text: root.text
                font: shown.font
                color: Theme.colors.Ink
                selectionColor: Theme.colors.Accent
            }
        }

        ToolButton {
            id: copyButton
            visible: root.isCopyable
            flat: true
            background: Item {}
            Accessible.name: Texts.text(root.isCopied ? "access_appearance_label_copied" : "common_title_copy_link")
            ToolTip.visible: hovered
            ToolTip.text: Texts.text("common_title_copy_link")
            contentItem: Symbol {
                symbol: root.isCopied ? "checkmark" : "doc.on.clipboard"
                sourceSize: Qt.size(16, 16)
            }
            onClicked: {
                LinkClipboard.copy(root.text)
                root.isCopied = true
                copiedTimer.createObject(root).start()
            }
        }
    }

    Component {
        id: copiedTimer
        Timer {
            interval: 1400
            onTriggered: {
                root.isCopied = false
                destroy()
            }
        }
    }
}
