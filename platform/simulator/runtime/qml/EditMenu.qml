import QtQuick

// The edit menu of a text field: one "Paste" item, closed by a tap on it or anywhere else.
Item {
    id: root

    required property real unit
    signal pasted()

    function openAt(x, y) {
        bubble.x = Math.max(0, Math.min(x - bubble.width / 2, root.width - bubble.width))
        bubble.y = y
        root.visible = true
    }

    anchors.fill: parent
    visible: false
    z: 10

    TapHandler {
        onTapped: root.visible = false
    }

    Rectangle {
        id: bubble
        width: root.unit * 4
        height: root.unit * 1.8
        radius: root.unit * 0.4
        color: "#2c2c2e"

        Text {
            id: paste
            anchors.centerIn: parent
            text: "Paste"
            color: "white"
            font.pixelSize: root.unit * 0.8
            Accessible.role: Accessible.StaticText
            Accessible.name: paste.text
        }

        TapHandler {
            onTapped: {
                root.visible = false
                root.pasted()
            }
        }
    }
}
