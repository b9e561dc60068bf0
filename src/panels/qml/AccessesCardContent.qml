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
            list.push({key: section + " " + id, accessID: id, isDetails: false, section: section})
            if (id === selection)
                list.push({key: section + " " + id + " details", accessID: id, isDetails: true, section: section})
        }
        return list
    }
    // Brings the shown entries to the lists and the selection by identity: only what went, came
    // or moved changes, so the list keeps its place and the open menus and popovers of its rows.
    function syncEntries() {
        const wanted = entries(accesses, "").concat(entries(simulatorOff, "off"))
        const keys = new Set(wanted.map(entry => entry.key))
        for (let i = entryRows.count - 1; i >= 0; --i) {
            if (!keys.has(entryRows.get(i).key))
                entryRows.remove(i)
        }
        for (let i = 0; i < wanted.length; ++i) {
            let at = -1
            for (let j = i; j < entryRows.count && at < 0; ++j) {
                if (entryRows.get(j).key === wanted[i].key)
                    at = j
            }
            if (at < 0)
                entryRows.insert(i, wanted[i])
            else if (at !== i)
                entryRows.move(at, i, 1)
        }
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

    onAccessesChanged: syncEntries()
    onSimulatorOffChanged: syncEntries()
    Component.onCompleted: syncEntries()

    ListModel {
        id: entryRows
    }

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
                textFormat: Text.PlainText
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
        model: entryRows
        // The empty text above the accesses whose simulator is off; its place, without them, takes
        // no room. The label sizes the place, never the other way round.
        header: Item {
            width: list.width
            height: emptyLabel.visible ? emptyLabel.implicitHeight + 16 : 0
            Label {
                id: emptyLabel
                objectName: "listEmptyText"
                width: parent.width
                visible: root.accesses.length === 0
                topPadding: 8
                textFormat: Text.PlainText
                text: root.emptyText
                wrapMode: Text.Wrap
                color: Theme.colors.SecondaryInk
            }
        }
        section.property: "section"
        section.delegate: Label {
            required property string section
            objectName: "sectionTitle"
            textFormat: Text.PlainText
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
            required property string accessID
            required property bool isDetails
            readonly property bool isSelected: !isDetails && accessID === root.selection
            width: list.width
            height: loader.implicitHeight + (isDetails ? 4 : 8)
            radius: 10
            color: isSelected || (isDetails) ? Qt.rgba(Theme.colors.Accent.r, Theme.colors.Accent.g,
                                                               Theme.colors.Accent.b, 0.12) : "transparent"
            Loader {
                id: loader
                x: 8
                y: entry.isDetails ? 0 : 4
                width: parent.width - 16
                sourceComponent: entry.isDetails ? root.details : root.row
                onLoaded: item.accessID = entry.accessID
            }
            TapHandler {
                enabled: !entry.isDetails
                acceptedButtons: Qt.LeftButton
                onTapped: {
                    root.selected(entry.accessID)
                    list.forceActiveFocus()
                }
            }
            TapHandler {
                enabled: !entry.isDetails
                acceptedButtons: Qt.RightButton
                onTapped: {
                    menu.accessID = root.menuAccess([entry.accessID])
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
            textFormat: Text.PlainText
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

    // The chosen access's row and details come into sight, unless they are in sight already.
    onSelectionChanged: {
        syncEntries()
        if (selection === "")
            return
        list.forceActiveFocus()
        for (let i = 0; i < entryRows.count; ++i) {
            if (entryRows.get(i).accessID === selection && !entryRows.get(i).isDetails) {
                list.positionViewAtIndex(Math.min(i + 1, entryRows.count - 1), ListView.Contain)
                list.positionViewAtIndex(i, ListView.Contain)
                break
            }
        }
    }

    Menu {
        id: menu
        objectName: "accessMenu"
        property string accessID
        MenuItem {
            objectName: "removeItem"
            visible: menu.accessID !== ""
            height: visible ? implicitHeight : 0
            text: Texts.text("stage_btn_remove")
            icon.source: "qrc:/lumvane/symbols/trash.svg"
            onTriggered: root.remove(menu.accessID)
        }
    }
}
