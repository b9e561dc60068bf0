import QtQuick
import QtQuick.Controls
import Lumvane

// The window toolbar's update item: while an update waits, a button that shows it; while nothing
// waits, nothing.
ToolButton {
    id: root

    // The application's update commands; none hides the item.
    property QtObject updates: null

    visible: updates !== null && !!updates.waitingUpdate
    display: AbstractButton.TextBesideIcon
    text: Texts.text("stage_btn_update_available")
    icon.source: "qrc:/lumvane/symbols/arrow.down.circle.svg"
    icon.width: 18
    icon.height: 18
    icon.color: Theme.colors.Ink
    Accessible.name: text
    onClicked: updates.showUpdate()
}
