import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// The whole content of the main window: the lineup's column, the stage column (the sky, the
// figure strip and the stage card, under the window's title) and the inspector's column, with the
// share button and the inspector's toggle at the top right. It tells the model when the window can
// be seen, which starts and stops the stage's feed, and when it is the active window. Its clocks
// tick once a second, and only while the stage is shown.
Item {
    id: root

    required property QtObject model
    // What the share popover and the inspector's cards read beside the model (the application's
    // panels and inspector objects); without them those places stay empty.
    property QtObject panels: null
    property QtObject inspector: null
    // The inspector's rail and the share popover's content, which the panels make and the window
    // that holds the stage hands in; without them those places stay empty too.
    property Component rail: null
    property Component shareContent: null
    // The application's update commands, for the toolbar's update item; none leaves it out.
    property QtObject updates: null
    readonly property bool isShown: model.isStageShown
    readonly property bool appearsActive: Window.active
    // The lineup sidebar's clock, for the sidebar that fills its place.
    readonly property alias lineupClock: lineupClock

    // Moves on whenever what the sky and the headline are made of changes: sharing, the chosen
    // simulator, the listed simulators and the people, so they follow at once, not at the next tick.
    property int stateRevision: 0

    function reportActive() {
        if (model.isWindowActive !== appearsActive)
            model.isWindowActive = appearsActive
    }

    onAppearsActiveChanged: reportActive()
    Component.onCompleted: reportActive()

    WindowClockTimer { id: skyClock; objectName: "skyClock"; interval: 1; running: root.isShown }
    WindowClockTimer { id: lineupClock; objectName: "lineupClock"; interval: 1; running: root.isShown }
    WindowClockTimer { id: cardClock; objectName: "cardClock"; interval: 1; running: root.isShown }

    Connections {
        target: root.model
        function onIsSharingOnChanged() { ++root.stateRevision }
        function onStageDeviceIDChanged() { ++root.stateRevision }
        function onListedSimulatorsChanged() { ++root.stateRevision }
    }
    Instantiator {
        model: [root.model.presences, root.model.lineup]
        delegate: Connections {
            required property QtObject modelData
            target: modelData
            function onModelReset() { ++root.stateRevision }
            function onRowsInserted() { ++root.stateRevision }
            function onRowsRemoved() { ++root.stateRevision }
            function onRowsMoved() { ++root.stateRevision }
            function onDataChanged() { ++root.stateRevision }
        }
    }

    WindowVisibilityWatcher {
        objectName: "visibility"
        anchors.centerIn: parent
        onReported: visible => {
            // Taken out of a window that is going away: nothing left to tell.
            if (!root.model)
                return
            root.model.isStageShown = visible
            // A closed window is no longer the active one, whatever its last focus said.
            if (!visible && root.Window.window && !root.Window.window.visible && root.model.isWindowActive)
                root.model.isWindowActive = false
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // The lineup sidebar's place.
        Rectangle {
            objectName: "lineupPlace"
            Layout.preferredWidth: 256
            Layout.fillHeight: true
            visible: root.model.showsLineup
            color: Theme.colors.Fill

            Rectangle {
                anchors.right: parent.right
                width: 1
                height: parent.height
                color: Theme.colors.Edge
            }

            LineupSidebar {
                objectName: "lineupSidebar"
                anchors.fill: parent
                anchors.rightMargin: 1
                model: root.model
                now: lineupClock.now
            }
        }

        Item {
            objectName: "stageColumn"
            Layout.fillWidth: true
            Layout.fillHeight: true

            StageBackground {
                objectName: "sky"
                anchors.fill: parent
                mood: {
                    root.stateRevision
                    return root.model.stageMood(skyClock.now)
                }
            }

            StageTitle {
                id: title
                objectName: "title"
                anchors.horizontalCenter: parent.horizontalCenter
                y: 8
                model: root.model
            }

            // At the toolbar's end, left of the inspector's toolbar when the inspector is hidden.
            UpdateToolbar {
                objectName: "updateItem"
                anchors.right: parent.right
                anchors.rightMargin: root.model.showsPanel ? 12 : inspectorBar.width + 24
                y: 10
                updates: root.updates
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.topMargin: 52 + 12
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                anchors.bottomMargin: 14
                spacing: 12

                // The figure strip's place.
                Item {
                    objectName: "stripPlace"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 66

                    FigureStrip {
                        anchors.fill: parent
                        model: root.model
                    }
                }

                StageCard {
                    objectName: "stageCard"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    model: root.model
                    now: cardClock.now
                    revision: root.stateRevision
                }
            }
        }

        // The inspector: its rail of cards comes in its place.
        Rectangle {
            objectName: "inspector"
            Layout.preferredWidth: 340
            Layout.fillHeight: true
            visible: root.model.showsPanel
            color: Theme.colors.Fill

            Rectangle {
                width: 1
                height: parent.height
                color: Theme.colors.Edge
            }

            Item {
                objectName: "railPlace"
                anchors.fill: parent
                anchors.topMargin: 52

                Loader {
                    anchors.fill: parent
                    anchors.margins: 10
                    // Made anew when the inspector shows again, so the activity card starts closed.
                    active: root.panels !== null && root.inspector !== null && parent.parent.visible
                    sourceComponent: root.rail
                }
            }
        }
    }

    // The inspector's toolbar, which stays at the top right when the inspector is hidden.
    RowLayout {
        id: inspectorBar
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: 10
        spacing: 8

        ShareButton {
            id: share
            objectName: "shareButton"
            enabled: root.model.isSharingOn
            onClicked: if (!root.model.isSharePresented) root.model.isSharePresented = true

            // The share popover's content comes in its place.
            CompatiblePopover {
                objectName: "sharePopover"
                // Kept inside the window, beside whose edge the button stands.
                margins: 8
                target: root.model
                flag: "isSharePresented"
                edge: Qt.BottomEdge

                Loader {
                    objectName: "sharePlace"
                    // A fresh form at each opening.
                    active: root.panels !== null && root.model.isSharePresented
                    sourceComponent: root.shareContent
                }
            }
        }
        InspectorToggleButton {
            objectName: "inspectorToggle"
            model: root.model
        }
    }
}
