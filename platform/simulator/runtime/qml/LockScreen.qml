import QtQuick

// Shown while the device is locked; it takes every touch. A swipe up from the bottom, or the home
// button, unlocks (the device handles both).
Rectangle {
    id: root

    required property real unit

    color: "#0b0b12"

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: parent.height * 0.15
        text: Qt.formatTime(new Date(), "hh:mm")
        color: "white"
        font.pixelSize: root.unit * 3.5
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: root.unit * 2
        text: "Swipe up to open"
        color: "#c7c7cc"
        font.pixelSize: root.unit * 0.7
    }

    MultiPointTouchArea {
        anchors.fill: parent
    }
}
