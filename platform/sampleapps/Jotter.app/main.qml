import QtQuick
import QtQuick.Controls

// Jotter: a field to type a note into, a button that puts it on top of a long list, and a clear
// button. Something real to type into, paste into and scroll.
Rectangle {
    id: root

    readonly property real unit: Math.min(root.width, root.height) / 24
    readonly property int noteCount: notes.count

    width: 390
    height: 844
    color: "white"

    Column {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: root.unit
        spacing: root.unit * 0.6

        Text {
            text: "Jotter"
            font.pixelSize: root.unit * 1.6
            font.bold: true
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        TextField {
            id: field
            width: parent.width
            font.pixelSize: root.unit * 0.9
            placeholderText: "Write a note"
            Accessible.name: "Note"
            onAccepted: add.clicked()
        }

        Row {
            spacing: root.unit * 0.6

            Button {
                id: add
                text: "Add"
                font.pixelSize: root.unit * 0.9
                enabled: field.text !== ""
                Accessible.name: "Add"
                onClicked: {
                    notes.insert(0, { line: field.text })
                    field.text = ""
                }
            }

            Button {
                text: "Clear"
                font.pixelSize: root.unit * 0.9
                Accessible.name: "Clear"
                onClicked: field.text = ""
            }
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
                for (let i = 1; i <= 200; ++i)
                    notes.append({ line: "Item " + i })
            }
        }
        delegate: ItemDelegate {
            required property string line
            width: list.width
            text: line
            font.pixelSize: root.unit * 0.8
            Accessible.name: line
        }
    }
}
