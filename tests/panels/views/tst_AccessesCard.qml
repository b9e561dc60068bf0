import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/lumvane/panels"

TestCase {
    id: testCase
    name: "AccessesCard"
    width: 360
    height: 480
    visible: true
    when: windowShown

    Component {
        id: card
        AccessesCardContent {
            width: 340
            height: 460
            emptyText: "Nobody yet"
            row: Label { property string accessID; text: accessID }
            details: Label { property string accessID; text: accessID + " details" }
            note: Label { text: "note" }
        }
    }

    SignalSpy { id: removeSpy; signalName: "remove" }

    function test_noAccessNoList() {
        const content = createTemporaryObject(card, testCase)
        verify(!findChild(content, "accessList").visible)
        verify(findChild(content, "emptyText").visible)
    }

    function test_theWarningLinesInOrder() {
        const content = createTemporaryObject(card, testCase, {
            accessFileProblem: "file", xcodeProblem: "xcode", certificateWarning: date => "certificate"})
        const lines = findChild(content, "warningLines")
        const texts = []
        for (let i = 0; i < lines.count; ++i)
            texts.push(lines.itemAt(i).text)
        compare(texts, ["file", "xcode", "certificate"])
    }

    function test_detailsFollowTheSelectionAndDeleteReachesOnlyListedAccesses() {
        const content = createTemporaryObject(card, testCase, {accesses: ["a", "b"], simulatorOff: ["c"]})
        removeSpy.target = content
        const list = findChild(content, "accessList")
        compare(list.count, 3)
        content.selection = "c"
        compare(list.count, 4)
        verify(list.activeFocus)
        keyClick(Qt.Key_Delete)
        compare(removeSpy.count, 1)
        compare(removeSpy.signalArguments[0][0], "c")
        content.selection = "gone"
        compare(list.count, 3)
        keyClick(Qt.Key_Delete)
        compare(removeSpy.count, 1)
    }
}
