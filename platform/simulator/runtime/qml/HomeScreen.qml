import QtQuick

// The home screen: the device's own apps in the first rows, the installed ones in rows of their own
// below, so that installing an app moves no other icon; a tap opens the app.
Item {
    id: root

    required property real unit
    signal opened(string name)
    signal launched(string identifier)

    readonly property var builtIn: [
        { name: "Notes", color: "#f5b700", identifier: "" },
        { name: "Settings", color: "#8e8e93", identifier: "" }
    ]
    // A device without an app host (a bare scene) has no installed apps.
    readonly property var installed: (apps ? apps.homeApps : []).map(app => ({ name: app.name, color: "#2f7fd8",
                                                                              identifier: app.identifier }))
    readonly property int columns: root.width > root.unit * 30 ? 6 : 4

    component AppIcon: Column {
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
                onTapped: icon.modelData.identifier === "" ? root.opened(icon.modelData.name)
                                                           : root.launched(icon.modelData.identifier)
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

    Grid {
        id: system
        anchors.top: parent.top
        anchors.topMargin: root.unit * 1.5
        anchors.horizontalCenter: parent.horizontalCenter
        columns: root.columns
        spacing: root.unit * 1.2

        Repeater {
            model: root.builtIn
            delegate: AppIcon {}
        }
    }

    Grid {
        anchors.top: system.bottom
        anchors.topMargin: root.unit * 1.2
        anchors.horizontalCenter: parent.horizontalCenter
        columns: root.columns
        spacing: root.unit * 1.2

        Repeater {
            model: root.installed
            delegate: AppIcon {}
        }
    }
}
