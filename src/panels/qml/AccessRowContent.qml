import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane
import "qrc:/lumvane/qml"

// One access in the accesses card: avatar, name, device, time line, and a lock for this
// computer's own access or the pause switch. The switch always shows the model's value: after a
// flip the model refused, it snaps back.
RowLayout {
    id: root

    // name, initial, device, timeText, dot, isSwitchOn, isSwitchEnabled, isAvatarDimmed, isLocal.
    required property var row
    // The owner flipped the switch: on resumes, off pauses.
    signal switched(bool on)

    spacing: 10

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: root.row.name
        Accessible.description: (root.row.device ? root.row.device + ", " : "") + root.row.timeText

        AccessAvatar {
            initial: root.row.initial
            size: 28
            opacity: root.row.isAvatarDimmed ? 0.5 : 1
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Label {
                Layout.fillWidth: true
                text: root.row.name
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.weight: Font.DemiBold
                color: Theme.colors.Ink
            }
            Label {
                Layout.fillWidth: true
                visible: root.row.device !== ""
                text: root.row.device
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.colors.SecondaryInk
            }
            RowLayout {
                spacing: 5
                Rectangle {
                    visible: root.row.dot !== ""
                    width: 7
                    height: 7
                    radius: 3.5
                    color: ({inUse: Theme.colors.InUse, red: Theme.colors.Red, paused: Theme.colors.Paused})[root.row.dot] || "transparent"
                }
                Label {
                    Layout.fillWidth: true
                    objectName: "timeLine"
                    text: root.row.timeText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: Theme.colors.SecondaryInk
                }
            }
        }
    }

    Symbol {
        visible: root.row.isLocal
        Layout.preferredWidth: 28
        symbol: "lock"
        sourceSize: Qt.size(14, 14)
        fillMode: Image.Pad
        color: Theme.colors.SecondaryInk
        Accessible.name: Texts.text("stage_help_local_access")
        HoverHandler { id: lockHover }
        ToolTip.visible: lockHover.hovered
        ToolTip.text: Texts.text("stage_help_local_access")
    }
    Switch {
        id: toggle
        objectName: "pauseSwitch"
        visible: !root.row.isLocal
        checked: root.row.isSwitchOn
        enabled: root.row.isSwitchEnabled
        Accessible.name: Texts.text("stage_toggle_access_on", [root.row.name])
        ToolTip.visible: hovered
        ToolTip.text: Texts.text("stage_help_pause_access")
        indicator: Rectangle {
            implicitWidth: 36
            implicitHeight: 20
            x: toggle.leftPadding
            y: (toggle.height - height) / 2
            radius: 10
            color: toggle.checked ? Theme.colors.Accent : Theme.colors.StrongFill
            border.color: toggle.checked ? Theme.colors.Accent : Theme.colors.Edge
            opacity: toggle.enabled ? 1 : 0.5
            Rectangle {
                x: toggle.checked ? parent.width - width - 2 : 2
                y: 2
                width: 16
                height: 16
                radius: 8
                color: "white"
                border.color: Theme.colors.Edge
            }
        }
        onToggled: {
            root.switched(checked)
            checked = Qt.binding(() => root.row.isSwitchOn)
        }
    }
}
