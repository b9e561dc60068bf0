import QtQuick
import QtQuick.Controls

// A list of switches.
Rectangle {
    id: root

    readonly property real unit: Math.min(root.width, root.height) / 24

    color: "#f2f2f7"

    Text {
        id: title
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: root.unit
        text: "Settings"
        font.pixelSize: root.unit * 1.6
        font.bold: true
    }

    ListView {
        id: list
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: title.bottom
        anchors.bottom: parent.bottom
        anchors.topMargin: root.unit
        clip: true
        model: ["Airplane Mode", "Wi-Fi", "Bluetooth", "Notifications", "Focus", "Dark Mode", "Location Services",
                "Background Refresh", "Siri", "Auto-Lock", "Bold Text", "Reduce Motion"]
        delegate: SwitchDelegate {
            required property string modelData
            width: list.width
            text: modelData
            font.pixelSize: root.unit * 0.8
            Accessible.name: modelData
        }
    }
}
