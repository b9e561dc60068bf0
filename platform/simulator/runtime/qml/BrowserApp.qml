import QtQuick

// The device's browser: it shows the address it was asked to open.
Rectangle {
    id: root

    readonly property real unit: Math.min(root.width, root.height) / 24

    color: environment.dark ? "#1c1c1e" : "white"

    Rectangle {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: root.unit * 0.6
        height: root.unit * 2
        radius: root.unit * 0.5
        color: environment.dark ? "#2c2c2e" : "#e5e5ea"

        Text {
            anchors.fill: parent
            anchors.leftMargin: root.unit * 0.6
            anchors.rightMargin: root.unit * 0.6
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideMiddle
            text: apps.browserAddress
            color: environment.dark ? "white" : "black"
            font.pixelSize: root.unit * 0.75 * environment.textScale
            Accessible.role: Accessible.StaticText
            Accessible.name: apps.browserAddress
        }
    }

    Text {
        anchors.centerIn: parent
        width: parent.width - root.unit * 2
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: "This page is not loaded: the device shows its address only."
        color: "#8e8e93"
        font.pixelSize: root.unit * 0.8 * environment.textScale
    }
}
