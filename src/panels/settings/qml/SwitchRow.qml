import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// A switch that shows `checked` and holds no value of its own: a change the owner makes is told
// through `toggled`, and the switch shows what comes back, so a refused change snaps back.
RowLayout {
    id: row

    property string label: ""
    property string subtitle: ""
    property bool checked: false

    signal toggled(bool on)

    Layout.fillWidth: true
    spacing: 12

    // A positioner, not a layout: the wrapped texts take their height from the width they get.
    Column {
        id: texts
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        spacing: 2
        Label {
            textFormat: Text.PlainText
            width: texts.width
            text: row.label
            wrapMode: Text.WordWrap
            color: row.enabled ? Theme.colors.Ink : Theme.colors.SecondaryInk
        }
        Label {
            textFormat: Text.PlainText
            width: texts.width
            visible: row.subtitle !== ""
            text: row.subtitle
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            color: Theme.colors.SecondaryInk
        }
    }
    Switch {
        id: control
        objectName: "switch"
        checked: row.checked
        Accessible.name: row.label
        onToggled: {
            const wanted = checked
            checked = Qt.binding(() => row.checked)
            row.toggled(wanted)
        }
    }
}
