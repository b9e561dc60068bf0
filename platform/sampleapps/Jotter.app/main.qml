import QtQuick
import QtQuick.Controls

// Jotter: a field to type a note into, a button that puts it on top of a long list, and a clear
// button. Something real to type into, paste into and scroll.
Rectangle {
    id: root

    readonly property real unit: Math.min(root.width, root.height) / 24
    readonly property int noteCount: notes.count
    // Set by the device when it starts the app.
    property string timeZone: ""
    property var languages: []
    property string locale: ""

    width: 390
    height: 844
    color: "white"

    Component.onCompleted: console.log("Jotter started in time zone " + (root.timeZone === "" ? "device" : root.timeZone))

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
                    console.log("Jotter added a note of " + field.text.length + " characters")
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

        Text {
            text: "Time zone: " + (root.timeZone === "" ? "device" : root.timeZone)
            font.pixelSize: root.unit * 0.7
            color: "#3a3a3c"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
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
