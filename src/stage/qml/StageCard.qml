import QtQuick
import QtQuick.Layouts
import Lumvane

// The stage's card: the headline on its clock's ticks and the model's changes, and below it the mirrored simulator with
// the grid's button beside it.
GlassCard {
    id: root

    required property QtObject model
    required property date now
    // Moves on when the model's state changes between ticks.
    property int revision: 0

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        StageHeadlineRow {
            objectName: "headline"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 14
            Layout.bottomMargin: 4
            headline: {
                root.revision
                return root.model.stageHeadline(root.now)
            }
        }

        // The mirror and the grid's button beside it, level with the device's top, centred
        // together in the room left.
        Item {
            id: area
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 8
            Layout.bottomMargin: 16

            readonly property size points: root.model.stageScreenPoints
            readonly property real buttonRoom: gridButton.width + 12
            readonly property real fittedWidth: Math.max(0, height - 2 * mirror.inset)
                                                * points.width / Math.max(points.height, 1) + 2 * mirror.inset

            SimulatorMirror {
                id: mirror
                objectName: "mirror"
                x: (area.width - width - area.buttonRoom) / 2
                width: Math.max(0, Math.min(area.width - area.buttonRoom, area.fittedWidth))
                height: area.height
                model: root.model
                now: root.now
            }
            GridButton {
                id: gridButton
                objectName: "gridButton"
                x: mirror.x + mirror.width + 12
                y: mirror.deviceTop
                model: root.model
            }
        }
    }
}
