import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane
import "qrc:/lumvane/qml"

// The accesses card: the accesses of the simulator on the stage with their rows, the selected
// one's details and the note of invalid attempts; removing an access asks first.
Item {
    id: root

    required property QtObject model
    required property QtObject panels
    required property QtObject inspector
    // The access whose removal waits for the owner's answer, or "".
    property string accessToRemove: ""
    readonly property var lists: { inspector.revision; return inspector.accessesCard() }

    function askRemoval(id) {
        accessToRemove = id
        removal.open()
    }

    implicitHeight: 320

    GlassCard {
        anchors.fill: parent
        radius: Theme.cardRadius
    }

    AccessesCardContent {
        id: content
        objectName: "accessesContent"
        anchors.fill: parent
        anchors.margins: 10
        accessFileProblem: root.model.accessFileProblem
        saveProblem: root.model.saveProblem
        xcodeProblem: root.lists.xcodeProblem
        certificateWarning: date => root.model.certificateExpiryText()
        accesses: root.lists.accesses
        simulatorOff: root.lists.simulatorOff
        emptyText: root.lists.emptyText
        selection: root.model.selectedAccessID
        onSelected: id => root.model.selectAccess(id)
        onRemove: id => root.askRemoval(id)
        row: Component {
            AccessRowContent {
                property string accessID
                row: { root.inspector.revision; return root.panels.accessRow(accessID, rowClock.now) }
                onSwitched: on => root.model.setPaused(accessID, !on)
            }
        }
        details: Component {
            AccessDetails {
                property string accessID
                model: root.model
                inspector: root.inspector
                access: accessID
                now: rowClock.now
                onRemove: root.askRemoval(accessID)
            }
        }
        note: Component {
            WarningLine {
                readonly property string note: { root.inspector.revision; return root.panels.invalidAttemptsNote() }
                visible: note !== ""
                height: visible ? implicitHeight : 0
                text: note
                symbolName: "exclamationmark.shield"
            }
        }
    }

    WindowClockTimer { id: rowClock; objectName: "rowClock"; interval: 1; running: root.model.isStageShown }

    PlainDialog {
        id: removal
        objectName: "removalDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 340
        title: root.accessToRemove === "" ? "" : root.inspector.removalTitle(root.accessToRemove)
        onClosed: root.accessToRemove = ""
        Label {
            textFormat: Text.PlainText
            width: parent.width
            text: Texts.text("stage_label_its_link_will_stop")
            wrapMode: Text.Wrap
            color: Theme.colors.SecondaryInk
        }
        footer: DialogButtonBox {
            Button {
                objectName: "cancelRemove"
                text: Texts.text("share_btn_cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "confirmRemove"
                text: Texts.text("stage_btn_remove")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: root.model.removeAccess(root.accessToRemove)
    }
}
