import QtQuick
import QtQuick.Controls

// A small app to type into: a field, a button that adds the field's text to the list, and a list
// long enough to scroll. A long press in the focused field opens the edit menu.
Rectangle {
    id: root

    readonly property real unit: Math.min(root.width, root.height) / 24
    property int added: 0

    color: "white"

    Column {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: root.unit
        spacing: root.unit * 0.6

        Text {
            text: "Notes"
            font.pixelSize: root.unit * 1.6
            font.bold: true
        }

        TextField {
            id: field
            width: parent.width
            font.pixelSize: root.unit * 0.9
            placeholderText: "Type a note"
            Accessible.name: "Note"
            onPressAndHold: (event) => {
                if (field.activeFocus && device.pasteboardText !== "")
                    menu.openAt(field.x + event.x, header.y + field.y + field.height)
            }
        }

        Button {
            id: add
            text: "Add"
            font.pixelSize: root.unit * 0.9
            Accessible.name: "Add"
            onClicked: {
                notes.insert(0, { line: field.text === "" ? "Empty note" : field.text })
                root.added += 1
                field.text = ""
            }
        }

        Text {
            text: root.added === 0 ? "No notes added" : "Added " + root.added
            font.pixelSize: root.unit * 0.7
            color: "#3a3a3c"
        }
    }

    ListView {
        id: list
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.topMargin: root.unit * 0.6
        clip: true
        model: ListModel {
            id: notes
            Component.onCompleted: {
                for (let i = 1; i <= 40; ++i)
                    notes.append({ line: "Row " + i })
            }
        }
        delegate: ItemDelegate {
            required property string line
            width: list.width
            text: line
            font.pixelSize: root.unit * 0.8
        }
    }

    EditMenu {
        id: menu
        unit: root.unit
        onPasted: {
            field.insert(field.cursorPosition, device.pasteboardText)
            field.forceActiveFocus()
        }
    }
}
