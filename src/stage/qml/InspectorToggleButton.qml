import QtQuick
import QtQuick.Controls
import Lumvane

// Shows or hides the inspector; its name says what a click does.
ToolButton {
    id: root

    required property QtObject model

    display: AbstractButton.IconOnly
    text: Texts.text(model.showsPanel ? "stage_btn_hide_panel" : "stage_btn_show_panel")
    icon.source: "qrc:/lumvane/symbols/sidebar.right.svg"
    icon.width: 20
    icon.height: 20
    icon.color: Theme.colors.Ink
    Accessible.name: text
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: Texts.text("stage_help_show_or_hide_panel")
    onClicked: model.showsPanel = !model.showsPanel
}
