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

    function init() {
        failOnWarning(/^(qrc|file):/)  // a warning of the views is a failure
    }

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

    // The entry shown at `y` in the list, or just below it when that falls between two; -1 for none.
    function entryAt(list, y) {
        for (let below = 0; below < 8; ++below) {
            const index = list.indexAt(10, list.contentY + y + below)
            if (index >= 0)
                return index
        }
        return -1
    }
    function middleOf(list) {
        return entryAt(list, list.height / 2)
    }
    // Whether the details entry is wholly in sight.
    function detailsInSight(list) {
        for (let i = 0; i < list.count; ++i) {
            const entry = list.itemAtIndex(i)
            if (entry && entry.isDetails) {
                const top = entry.mapToItem(list, 0, 0).y
                return top >= -1 && top + entry.height <= list.height + 1
            }
        }
        return false
    }

    // Scrolled down, the list keeps its place and its rows (with their open menus and popovers)
    // while the selection moves and accesses come and go; a chosen row low in the list brings its
    // details into sight.
    function test_aScrolledListKeepsItsPlaceAndItsRows() {
        const ids = []
        for (let i = 0; i < 60; ++i)
            ids.push("id" + i)
        const content = createTemporaryObject(card, testCase, {accesses: ids, simulatorOff: ["off1"]})
        const list = findChild(content, "accessList")
        waitForRendering(content)
        list.contentY = 500
        tryVerify(() => middleOf(list) >= 0)
        const index = middleOf(list)
        const middle = list.itemAtIndex(index)
        verify(middle)

        content.selection = middle.accessID
        list.forceLayout()
        compare(list.contentY, 500)
        verify(list.itemAtIndex(index) === middle)
        verify(list.itemAtIndex(index + 1).isDetails)
        compare(list.itemAtIndex(index + 1).accessID, middle.accessID)

        content.accesses = ["id0"].concat(ids.slice(1, 59)).concat(["new"])
        list.forceLayout()
        compare(list.contentY, 500)
        verify(list.itemAtIndex(index) === middle)
        compare(list.count, 62)

        // The row at the bottom edge: its details open in sight.
        const low = list.itemAtIndex(entryAt(list, list.height - 12))
        verify(low && !low.isDetails)
        content.selection = low.accessID
        list.forceLayout()
        verify(list.contentY >= 500)
        verify(detailsInSight(list))
        verify(list.itemAtIndex(index) === middle)
    }
}
