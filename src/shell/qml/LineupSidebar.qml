import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// The stage window's left column: the booted simulators by family, each followed by the people
// watching it, and the people whose simulator is off. Choosing a simulator row puts that simulator
// on the stage; clicking a person selects their access. It shows only what the model lists and
// keeps no choice of its own: the highlighted row is always the model's stage device.
Item {
    id: root

    required property QtObject model
    // The person rows' clock: their touching marks and connected times move with it. The stage
    // view gives its own, which ticks once a second while the stage is shown.
    property date now: new Date()
    readonly property bool showsMotion: model.isStageShown
    readonly property var rows: model.lineup
    // Bumped at every change of the list, whose length may stay the same (a family's first
    // simulator takes the place of its "none booted" row).
    property int rowsRevision: 0
    readonly property int simulatorCount: {
        rowsRevision
        let count = 0
        for (let i = 0; i < rows.count; ++i) {
            if (rows.get(i).kind === "simulator")
                ++count
        }
        return count
    }

    // `color` at `alpha`.
    function tint(color, alpha) {
        return Qt.rgba(color.r, color.g, color.b, alpha)
    }

    // Puts `identifier` on the stage; clearing the choice does nothing.
    function choose(identifier) {
        if (identifier)
            model.selectStageDevice(identifier)
    }

    // The row of the simulator `identifier`, or -1.
    function rowOf(identifier) {
        for (let i = 0; i < rows.count; ++i) {
            const row = rows.get(i)
            if (row.kind === "simulator" && row.simulatorID === identifier)
                return i
        }
        return -1
    }

    // The simulator row after (step 1) or before (step -1) the chosen one, for the arrow keys.
    function neighbour(step) {
        const from = rowOf(model.stageDeviceID)
        for (let i = from + step; i >= 0 && i < rows.count; i += step) {
            if (rows.get(i).kind === "simulator")
                return rows.get(i).simulatorID
        }
        return ""
    }

    // Scrolls the chosen simulator's row to the middle of the list; a stale or absent choice
    // scrolls nothing.
    function scrollToChosen(animated) {
        const row = rowOf(model.stageDeviceID)
        if (row < 0)
            return
        scroll.stop()
        list.forceLayout()
        const from = list.contentY
        list.positionViewAtIndex(row, ListView.Center)
        if (!animated)
            return
        scroll.to = list.contentY
        list.contentY = from
        scroll.from = from
        scroll.start()
    }

    Connections {
        target: root.rows
        function onModelReset() { ++root.rowsRevision }
        function onRowsInserted() { ++root.rowsRevision }
        function onRowsRemoved() { ++root.rowsRevision }
        function onRowsMoved() { ++root.rowsRevision }
        function onDataChanged() { ++root.rowsRevision }
    }

    Connections {
        target: root.model
        function onStageDeviceIDChanged() { root.scrollToChosen(!Theme.reducesMotion) }
    }

    GlassCard {
        anchors.fill: parent
        anchors.margins: 10

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            RowLayout {
                objectName: "lineupHeader"
                Layout.fillWidth: true
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                Layout.topMargin: 16
                Layout.bottomMargin: 8
                Accessible.role: Accessible.StaticText
                Accessible.name: (title.text + " " + count.text).trim()

                Label {
                    id: title
                    textFormat: Text.PlainText
                    text: Texts.text("stage_lineup_title_simulators")
                    color: Theme.colors.Ink
                    font.pixelSize: 20
                    font.bold: true
                }
                Item { Layout.fillWidth: true }
                Label {
                    id: count
                    objectName: "simulatorCount"
                    textFormat: Text.PlainText
                    // Kept in the row when empty: a label shown later would not be laid out.
                    text: root.simulatorCount >= 1
                        ? Number(root.simulatorCount).toLocaleString(Qt.locale(), "f", 0) : ""
                    color: Theme.colors.SecondaryInk
                    font.pixelSize: 15
                }
            }

            ListView {
                id: list
                objectName: "lineupList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                focus: true
                boundsBehavior: Flickable.StopAtBounds
                model: root.rows
                bottomMargin: 8
                ScrollBar.vertical: ScrollBar {}

                // The chosen row is centred once the layouts have given the list its height.
                property bool isPlaced: false
                onHeightChanged: {
                    if (isPlaced || height <= 0)
                        return
                    isPlaced = true
                    root.scrollToChosen(false)
                }
                Keys.onUpPressed: root.choose(root.neighbour(-1))
                Keys.onDownPressed: root.choose(root.neighbour(1))

                NumberAnimation {
                    id: scroll
                    target: list
                    property: "contentY"
                    duration: Theme.quickEaseOutMs
                    easing.type: Easing.OutQuad
                }

                delegate: Loader {
                    required property int index
                    required property string kind
                    required property string title
                    required property string detail
                    required property string simulatorID
                    required property string family
                    required property int connected
                    required property string accessID

                    width: ListView.view.width
                    sourceComponent: kind === "simulator" ? simulatorRow
                                   : kind === "person" ? personRow
                                   : kind === "noneBooted" ? noneBootedRow : groupTitle
                }
            }
        }
    }

    Component {
        id: groupTitle

        Label {
            objectName: "groupTitle"
            textFormat: Text.PlainText
            leftPadding: 18
            rightPadding: 18
            topPadding: 12
            bottomPadding: 4
            text: parent.title
            elide: Text.ElideRight
            color: Theme.colors.SecondaryInk
            font.pixelSize: 11
            font.weight: Font.DemiBold
            font.letterSpacing: 0.6
            Accessible.role: Accessible.Heading
        }
    }

    Component {
        id: noneBootedRow

        Label {
            objectName: "noneBooted"
            textFormat: Text.PlainText
            leftPadding: 18
            rightPadding: 18
            topPadding: 4
            bottomPadding: 4
            text: parent.title
            wrapMode: Text.WordWrap
            color: Theme.colors.SecondaryInk
            font.pixelSize: 13
        }
    }

    Component {
        id: simulatorRow

        ItemDelegate {
            id: row

            readonly property string identifier: parent.simulatorID
            readonly property int connected: parent.connected
            readonly property bool isChosen: identifier === root.model.stageDeviceID

            objectName: "simulator:" + identifier
            leftPadding: 18
            rightPadding: 18
            topPadding: 4
            bottomPadding: 4
            highlighted: isChosen
            hoverEnabled: true
            focusPolicy: Qt.NoFocus
            Accessible.name: parent.title + " \u00b7 " + parent.detail
            Accessible.description: connected !== 0
                ? Texts.text("stage_lineup_msg_connected", [connected]) : ""
            onClicked: {
                list.forceActiveFocus()
                root.choose(identifier)
            }

            background: Rectangle {
                x: 8
                width: row.width - 16
                radius: 8
                color: row.isChosen ? root.tint(Theme.colors.Accent, list.activeFocus ? 0.3 : 0.18)
                     : row.hovered ? root.tint(Theme.colors.Ink, 0.06) : "transparent"
            }

            contentItem: RowLayout {
                spacing: 10

                Symbol {
                    Layout.preferredWidth: 26
                    Layout.preferredHeight: 20
                    fillMode: Image.PreserveAspectFit
                    symbol: row.parent.family === "iPad" ? "ipad"
                          : row.parent.family === "Apple Watch" ? "applewatch" : "iphone"
                    sourceSize: Qt.size(20, 20)
                    color: Theme.colors.SecondaryInk
                    Accessible.ignored: true
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: row.parent.title
                        wrapMode: Text.WordWrap
                        color: Theme.colors.Ink
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: row.parent.detail
                        wrapMode: Text.WordWrap
                        color: Theme.colors.SecondaryInk
                        font.pixelSize: 11
                    }
                }
                Item { Layout.minimumWidth: 4 }
                // The list badge: how many people watch it.
                Label {
                    objectName: "badge"
                    textFormat: Text.PlainText
                    visible: row.connected > 0
                    text: Number(row.connected).toLocaleString(Qt.locale(), "f", 0)
                    color: Theme.colors.SecondaryInk
                    font.pixelSize: 11
                    leftPadding: 6
                    rightPadding: 6
                    topPadding: 1
                    bottomPadding: 1
                    background: Rectangle {
                        radius: height / 2
                        color: root.tint(Theme.colors.Ink, 0.08)
                    }
                }
            }
        }
    }

    Component {
        id: personRow

        AbstractButton {
            id: person

            readonly property string accessID: parent.accessID
            readonly property var atTick: {
                root.now  // read again at each tick
                return root.model.lineupPerson(accessID, root.now)
            }
            readonly property bool isTouching: atTick.isTouching === true
            // Whether the avatar shows its touching state.
            readonly property bool avatarTouching: isTouching && root.showsMotion
            // The upper-case first letter of the name, as the avatar shows it.
            readonly property string initial: {
                const name = parent.title.trim()
                return name === "" ? "?" : String.fromCodePoint(name.codePointAt(0)).toUpperCase()
            }

            objectName: "person:" + accessID
            leftPadding: 36
            rightPadding: 18
            topPadding: 2
            bottomPadding: 2
            hoverEnabled: true
            focusPolicy: Qt.NoFocus
            Accessible.name: parent.title + ", " + (atTick.deviceAndLength ?? "") + ", " + mark.help
            onClicked: root.model.selectAccess(accessID)

            background: Rectangle {
                x: 8
                width: person.width - 16
                radius: 8
                color: person.hovered ? root.tint(Theme.colors.Ink, 0.05) : "transparent"
            }

            contentItem: RowLayout {
                spacing: 8

                AccessAvatar {
                    objectName: "avatar"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 1
                    size: 24
                    initial: person.initial
                    isTouching: person.avatarTouching
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 1
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: person.parent.title
                        wrapMode: Text.WordWrap
                        color: Theme.colors.Ink
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    Label {
                        objectName: "deviceAndLength"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: person.atTick.deviceAndLength ?? ""
                        wrapMode: Text.WordWrap
                        color: Theme.colors.SecondaryInk
                        font.pixelSize: 11
                    }
                }
                Item { Layout.minimumWidth: 4 }
                Symbol {
                    id: mark

                    readonly property string help: Texts.text(person.isTouching ? "common_msg_touching"
                                                                                 : "common_msg_watching")

                    objectName: "mark"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 3
                    Layout.preferredWidth: 14
                    Layout.preferredHeight: 14
                    sourceSize: Qt.size(14, 14)
                    symbol: person.isTouching ? "hand.tap.fill" : "eye"
                    color: person.isTouching ? Theme.colors.Ink : Theme.colors.SecondaryInk
                    Accessible.name: help

                    HoverHandler { id: markHover }
                    ToolTip.visible: markHover.hovered
                    ToolTip.text: help
                    ToolTip.delay: 600
                }
            }
        }
    }
}
