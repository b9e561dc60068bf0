import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane
import "qrc:/lumvane/qml"

// The body of the accesses card: its header, the problem and warning lines, then the accesses
// (the selected one followed by its details), those whose simulator is off in a section of their
// own, and the host's note; or, with no access at all, the empty text and the note. The host owns
// the selection and what removing means; it gives the row, details and note as components with a
// `accessID` property (the note has none).
ColumnLayout {
    id: root

    property string accessFileProblem
    property string saveProblem
    property string xcodeProblem
    // A date in, the certificate's warning (or "") out; asked again every minute.
    property var certificateWarning: date => ""
    // The ids of the listed accesses, and of those whose simulator is off, in order.
    property var accesses: []
    property var simulatorOff: []
    property string emptyText
    property string selection
    property Component row
    property Component details
    property Component note

    // The owner picked an access (or cleared the choice with "").
    signal selected(string id)
    // The owner asked for the access to go (the host confirms first).
    signal remove(string id)

    // For each access, its row, then its details when it is the selected one.
    function entries(ids, section) {
        const list = []
        for (const id of ids) {
            list.push({key: id, accessID: id, isDetails: false, section: section})
            if (id === selection)
                list.push({key: id + " details", accessID: id, isDetails: true, section: section})
        }
        return list
    }
    // The access a menu or the delete command acts on: one listed id, else "".
    function menuAccess(ids) {
        if (ids.length !== 1)
            return ""
        return accesses.concat(simulatorOff).indexOf(ids[0]) >= 0 ? ids[0] : ""
    }
    readonly property bool hasList: accesses.length > 0 || simulatorOff.length > 0
    property date now: new Date()

    spacing: 6

    Timer {
        interval: 60000
        running: true
        repeat: true
        onTriggered: root.now = new Date()
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6
        RowLayout {
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            spacing: 6
            Symbol { symbol: "person.2"; sourceSize: Qt.size(16, 16) }
            Label {
                text: Texts.text("stage_label_accesses")
                font.weight: Font.DemiBold
                color: Theme.colors.Ink
            }
        }
        Repeater {
            objectName: "warningLines"
            model: [root.accessFileProblem, root.saveProblem, root.xcodeProblem, root.certificateWarning(root.now)]
                   .filter(text => text !== "" && text !== undefined && text !== null)
            WarningLine {
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                objectName: "warningLine"
                text: modelData
            }
        }
    }

    ListView {
        id: list
        objectName: "accessList"
        visible: root.hasList
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        focus: true
        spacing: 2
        model: root.entries(root.accesses, "").concat(root.entries(root.simulatorOff, "off"))
        header: Label {
            width: list.width
            visible: root.accesses.length === 0
            height: visible ? implicitHeight + 16 : 0
            topPadding: 8
            text: root.emptyText
            wrapMode: Text.Wrap
            color: Theme.colors.SecondaryInk
        }
        section.property: "section"
        section.delegate: Label {
            required property string section
            width: list.width
            visible: section === "off"
            height: visible ? implicitHeight + 8 : 0
            topPadding: 8
            leftPadding: 8
            text: Texts.text("stage_lineup_section_simulator_off")
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Theme.colors.SecondaryInk
        }
        footer: Loader {
            width: list.width
            sourceComponent: root.note
        }
        delegate: Rectangle {
            id: entry
            required property var modelData
            readonly property bool isSelected: !modelData.isDetails && modelData.accessID === root.selection
            width: list.width
            height: loader.implicitHeight + (modelData.isDetails ? 4 : 8)
            radius: 10
            color: isSelected || (modelData.isDetails) ? Qt.rgba(Theme.colors.Accent.r, Theme.colors.Accent.g,
                                                               Theme.colors.Accent.b, 0.12) : "transparent"
            Loader {
                id: loader
                x: 8
                y: entry.modelData.isDetails ? 0 : 4
                width: parent.width - 16
                sourceComponent: entry.modelData.isDetails ? root.details : root.row
                onLoaded: item.accessID = entry.modelData.accessID
            }
            TapHandler {
                enabled: !entry.modelData.isDetails
                acceptedButtons: Qt.LeftButton
                onTapped: {
                    root.selected(entry.modelData.accessID)
                    list.forceActiveFocus()
                }
            }
            TapHandler {
                enabled: !entry.modelData.isDetails
                acceptedButtons: Qt.RightButton
                onTapped: {
                    menu.accessID = root.menuAccess([entry.modelData.accessID])
                    menu.popup()
                }
            }
        }
        Keys.onDeletePressed: {
            const id = root.menuAccess(root.selection === "" ? [] : [root.selection])
            if (id !== "")
                root.remove(id)
        }
    }

    ColumnLayout {
        visible: !root.hasList
        Layout.fillWidth: true
        Layout.fillHeight: true
        Label {
            objectName: "emptyText"
            Layout.fillWidth: true
            Layout.fillHeight: true
            padding: 16
            text: root.emptyText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: Theme.colors.SecondaryInk
        }
        Loader {
            Layout.fillWidth: true
            sourceComponent: root.hasList ? null : root.note
        }
    }

    onSelectionChanged: if (selection !== "") list.forceActiveFocus()

    Menu {
        id: menu
        property string accessID
        MenuItem {
            visible: menu.accessID !== ""
            height: visible ? implicitHeight : 0
            text: Texts.text("stage_btn_remove")
            icon.source: "qrc:/lumvane/symbols/trash.svg"
            onTriggered: root.remove(menu.accessID)
        }
    }
}
