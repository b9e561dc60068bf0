import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// The grid's settings: shown or not, the step in screen points (2 to 200, a typed value kept in
// that range) and the colour. Every change is stored at once.
GridLayout {
    id: root

    required property QtObject model
    readonly property var colors: ["red", "blue", "green", "black", "white"]

    columns: 2
    columnSpacing: 12
    rowSpacing: 10
    width: 260 - 2 * 16

    Label {
        textFormat: Text.PlainText
        text: Texts.text("stage_simulator_toggle_show_grid")
        Layout.fillWidth: true
    }
    Switch {
        objectName: "showsGrid"
        checked: root.model.showsGrid
        Accessible.name: Texts.text("stage_simulator_toggle_show_grid")
        onToggled: {
            root.model.showsGrid = checked
            checked = Qt.binding(() => root.model.showsGrid)
        }
    }

    Label {
        textFormat: Text.PlainText
        text: Texts.text("stage_simulator_label_step_points")
        Layout.fillWidth: true
    }
    RowLayout {
        spacing: 6
        TextField {
            id: stepField
            objectName: "stepField"
            Layout.preferredWidth: 56
            text: Number(root.model.gridStep).toLocaleString(Qt.locale(), "f", 0)
            inputMethodHints: Qt.ImhDigitsOnly
            horizontalAlignment: TextInput.AlignRight
            Accessible.name: Texts.text("stage_simulator_field_step")
            onEditingFinished: {
                // Text that is no number changes nothing; the field shows the step again. A number
                // is brought into the stepper's range here, before it reaches the whole-number step.
                try {
                    const step = Number.fromLocaleString(Qt.locale(), text)
                    if (isFinite(step))
                        root.model.gridStep = Math.min(200, Math.max(2, Math.round(step)))
                } catch (notANumber) {
                }
                text = Qt.binding(() => Number(root.model.gridStep).toLocaleString(Qt.locale(), "f", 0))
            }
        }
        SpinBox {
            objectName: "stepper"
            from: 2
            to: 200
            value: root.model.gridStep
            editable: false
            implicitWidth: 64
            contentItem: Item {}
            Accessible.name: Texts.text("stage_simulator_label_step_points")
            onValueModified: {
                root.model.gridStep = value
                value = Qt.binding(() => root.model.gridStep)
            }
        }
    }

    Label {
        textFormat: Text.PlainText
        text: Texts.text("stage_simulator_picker_color")
        Layout.fillWidth: true
    }
    ComboBox {
        objectName: "colorPicker"
        Layout.preferredWidth: 110
        model: root.colors.map(raw => Texts.text("stage_simulator_msg_" + raw))
        currentIndex: Math.max(0, root.colors.indexOf(root.model.gridColor))
        Accessible.name: Texts.text("stage_simulator_picker_color")
        onActivated: index => {
            root.model.gridColor = root.colors[index]
            currentIndex = Qt.binding(() => Math.max(0, root.colors.indexOf(root.model.gridColor)))
        }
    }
}
