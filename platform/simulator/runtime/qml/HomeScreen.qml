import QtQuick

// The home screen: one icon per app; a tap opens the app.
Item {
    id: root

    required property real unit
    signal opened(string name)

    readonly property var apps: [
        { name: "Notes", color: "#f5b700" },
        { name: "Settings", color: "#8e8e93" }
    ]
    readonly property int columns: root.width > root.unit * 30 ? 6 : 4

    Grid {
        anchors.top: parent.top
        anchors.topMargin: root.unit * 1.5
        anchors.horizontalCenter: parent.horizontalCenter
        columns: root.columns
        spacing: root.unit * 1.2

        Repeater {
            model: root.apps

            Column {
                id: icon

                required property var modelData

                spacing: root.unit * 0.3

                Rectangle {
                    width: root.unit * 3.6
                    height: width
                    radius: width * 0.22
                    color: icon.modelData.color
                    Accessible.role: Accessible.Button
                    Accessible.name: icon.modelData.name

                    Text {
                        anchors.centerIn: parent
                        text: icon.modelData.name.charAt(0)
                        color: "white"
                        font.pixelSize: parent.width * 0.5
                        font.bold: true
                        Accessible.ignored: true
                    }

                    TapHandler {
                        onTapped: root.opened(icon.modelData.name)
                    }
                }

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: icon.modelData.name
                    color: "white"
                    font.pixelSize: root.unit * 0.7
                    // The icon itself carries the name.
                    Accessible.ignored: true
                }
            }
        }
    }
}
