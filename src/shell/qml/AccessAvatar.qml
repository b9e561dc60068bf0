import QtQuick
import QtQuick.Controls
import Lumvane

// The round avatar of an access with its initial; while its holder touches the simulator, a ring
// swells and fades around it, unless the desktop asks for reduced motion.
Item {
    id: root

    property string initial: "?"
    property real size: 28
    property bool isTouching: false

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.colors.StrongFill
        Label {
            anchors.centerIn: parent
            text: root.initial
            textFormat: Text.PlainText
            font.pixelSize: root.size * 0.4
            font.bold: true
            color: Theme.colors.Ink
        }
    }

    Rectangle {
        id: ring
        anchors.centerIn: parent
        width: root.size + 8
        height: width
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: Theme.colors.InUse
        visible: root.isTouching && !Theme.reducesMotion
        scale: 0.92
        opacity: 0.9
        SequentialAnimation {
            running: ring.visible
            loops: Animation.Infinite
            ParallelAnimation {
                NumberAnimation { target: ring; property: "scale"; from: 0.92; to: 1.3; duration: 1400; easing.type: Easing.OutQuad }
                NumberAnimation { target: ring; property: "opacity"; from: 0.9; to: 0; duration: 1400; easing.type: Easing.OutQuad }
            }
            ParallelAnimation {
                NumberAnimation { target: ring; property: "scale"; to: 0.92; duration: 1400; easing.type: Easing.OutQuad }
                NumberAnimation { target: ring; property: "opacity"; to: 0.9; duration: 1400; easing.type: Easing.OutQuad }
            }
        }
    }
}
