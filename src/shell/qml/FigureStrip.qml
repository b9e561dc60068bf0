import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// The stage window's row of live figures: sharing, the links' host and port, the people connected,
// the video rate, the delay and the picture quality. It fits itself to its width: first the
// quality figure goes, then the figures turn compact, then the delay figure goes, and at last the
// compact row scrolls sideways. The sharing and network figures open their menus.
Item {
    id: root

    required property QtObject model
    // Bumped by the model's changes that its properties do not tell.
    property int revision: 0
    readonly property var figures: {
        revision
        model.accesses.count
        model.isSharingOn
        model.selectedAddress
        model.localIPAddress
        model.isCertificateOwn
        model.stageDeviceID
        return model.stageFigures()
    }
    readonly property bool showsMotion: model.isStageShown
    // The first arrangement whose row fits: 0 every figure, 1 without the quality, 2 the same
    // compact, 3 compact without the delay, 4 the compact row scrolling.
    readonly property int arrangement: {
        const available = width - 16
        const rows = [wide, wideWithoutQuality, compact, compactWithoutDelay]
        for (let i = 0; i < rows.length; ++i) {
            if (rows[i].implicitWidth <= available)
                return i
        }
        return 4
    }

    implicitHeight: 66
    height: 66

    Connections {
        target: root.model
        ignoreUnknownSignals: true
        function onLinksChanged() { ++root.revision }
        function onListedSimulatorsChanged() { ++root.revision }
    }
    Connections {
        target: root.model.accesses ?? null
        ignoreUnknownSignals: true
        function onModelReset() { ++root.revision }
    }
    Connections {
        target: root.model.presences ?? null
        ignoreUnknownSignals: true
        function onModelReset() { ++root.revision }
    }
    Connections {
        target: root.model.lineup ?? null
        ignoreUnknownSignals: true
        function onModelReset() { ++root.revision }
    }

    // The four rows measured at their own width, never shown: the arrangement is the first that fits.
    FigureRow { id: wide; visible: false; strip: root; showsDelay: true; showsQuality: true }
    FigureRow { id: wideWithoutQuality; visible: false; strip: root; showsDelay: true }
    FigureRow { id: compact; visible: false; strip: root; showsDelay: true; compact: true }
    FigureRow { id: compactWithoutDelay; visible: false; strip: root; compact: true }

    GlassCard {
        anchors.fill: parent
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        clip: true
        contentWidth: root.arrangement === 4 ? shown.implicitWidth + 16 : width
        contentHeight: height
        interactive: contentWidth > width
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.horizontal: ScrollBar {
            // Always drawn while the row scrolls, so the cut figure reads as "more this way".
            policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            // A thin bar kept off the card's rounded corners.
            leftPadding: Theme.cardRadius
            rightPadding: Theme.cardRadius
            bottomPadding: 4
            background: null
            contentItem: Rectangle {
                implicitHeight: 3
                radius: 1.5
                color: Theme.colors.SecondaryInk
                opacity: 0.5
            }
        }

        FigureRow {
            id: shown
            objectName: "figureRow"
            x: 8
            width: root.arrangement === 4 ? implicitWidth : scroller.width - 16
            height: scroller.height
            strip: root
            showsDelay: root.arrangement < 3
            showsQuality: root.arrangement === 0
            compact: root.arrangement >= 2
        }
    }

    // One arrangement of the figures.
    component FigureRow: RowLayout {
        id: row

        required property Item strip
        property bool showsDelay: false
        property bool showsQuality: false
        property bool compact: false
        readonly property var figures: strip.figures
        readonly property string dash: "\u2014"

        spacing: 0

        SharingFigure {
            objectName: "sharingFigure"
            compact: row.compact
            strip: row.strip
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.preferredHeight: 34
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            color: Theme.colors.Edge
        }
        NetworkFigure {
            objectName: "networkFigure"
            compact: row.compact
            strip: row.strip
        }
        Item {
            Layout.fillWidth: true
        }
        Figure {
            objectName: "connectedFigure"
            compact: row.compact
            symbolName: "person.2"
            label: Texts.text("stage_label_connected")
            valueText: Number(row.figures.connected ?? 0).toLocaleString(Qt.locale(), "f", 0)
        }
        Figure {
            objectName: "videoFigure"
            compact: row.compact
            symbolName: "gauge.with.needle"
            label: Texts.text("stage_label_video")
            valueText: row.figures.framesPerSecond === undefined
                ? row.dash : Texts.text("stage_msg_frames_per_second", [row.figures.framesPerSecond])
        }
        Figure {
            objectName: "delayFigure"
            visible: row.showsDelay
            compact: row.compact
            symbolName: "clock"
            label: Texts.text("stage_label_delay")
            help: Texts.text("stage_help_delay")
            valueText: row.figures.delay ?? row.dash
        }
        Figure {
            objectName: "qualityFigure"
            visible: row.showsQuality
            compact: row.compact
            symbolName: "cellularbars"
            label: Texts.text("stage_label_quality")
            valueText: row.figures.qualityName ?? row.dash
        }
    }

    // A symbol beside a large value over a small label. The value is `valueText`, or the item that
    // `valueComponent` makes (a figure's menu).
    component Figure: Control {
        id: figure

        property bool compact: false
        property string symbolName
        property string label
        property color symbolColor: Theme.colors.Ink
        // Each change of the count pulses the symbol three times; undefined never pulses.
        property var pulse: undefined
        property bool isMoving: true
        property bool opensMenu: false
        property string valueText
        property Component valueComponent: null
        property string help

        leftPadding: compact ? 7 : 9
        rightPadding: compact ? 7 : 9
        hoverEnabled: help !== ""
        Accessible.role: opensMenu ? Accessible.Grouping : Accessible.StaticText
        Accessible.name: (valueComponent ? "" : valueText + ", ") + label
        ToolTip.visible: help !== "" && hovered
        ToolTip.text: help
        ToolTip.delay: 600

        onPulseChanged: {
            if (pulse !== undefined && isMoving && !Theme.reducesMotion)
                pulsing.restart()
        }

        contentItem: RowLayout {
            spacing: figure.compact ? 7 : 8

            Symbol {
                id: symbol
                Layout.preferredWidth: 22
                Layout.preferredHeight: 20
                fillMode: Image.PreserveAspectFit
                sourceSize: Qt.size(20, 20)
                symbol: figure.symbolName
                color: figure.symbolColor
                Accessible.ignored: true

                SequentialAnimation {
                    id: pulsing
                    loops: 3
                    NumberAnimation { target: symbol; property: "opacity"; to: 0.3; duration: 250; easing.type: Easing.InOutQuad }
                    NumberAnimation { target: symbol; property: "opacity"; to: 1; duration: 250; easing.type: Easing.InOutQuad }
                }
            }
            ColumnLayout {
                spacing: 0

                Loader {
                    sourceComponent: figure.valueComponent ?? plainValue
                }
                Label {
                    objectName: "label"
                    textFormat: Text.PlainText
                    text: figure.label
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.colors.SecondaryInk
                    font.pixelSize: 10
                    Layout.maximumWidth: 220
                }
                Component {
                    id: plainValue

                    Label {
                        objectName: "value"
                        textFormat: Text.PlainText
                        text: figure.valueText
                        maximumLineCount: 1
                        color: Theme.colors.Ink
                        font.pixelSize: 17
                        font.bold: true
                    }
                }
            }
        }
    }

    // The button that opens a figure's menu: its text in the figure's value font, with a chevron.
    component MenuValue: AbstractButton {
        id: opener

        property Menu menu
        property string help
        property int fontSize: 17
        // The menu opens under this item (its whole figure), leaving the figure's label in sight.
        property Item below: opener

        hoverEnabled: true
        padding: 0
        focusPolicy: Qt.TabFocus
        Accessible.role: Accessible.ButtonMenu
        Accessible.name: text
        ToolTip.visible: hovered && !(menu && menu.visible)
        ToolTip.text: help
        ToolTip.delay: 600
        onClicked: {
            const origin = below.mapToItem(opener, 0, below.height + 4)
            menu.popup(opener, 0, origin.y)
        }

        contentItem: RowLayout {
            spacing: 3
            Label {
                textFormat: Text.PlainText
                text: opener.text
                maximumLineCount: 1
                elide: Text.ElideRight
                Layout.fillWidth: true
                color: Theme.colors.Ink
                font.pixelSize: opener.fontSize
                font.bold: true
            }
            Symbol {
                Layout.preferredWidth: 10
                Layout.preferredHeight: 10
                sourceSize: Qt.size(10, 10)
                symbol: "chevron.down"
                color: Theme.colors.SecondaryInk
                opacity: opener.hovered ? 1 : 0.7
            }
        }
    }

    // Whether people can get in, with the menu that stops sharing or shares again.
    component SharingFigure: Figure {
        id: sharing

        required property Item strip
        readonly property bool isSharing: strip.figures.isSharing === true

        symbolName: isSharing ? "antenna.radiowaves.left.and.right" : "antenna.radiowaves.left.and.right.slash"
        label: Texts.text("stage_msg_accesses", [strip.figures.accessCount ?? 0])
        symbolColor: isSharing ? Theme.colors.InUse : Theme.colors.SecondaryInk
        pulse: isSharing ? (strip.figures.connected ?? 0) : undefined
        isMoving: strip.showsMotion
        opensMenu: true
        valueComponent: sharingMenu

        Component {
            id: sharingMenu

            MenuValue {
                objectName: "sharingMenuButton"
                below: sharing
                text: Texts.text(sharing.isSharing ? "lum_vane_msg_sharing" : "common_msg_not_sharing")
                help: Texts.text("stage_help_sharing_state")
                menu: Menu {
                    objectName: "sharingMenu"
                    MenuItem {
                        id: toggle
                        objectName: "toggleSharing"
                        text: Texts.text(sharing.isSharing ? "stage_btn_stop_sharing" : "stage_btn_share_again")
                        // Turns sharing over: the model decides, and the figure follows what it publishes.
                        onTriggered: sharing.strip.model.setSharing(!sharing.strip.model.isSharing)
                        contentItem: ColumnLayout {
                            spacing: 1
                            Label {
                                textFormat: Text.PlainText
                                text: toggle.text
                                color: Theme.colors.Ink
                                font.pixelSize: 13
                            }
                            Label {
                                objectName: "secondLine"
                                textFormat: Text.PlainText
                                text: Texts.text(sharing.isSharing ? "stage_help_stop_sharing" : "stage_help_share_again")
                                color: Theme.colors.SecondaryInk
                                font.pixelSize: 11
                                wrapMode: Text.WordWrap
                                Layout.maximumWidth: 280
                            }
                        }
                    }
                }
            }
        }
    }

    // The host and port that links use; with a host choice, the menu between the computer's name
    // and its local IP address.
    component NetworkFigure: Figure {
        id: network

        required property Item strip
        readonly property var figures: strip.figures
        readonly property bool hasChoice: figures.localIPAddress !== undefined
        readonly property string host: figures.host ? figures.host : "\u2014"

        symbolName: "wifi"
        label: Texts.text("stage_label_network_port", [figures.port ?? ""])
        opensMenu: hasChoice
        valueComponent: hasChoice ? hostMenu : plainHost

        Component {
            id: plainHost
            Label {
                objectName: "host"
                textFormat: Text.PlainText
                text: network.host
                maximumLineCount: 1
                elide: Text.ElideMiddle
                color: Theme.colors.Ink
                font.pixelSize: 15
                font.bold: true
            }
        }
        Component {
            id: hostMenu
            MenuValue {
                objectName: "hostMenuButton"
                below: network
                text: network.host
                fontSize: 15
                help: Texts.text("stage_help_local_ip")
                menu: Menu {
                    objectName: "hostMenu"
                    MenuItem {
                        enabled: false
                        text: Texts.text("stage_help_choose_host")
                    }
                    MenuItem {
                        id: macName
                        objectName: "macNameEntry"
                        text: Texts.text("stage_label_mac_name")
                        checkable: true
                        checked: !network.strip.model.usesLocalIP
                        onTriggered: {
                            network.strip.model.usesLocalIP = false
                            checked = Qt.binding(() => !network.strip.model.usesLocalIP)
                        }
                    }
                    MenuItem {
                        id: localIP
                        objectName: "localIPEntry"
                        text: Texts.text("stage_label_local_ip")
                        checkable: true
                        enabled: network.figures.canUseLocalIP === true
                        checked: network.strip.model.usesLocalIP
                        onTriggered: {
                            network.strip.model.usesLocalIP = true
                            checked = Qt.binding(() => network.strip.model.usesLocalIP)
                        }
                    }
                }
            }
        }
    }
}
