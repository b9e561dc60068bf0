import QtQuick
import QtQuick.Layouts
import Lumvane
import "qrc:/lumvane/qml"

// The activity card: today's sessions on one line, refreshed every minute; opened, the activity
// panel with its chart and export. It starts closed each time it is made.
SmallCard {
    id: root

    required property QtObject panels
    required property QtObject inspector
    property bool isOpen: false
    readonly property var today: { inspector.revision; return inspector.sessionsToday(clock.now) }

    title: Texts.text("stage_label_activity")
    symbolName: "chart.bar"
    target: root
    flag: "isOpen"
    // The count large and bold, then its words: a number and the application's own text.
    lineFormat: Text.AutoText
    line: "<b><span style=\"font-size:17pt\">" + today.count.toLocaleString(Qt.locale(), "f", 0)
          + "</span></b>&nbsp; " + today.text

    WindowClockTimer { id: clock; objectName: "activityClock"; interval: 60; running: true }

    Loader {
        active: root.isOpen
        sourceComponent: ActivityCardContent {
            card: root.panels.makeActivityCard()
        }
    }
}
