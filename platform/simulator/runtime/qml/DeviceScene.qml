import QtQuick

// The main screen of a device. The interface turns inside the portrait screen with the device's
// orientation; the lock screen covers everything while the device is locked.
Item {
    id: root

    readonly property bool sideways: device.quarterTurns % 2 === 1
    // What the device's accessibility shows: the app in front, the item that holds its interface,
    // and the item whose coordinates are the interface's own (turned with the device).
    readonly property string frontApp: device.locked ? "SpringBoard"
                                       : root.hostedApp !== null ? root.hostedAppName
                                       : face.openApp === "" ? "SpringBoard" : face.openApp
    readonly property Item frontAppItem: device.locked ? lockScreen
                                         : root.hostedApp !== null ? root.hostedApp
                                         : face.openApp === "" ? homeScreen : appLoader.item
    readonly property Item interfaceItem: face
    readonly property real unit: Math.min(root.width, root.height) / 24
    // The built-in app in front ("Notes", "Settings"), or "".
    readonly property string openBuiltIn: root.hostedApp === null ? face.openApp : ""
    // Where installed apps' items live; only the one in front is visible.
    readonly property Item appArea: appArea
    property Item hostedApp: null
    property string hostedAppName: ""

    function showBuiltIn(name) {
        root.showHosted(null, "")
        face.openApp = name
    }
    function closeBuiltIn(name) {
        if (face.openApp === name)
            face.openApp = ""
    }
    function showHosted(item, name) {
        for (let i = 0; i < appArea.children.length; ++i)
            appArea.children[i].visible = appArea.children[i] === item
        root.hostedApp = item
        root.hostedAppName = name
    }
    function closeHosted(item) {
        if (root.hostedApp === item)
            root.showHosted(null, "")
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    // The wallpaper: a gradient from the interface's top to its bottom, drawn across the unturned
    // screen as bands of one colour each, too fine to tell apart. The software renderer fills such
    // bands at memory speed, where it works a turned rectangle or gradient out pixel by pixel (tens
    // of milliseconds a picture on a whole screen). One set of bands runs down the screen, one
    // across it; turning the device shows one of them, flipped when the top is at the bottom or
    // the right edge, and changes nothing else. Neighbouring bands that come out as the same pixel
    // colour are one rectangle: bands across the screen cost the renderer one short fill per band
    // and row, and the gradient has fewer pixel colours than bands.
    Item {
        id: wallpaper

        // Dark appearance dims the wallpaper; increased contrast makes it plainer still.
        readonly property color topColor: environment.increaseContrast ? "#000000"
                                          : environment.dark ? "#0b1a30" : "#1d3d6b"
        readonly property color bottomColor: environment.increaseContrast ? "#1a1a1a"
                                             : environment.dark ? "#2a1733" : "#6a3d7a"
        readonly property int bands: 128
        // Runs of neighbouring bands of one pixel colour: the first band, the band after the
        // last, and their colour.
        readonly property var runs: {
            const found = []
            for (let index = 0; index < bands; ++index) {
                const at = (index + 0.5) / bands
                const channels = [topColor.r + (bottomColor.r - topColor.r) * at,
                                  topColor.g + (bottomColor.g - topColor.g) * at,
                                  topColor.b + (bottomColor.b - topColor.b) * at]
                const pixel = channels.map(value => Math.round(value * 255))
                const last = found.length > 0 ? found[found.length - 1] : null
                if (last !== null && last.pixel.every((value, channel) => value === pixel[channel])) {
                    last.end = index + 1
                } else {
                    found.push({ start: index, end: index + 1, pixel: pixel,
                                 color: Qt.rgba(pixel[0] / 255, pixel[1] / 255, pixel[2] / 255, 1) })
                }
            }
            return found
        }

        // The edge before band `index` over `length` points, in whole points so that neighbours
        // meet on a pixel edge.
        function bandStart(index, length) {
            return Math.round(index * length / bands)
        }

        anchors.fill: parent

        // The interface upright or upside down: its top at the screen's top (or bottom).
        Item {
            anchors.fill: parent
            visible: !root.sideways
            rotation: device.quarterTurns % 4 === 2 ? 180 : 0

            Repeater {
                model: wallpaper.runs

                Rectangle {
                    required property var modelData

                    y: wallpaper.bandStart(modelData.start, wallpaper.height)
                    width: wallpaper.width
                    height: wallpaper.bandStart(modelData.end, wallpaper.height) - y
                    color: modelData.color
                }
            }
        }

        // The interface on its side: its top at the screen's left (or right) edge.
        Item {
            anchors.fill: parent
            visible: root.sideways
            rotation: device.quarterTurns % 4 === 1 ? 180 : 0

            Repeater {
                model: wallpaper.runs

                Rectangle {
                    required property var modelData

                    x: wallpaper.bandStart(modelData.start, wallpaper.width)
                    width: wallpaper.bandStart(modelData.end, wallpaper.width) - x
                    height: wallpaper.height
                    color: modelData.color
                }
            }
        }
    }

    Item {
        id: face

        property string openApp: ""

        width: root.sideways ? root.height : root.width
        height: root.sideways ? root.width : root.height
        anchors.centerIn: parent
        rotation: device.quarterTurns * 90

        HomeScreen {
            id: homeScreen
            anchors.fill: parent
            anchors.topMargin: statusBar.height
            visible: face.openApp === "" && root.hostedApp === null
            unit: root.unit
            onOpened: (name) => face.openApp = name
            onLaunched: (identifier) => apps.open(identifier)
        }

        Loader {
            id: appLoader
            anchors.fill: parent
            anchors.topMargin: statusBar.height
            active: face.openApp !== ""
            visible: root.hostedApp === null
            source: face.openApp === "" ? "" : face.openApp + "App.qml"
        }

        Item {
            id: appArea
            anchors.fill: parent
            anchors.topMargin: statusBar.height
        }

        StatusBar {
            id: statusBar
            width: parent.width
            unit: root.unit
            dark: face.openApp !== "" || root.hostedApp !== null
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
        function onHomeRequested() {
            root.showHosted(null, "")
            face.openApp = ""
        }
    }
}
