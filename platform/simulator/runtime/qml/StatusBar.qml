import QtQuick

// The top bar: the clock, which moves on with each minute, and the battery.
Item {
    id: root

    required property real unit
    property bool dark: false

    height: root.unit * 2.2

    Rectangle {
        anchors.fill: parent
        color: !root.dark ? "transparent" : environment.dark ? "#1c1c1e" : "white"
    }

    Text {
        id: clock
        anchors.left: parent.left
        anchors.leftMargin: root.unit * 1.5
        anchors.verticalCenter: parent.verticalCenter
        font.pixelSize: root.unit * 0.9
        font.bold: true
        color: root.dark && !environment.dark ? "black" : "white"
        text: Qt.formatTime(new Date(), "hh:mm")
        visible: environment.statusTime === ""
    }

    // The overridden clock, which stands still.
    Text {
        anchors.left: parent.left
        anchors.leftMargin: root.unit * 1.5
        anchors.verticalCenter: parent.verticalCenter
        font.pixelSize: root.unit * 0.9
        font.bold: true
        color: clock.color
        text: environment.statusTime
        visible: environment.statusTime !== ""
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        font.pixelSize: root.unit * 0.7
        color: clock.color
        text: environment.operatorName
    }

    Timer {
        interval: 1000
        repeat: true
        running: true
        // Setting the same text again changes nothing, so the screen is drawn once a minute.
        onTriggered: clock.text = Qt.formatTime(new Date(), "hh:mm")
    }

    Rectangle {
        anchors.right: parent.right
        anchors.rightMargin: root.unit * 1.5
        anchors.verticalCenter: parent.verticalCenter
        width: root.unit * 1.6
        height: root.unit * 0.8
        radius: root.unit * 0.2
        color: "transparent"
        border.color: clock.color
        border.width: Math.max(1, root.unit * 0.08)

        Rectangle {
            anchors.fill: parent
            anchors.margins: root.unit * 0.15
            radius: root.unit * 0.1
            color: "#34c759"
        }
    }
}
