import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// A row of segments, one chosen: it shows `value` as given, and reports the owner's choice
// through `activated` (the owner of the value decides what the picker shows next).
Rectangle {
    id: root

    // {value, title} of each segment, in order.
    property var segments: []
    property var value
    signal activated(var value)

    Layout.fillWidth: true
    implicitWidth: 240
    implicitHeight: 30
    radius: 8
    color: Theme.colors.StrongFill
    opacity: enabled ? 1 : 0.5

    RowLayout {
        anchors.fill: parent
        anchors.margins: 2
        spacing: 2
        Repeater {
            model: root.segments
            AbstractButton {
                id: segment
                required property var modelData
                readonly property bool isChosen: modelData.value === root.value
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                checkable: false
                text: modelData.title
                Accessible.role: Accessible.RadioButton
                Accessible.checked: isChosen
                onClicked: root.activated(modelData.value)
                background: Rectangle {
                    radius: 6
                    color: segment.isChosen ? (Theme.isDark ? Qt.lighter(Theme.colors.StrongFill, 1.6) : "white")
                                            : "transparent"
                    border.width: segment.isChosen ? 1 : 0
                    border.color: Theme.colors.Edge
                }
                contentItem: Label {
                    textFormat: Text.PlainText
                    text: segment.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    font.weight: segment.isChosen ? Font.DemiBold : Font.Normal
                    color: segment.isChosen ? Theme.colors.Ink : Theme.colors.SecondaryInk
                }
            }
        }
    }
}
