import QtQuick

// A device's second screen: its name and the time.
Rectangle {
    id: root

    readonly property real unit: Math.min(root.width, root.height) / 12

    color: "#101820"

    Column {
        anchors.centerIn: parent
        spacing: root.unit * 0.4

        Text {
            id: clock
            anchors.horizontalCenter: parent.horizontalCenter
            text: Qt.formatTime(new Date(), "hh:mm")
            color: "white"
            font.pixelSize: root.unit * 2
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: device.deviceName + " · External Display"
            color: "#8fa3b8"
            font.pixelSize: root.unit * 0.5
        }
    }

    Timer {
        interval: 1000
        repeat: true
        running: true
        onTriggered: clock.text = Qt.formatTime(new Date(), "hh:mm")
    }
}
