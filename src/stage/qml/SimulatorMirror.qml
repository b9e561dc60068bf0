import QtQuick
import Lumvane

// The shown simulator's screen in its device: the newest picture, turned as the simulator is,
// or the model's message while there is none; the owner's grid and the touch marker over it; the
// screen's corners rounded off by the device's frame, with its ring and its shadow. While sharing
// is off the screen and everything on it turn grey; the device keeps its colours.
Item {
    id: root

    required property QtObject model
    required property date now

    readonly property size points: model.stageScreenPoints
    readonly property real inset: 9
    // The screen keeps the points' aspect, fitted into the space offered less the frame.
    readonly property real screenScale: Math.max(0, Math.min((width - 2 * inset) / Math.max(points.width, 1),
                                                             (height - 2 * inset) / Math.max(points.height, 1)))
    readonly property real screenWidth: points.width * screenScale
    readonly property real screenHeight: points.height * screenScale
    readonly property real deviceTop: (height - screenHeight) / 2 - inset
    readonly property real screenRadius: StageRules.cornerRadius(model.stageFamily, false, screenWidth, screenHeight)
    // 0 in colour, 1 greyed out.
    property real greyness: model.isSharingOn ? 0 : 1

    function tone(color) {
        const grey = StageRules.greyed(color)
        return Qt.rgba(color.r + (grey.r - color.r) * greyness, color.g + (grey.g - color.g) * greyness,
                       color.b + (grey.b - color.b) * greyness, color.a)
    }

    Behavior on greyness {
        enabled: !Theme.reducesMotion
        NumberAnimation { duration: Theme.quickEaseOutMs; easing.type: Easing.OutQuad }
    }

    implicitWidth: 300
    implicitHeight: 600

    Item {
        id: device
        objectName: "device"
        width: root.screenWidth + 2 * root.inset
        height: root.screenHeight + 2 * root.inset
        anchors.centerIn: parent

        DeviceFrame {
            anchors.fill: parent
            isShadow: true
            family: root.model.stageFamily
            shadowColor: Theme.colors.ObjectShadow
        }

        Item {
            id: screen
            objectName: "screen"
            x: root.inset
            y: root.inset
            width: root.screenWidth
            height: root.screenHeight
            clip: true
            Accessible.role: Accessible.Graphic
            Accessible.name: root.model.shownSimulatorName !== ""
                             ? Texts.text("stage_simulator_msg_screen", [root.model.shownSimulatorName])
                             : Texts.text("stage_simulator_msg_simulator_screen")

            Rectangle {
                anchors.fill: parent
                radius: root.screenRadius
                color: root.tone(Theme.colors.Screen)
            }

            Text {
                objectName: "videoMessage"
                textFormat: Text.PlainText
                visible: !root.model.hasStageImage
                anchors.fill: parent
                anchors.margins: 24
                text: root.model.videoMessage
                color: root.tone(Theme.colors.ScreenInk)
                font.pixelSize: 15
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }

            StagePicture {
                objectName: "picture"
                anchors.fill: parent
                // Under the grey picture until that one covers it.
                visible: root.model.hasStageImage && !(grey.opacity >= 1 && grey.hasImage)
                image: root.model.stageImage
                quarterTurns: root.model.stageQuarterTurns
                cornerRadius: root.screenRadius
            }

            // The same picture greyed out, made with it away from this thread, faded in over it.
            StagePicture {
                id: grey
                objectName: "greyPicture"
                anchors.fill: parent
                visible: root.model.hasStageImage && opacity > 0
                opacity: root.greyness
                image: root.model.stageGreyImage
                quarterTurns: root.model.stageQuarterTurns
                cornerRadius: root.screenRadius
            }

            GridLines {
                objectName: "grid"
                anchors.fill: parent
                visible: root.model.showsGrid && root.model.hasStageImage
                step: root.model.gridStep
                color: root.tone(Theme.color("Grid" + root.model.gridColor.charAt(0).toUpperCase()
                                             + root.model.gridColor.slice(1)))
                pointsWidth: root.points.width
                cornerRadius: root.screenRadius
            }

            TouchMarker {
                objectName: "touchMarker"
                anchors.fill: parent
                model: root.model
                now: root.now
                inkColor: root.tone(Theme.colors.TouchMark)
                edgeColor: root.tone(Theme.colors.TouchEdge)
                labelColor: root.tone(Theme.colors.TouchLabel)
                rippleColor: root.tone(Theme.colors.TouchRipple)
            }
        }

        DeviceFrame {
            objectName: "bezel"
            anchors.fill: parent
            family: root.model.stageFamily
            frameColor: Theme.colors.Frame
            ringColor: Theme.colors.FrameRing
        }
    }
}
