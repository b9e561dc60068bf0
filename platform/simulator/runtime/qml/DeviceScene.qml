import QtQuick

// The main screen of a device. The interface turns inside the portrait screen with the device's
// orientation; the lock screen covers everything while the device is locked.
Item {
    id: root

    readonly property bool sideways: device.quarterTurns % 2 === 1
    // What the device's accessibility shows: the app in front, the item that holds its interface,
    // and the item whose coordinates are the interface's own (turned with the device).
    readonly property string frontApp: device.locked || face.openApp === "" ? "SpringBoard" : face.openApp
    readonly property Item frontAppItem: device.locked ? lockScreen : (face.openApp === "" ? homeScreen : appLoader.item)
    readonly property Item interfaceItem: face
    readonly property real unit: Math.min(root.width, root.height) / 24

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    Item {
        id: face

        property string openApp: ""

        width: root.sideways ? root.height : root.width
        height: root.sideways ? root.width : root.height
        anchors.centerIn: parent
        rotation: device.quarterTurns * 90

        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0; color: "#1d3d6b" }
                GradientStop { position: 1; color: "#6a3d7a" }
            }
        }

        HomeScreen {
            id: homeScreen
            anchors.fill: parent
            anchors.topMargin: statusBar.height
            visible: face.openApp === ""
            unit: root.unit
            onOpened: (name) => face.openApp = name
        }

        Loader {
            id: appLoader
            anchors.fill: parent
            anchors.topMargin: statusBar.height
            active: face.openApp !== ""
            source: face.openApp === "" ? "" : face.openApp + "App.qml"
        }

        StatusBar {
            id: statusBar
            width: parent.width
            unit: root.unit
            dark: face.openApp !== ""
        }

        LockScreen {
            id: lockScreen
            anchors.fill: parent
            visible: device.locked
            unit: root.unit
        }
    }

    Connections {
        target: device
        function onHomeRequested() { face.openApp = "" }
    }
}
