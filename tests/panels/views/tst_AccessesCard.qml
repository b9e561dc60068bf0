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

    // The list's entry of that access (its row, or its details), or null.
    function entryOf(list, id, isDetails) {
        for (let i = 0; i < list.count; ++i) {
            const entry = list.itemAtIndex(i)
            if (entry && entry.accessID === id && entry.isDetails === isDetails)
                return entry
        }
        return null
    }

    // A right click on a row offers Remove for that access, in the main list and in the section of
    // the simulators that are off; the details entry has no menu.
    function test_theContextMenuRemovesTheAccessUnderIt() {
        const content = createTemporaryObject(card, testCase, {accesses: ["a", "b"], simulatorOff: ["c"]})
        removeSpy.target = content
        removeSpy.clear()
        const list = findChild(content, "accessList")
        const menu = findChild(content, "accessMenu")
        waitForRendering(content)
        let removed = 0
        for (const id of ["b", "c"]) {
            const row = entryOf(list, id, false)
            verify(row, id)
            mouseClick(row, 20, row.height / 2, Qt.RightButton)
            tryVerify(() => menu.opened, 1000, id)
            const remove = menu.itemAt(0)
            verify(remove.visible)
            compare(remove.text, "Remove")
            mouseClick(remove)
            tryCompare(removeSpy, "count", ++removed)
            compare(removeSpy.signalArguments[removed - 1][0], id)
            tryVerify(() => !menu.opened)
        }
        compare(removeSpy.count, 2)

        content.selection = "a"
        const details = entryOf(list, "a", true)
        verify(details)
        mouseClick(details, 20, details.height / 2, Qt.RightButton)
        wait(50)
        verify(!menu.opened)
        compare(removeSpy.count, 2)
    }

    // With only accesses whose simulator is off, the list starts with the empty text, then the
    // section's title, then their rows.
    function test_anOffOnlyListStartsWithTheEmptyText() {
        const content = createTemporaryObject(card, testCase, {accesses: [], simulatorOff: ["c", "d"]})
        const list = findChild(content, "accessList")
        verify(list.visible)
        verify(!findChild(content, "emptyText").visible)
        waitForRendering(content)
        const header = findChild(list, "listEmptyText")
        verify(header.visible)
        compare(header.text, "Nobody yet")
        const title = findChild(list, "sectionTitle")
        verify(title && title.visible)
        compare(title.text, "Simulator off")
        const top = item => item.mapToItem(list, 0, 0).y
        verify(top(header) + header.height <= top(title) + 1)
        verify(top(title) + title.height <= top(entryOf(list, "c", false)) + 1)
        compare(list.count, 2)

        // With an access in the main list the empty text goes.
        content.accesses = ["a"]
        tryVerify(() => !header.visible)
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
