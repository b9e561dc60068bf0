import QtQuick
import Lumvane

// Where a person with an access touches the stage simulator: a ripple that spreads once for each
// new touch and a tag with the person's name that follows the touch. It never takes a click.
Item {
    id: root

    required property QtObject model
    // The tick's date: the marker looks again on each tick, and whenever the people change.
    required property date now
    property int revision: 0
    // name, across, down and lastTouch; empty when nobody touches.
    readonly property var touch: {
        revision
        return model.touchingPresence(now)
    }
    readonly property bool isTouching: touch !== undefined && touch.name !== undefined
    readonly property point point: isTouching ? Qt.point(touch.across * width, touch.down * height) : Qt.point(0, 0)
    property color inkColor: Theme.colors.TouchMark
    property color edgeColor: Theme.colors.TouchEdge
    property color labelColor: Theme.colors.TouchLabel
    property color rippleColor: Theme.colors.TouchRipple

    enabled: false
    Accessible.ignored: true

    // List models of either kind: the model's own, or a plain one.
    Connections {
        ignoreUnknownSignals: true
        target: root.model.presences
        function onModelReset() { root.revision++ }
        function onDataChanged() { root.revision++ }
        function onRowsInserted() { root.revision++ }
        function onRowsRemoved() { root.revision++ }
    }

    Rectangle {
        id: ripple
        objectName: "ripple"
        property real spread: 0.55

        visible: root.isTouching && !Theme.reducesMotion
        x: root.point.x - width / 2
        y: root.point.y - height / 2
        width: 46
        height: 46
        radius: 23
        color: root.rippleColor
        border.width: 2
        border.color: root.inkColor
        scale: spread
        opacity: 1 - (spread - 0.55) / (1.9 - 0.55)

        NumberAnimation {
            id: spreading
            target: ripple
            property: "spread"
            from: 0.55
            to: 1.9
            duration: 900
            easing.type: Easing.OutQuad
        }
    }

    // Each new touch starts a new ripple; the same touch redrawn keeps the running one.
    // The touch is known by its time: each tick hands a new date object for the same touch.
    readonly property real touchTime: isTouching && touch.lastTouch ? new Date(touch.lastTouch).getTime() : -1
    onTouchTimeChanged: if (isTouching && !Theme.reducesMotion) spreading.restart()

    Row {
        id: tag
        objectName: "tag"
        // Placed once it showed: a tag that appears starts at its touch, and only then follows.
        property bool isPlaced: false

        visible: root.isTouching
        spacing: 4
        x: root.point.x + 40 - width / 2
        y: root.point.y + 6 - height / 2
        onVisibleChanged: {
            if (visible)
                Qt.callLater(() => isPlaced = visible)
            else
                isPlaced = false
        }

        Behavior on x {
            enabled: !Theme.reducesMotion && tag.isPlaced
            NumberAnimation { duration: 550; easing.type: Easing.OutCubic }
        }
        Behavior on y {
            enabled: !Theme.reducesMotion && tag.isPlaced
            NumberAnimation { duration: 550; easing.type: Easing.OutCubic }
        }

        Rectangle {
            width: 14
            height: 14
            radius: 7
            color: root.inkColor
            border.width: 3
            border.color: root.edgeColor
        }
        Rectangle {
            y: 8
            width: name.implicitWidth + 16
            height: name.implicitHeight + 4
            radius: height / 2
            color: root.labelColor

            Text {
                id: name
                objectName: "touchName"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: root.isTouching ? root.touch.name : ""
                color: root.inkColor
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }
    }
}
