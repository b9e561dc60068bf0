import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/lumvane/panels"
import "../../shell/views"

// The activity panel over a fake of its card's values.
TestCase {
    id: testCase
    name: "ActivityCard"
    width: 420
    height: 600
    visible: true
    when: windowShown

    Component {
        id: cardValues
        QtObject {
            signal changed()
            property var ranges: [{ range: "day", title: "Day" }]
            property string range: "day"
            property var figures: []
            property var categories: []
            property var stacks: []
            property int highestStack: 0
            property var sessions: []
            property var rejections: []
            property string keptDays: ""
            property bool canExport: true
            property string failure: ""
            property int dismissed: 0
            function refresh(now) {}
            function exportCSV() {}
            function dismissFailure() { dismissed += 1; failure = "" }
        }
    }
    Component {
        id: content
        ActivityCardContent { anchors.fill: parent }
    }
    MarkupProbe { id: probe }

    function init() {
        failOnWarning(/^(qrc|file):/)  // a warning of the views is a failure
    }

    // The export's failure shows in an alert of its own width, its reason as written: a wrapping
    // reason that sized the alert by itself looped before.
    function test_exportFailureShowsItsReasonInAnAlert() {
        const card = cardValues.createObject(testCase)  // kept past the view, which reads it until it goes
        const view = createTemporaryObject(content, testCase, { card: card })
        card.failure = "The file " + probe.names[0] + " could not be written: the disk is full and nothing more "
                       + "can be kept there until some space is made free again."
        const dialog = findChild(view, "exportFailure")
        verify(dialog)
        tryVerify(() => dialog.opened)
        const reason = findChild(dialog.contentItem, "exportFailureReason")
        compare(reason.text, card.failure)
        compare(reason.textFormat, Text.PlainText)
        verify(reason.lineCount > 1)
        verify(reason.width <= dialog.availableWidth)
        compare(probe.misdrawn(dialog.contentItem), [])
        dialog.accept()
        tryCompare(card, "dismissed", 1)
    }
}
