import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// The toolbar's title: the simulator on the stage, which doubles as the menu that chooses it when
// more than one simulator runs. A chosen simulator that is not running shows no title at all.
Item {
    id: root

    required property QtObject model
    property int revision: 0
    // The lineup's simulators in order: section (the family), simulatorID, name and system.
    readonly property var simulators: {
        revision
        const rows = []
        for (let i = 0; i < model.lineup.count; ++i) {
            const row = model.lineup.get(i)
            if (row.kind === "simulator")
                rows.push({ section: row.family, simulatorID: row.simulatorID, name: row.title, system: row.detail })
        }
        return rows
    }
    readonly property var shown: simulators.find(row => row.simulatorID === model.stageDeviceID)
    readonly property bool hasTitle: shown !== undefined
    readonly property bool isPicker: hasTitle && simulators.length > 1

    function symbolOf(family) {
        return family === "iPad" ? "ipad" : family === "Apple Watch" ? "applewatch" : "iphone"
    }

    // The menu's lines: each family's name, then its simulators.
    readonly property var menuLines: {
        const lines = []
        let family = ""
        for (const row of simulators) {
            if (row.section !== family) {
                family = row.section
                lines.push({ isHeader: true, text: family, simulatorID: "", family: family })
            }
            lines.push({ isHeader: false, text: row.name + " \u00B7 " + row.system, simulatorID: row.simulatorID,
                         family: family })
        }
        return lines
    }

    implicitWidth: hasTitle ? content.implicitWidth + 20 : 0
    implicitHeight: 36
    visible: hasTitle

    // List models of either kind: the model's own, or a plain one.
    Connections {
        ignoreUnknownSignals: true
        target: root.model.lineup
        function onCountChanged() { root.revision++ }
        function onModelReset() { root.revision++ }
        function onDataChanged() { root.revision++ }
    }

    AbstractButton {
        id: content
        objectName: "stageTitle"
        anchors.centerIn: parent
        implicitWidth: label.implicitWidth + (root.isPicker ? 20 : 0)
        implicitHeight: 32
        enabled: root.isPicker
        hoverEnabled: true
        Accessible.role: root.isPicker ? Accessible.ButtonMenu : Accessible.StaticText
        Accessible.name: root.hasTitle ? root.shown.name + " \u00B7 " + root.shown.system : ""
        ToolTip.visible: root.isPicker && hovered
        ToolTip.delay: 600
        ToolTip.text: Texts.text("stage_help_choose_simulator")
        onClicked: picker.open()

        background: Rectangle {
            radius: 8
            color: content.hovered && root.isPicker ? Theme.colors.StrongFill : "transparent"
        }

        RowLayout {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            x: 0
            spacing: 8

            Symbol {
                symbol: root.hasTitle ? root.symbolOf(root.shown.section) : "iphone"
                width: 18
                height: 18
                sourceSize: Qt.size(18, 18)
            }
            Text {
                objectName: "stageTitleName"
                textFormat: Text.PlainText
                text: root.hasTitle ? root.shown.name : ""
                color: Theme.colors.Ink
                font.bold: true
                font.pixelSize: 14
                maximumLineCount: 1
            }
            Text {
                textFormat: Text.PlainText
                text: root.hasTitle ? root.shown.system : ""
                color: Theme.colors.SecondaryInk
                font.pixelSize: 14
                maximumLineCount: 1
            }
            Symbol {
                visible: root.isPicker
                symbol: "chevron.right"
                rotation: 90
                width: 12
                height: 12
                sourceSize: Qt.size(12, 12)
                color: Theme.colors.SecondaryInk
            }
        }

        Menu {
            id: picker
            objectName: "stagePicker"
            y: content.height

            Instantiator {
                model: root.isPicker ? root.menuLines : []
                delegate: PlainMenuItem {
                    required property var modelData
                    text: modelData.text
                    enabled: !modelData.isHeader
                    font.bold: modelData.isHeader
                    checkable: !modelData.isHeader
                    checked: !modelData.isHeader && modelData.simulatorID === root.model.stageDeviceID
                    icon.source: modelData.isHeader ? "" : "qrc:/lumvane/symbols/" + root.symbolOf(modelData.family) + ".svg"
                    onTriggered: root.model.selectStageDevice(modelData.simulatorID)
                }
                onObjectAdded: (index, item) => picker.insertItem(index, item)
                onObjectRemoved: (index, item) => picker.removeItem(item)
            }
        }
    }
}
