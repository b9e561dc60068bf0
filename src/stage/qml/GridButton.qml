import QtQuick
import QtQuick.Controls
import Lumvane

// The round button beside the mirror that opens the grid's settings below it.
RoundButton {
    id: root

    required property QtObject model
    property bool isConfiguring: false

    implicitWidth: 40
    implicitHeight: 40
    padding: 8
    display: AbstractButton.IconOnly
    text: Texts.text("stage_simulator_label_grid")
    icon.source: "qrc:/lumvane/symbols/square.grid.3x3.svg"
    icon.width: 20
    icon.height: 20
    icon.color: model.showsGrid ? Theme.colors.Accent : Theme.colors.Ink
    background: Rectangle {
        radius: width / 2
        color: root.hovered ? Theme.colors.StrongFill : Theme.colors.Fill
        border.width: Theme.outlineWidth
        border.color: Theme.colors.Edge
    }
    Accessible.name: text
    Accessible.description: Texts.text(model.showsGrid ? "common_a11y_on" : "common_a11y_off")
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: text
    onClicked: isConfiguring = !isConfiguring

    CompatiblePopover {
        objectName: "gridPopover"
        target: root
        flag: "isConfiguring"
        edge: Qt.BottomEdge
        padding: 16

        GridSettings {
            model: root.model
        }
    }
}
