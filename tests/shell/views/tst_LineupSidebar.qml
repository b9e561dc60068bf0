import QtQuick
import QtQuick.Controls
import QtTest
import Lumvane
import LumvaneTest
import "qrc:/lumvane/qml"

TestCase {
    id: testCase
    name: "LineupSidebar"
    visible: true
    when: windowShown
    width: 300
    height: 600

    Component { id: modelComponent; FakeStageModel {} }
    Component { id: sidebarComponent; LineupSidebar { width: 300; height: 600 } }
    MarkupProbe { id: probe }

    property QtObject model
    property var sidebar

    function init() {
        failOnWarning(/^(qrc|file):/)  // a warning of the views is a failure
        model = modelComponent.createObject(testCase)
    }

    function show() {
        sidebar = createTemporaryObject(sidebarComponent, testCase, { model: model })
        verify(sidebar)
        waitForRendering(sidebar)
    }

    // One booted iPhone watched by Ana and Ben, an idle iPad, and Olga whose simulator is off.
    function fillLineup() {
        const rows = [
            model.row("groupTitle", "iPhone", { family: "iPhone" }),
            model.row("simulator", "iPhone 16", { detail: "iOS 18.2", simulatorID: "A", family: "iPhone", connected: 2 }),
            model.row("person", "Ana", { accessID: "ana" }),
            model.row("person", "Ben", { accessID: "ben" }),
            model.row("groupTitle", "iPad", { family: "iPad" }),
            model.row("simulator", "iPad Air", { detail: "iPadOS 18.2", simulatorID: "P", family: "iPad" }),
            model.row("groupTitle", "Apple Watch", { family: "Apple Watch" }),
            model.row("noneBooted", "No Apple Watch booted", { family: "Apple Watch" }),
            model.row("groupTitle", "Simulator off", { isElsewhere: true }),
            model.row("person", "Olga", { accessID: "olga", isElsewhere: true }),
        ]
        for (const row of rows)
            model.lineup.append(row)
        model.people = {
            ana: { isTouching: true, deviceAndLength: "Safari \u00b7 1h 30m" },
            ben: { isTouching: false, deviceAndLength: "Firefox \u00b7 5m" },
            olga: { isTouching: false, deviceAndLength: "Chrome \u00b7 1m" },
        }
    }

    function row(name) {
        const found = findChild(sidebar, name)
        verify(found, name)
        return found
    }

    function test_nothingBootedShowsTheTitleWithoutACount() {
        for (const family of ["iPhone", "iPad", "Apple Watch"]) {
            model.lineup.append(model.row("groupTitle", family, { family: family }))
            model.lineup.append(model.row("noneBooted", "No " + family + " booted", { family: family }))
        }
        show()
        compare(row("simulatorCount").text, "")
        compare(findChild(sidebar, "lineupList").count, 6)
        // The first iPhone boots: its row takes the place of the "none booted" text.
        model.lineup.set(1, model.row("simulator", "iPhone 16", { simulatorID: "A", family: "iPhone" }))
        compare(row("simulatorCount").text, "1")
    }

    function test_theChosenSimulatorIsHighlightedAndAClickChoosesAnother() {
        fillLineup()
        model.stageDeviceID = "A"
        show()
        compare(row("simulatorCount").text, "2")
        verify(row("simulator:A").highlighted)
        verify(!row("simulator:P").highlighted)
        compare(row("simulator:A").Accessible.description, "Connected: 2")
        compare(row("simulator:P").Accessible.description, "")

        mouseClick(row("simulator:P"))
        compare(model.calls, ["selectStageDevice P"])
        // The highlight follows the model's answer, not the click.
        verify(row("simulator:A").highlighted)
        model.stageDeviceID = "P"
        verify(row("simulator:P").highlighted)

        sidebar.choose("")  // clearing the choice does nothing
        compare(model.calls, ["selectStageDevice P"])
    }

    function test_aStaleChoiceHighlightsNothing() {
        fillLineup()
        model.stageDeviceID = "gone"
        show()
        verify(!row("simulator:A").highlighted)
        verify(!row("simulator:P").highlighted)
    }

    function test_aPersonClickSelectsTheAccessAndKeepsTheSimulator() {
        fillLineup()
        model.stageDeviceID = "A"
        show()
        mouseClick(row("person:ben"))
        mouseClick(row("person:olga"))
        compare(model.calls, ["selectAccess ben", "selectAccess olga"])
        verify(row("simulator:A").highlighted)
    }

    function test_personRowsTellTouchingFromWatching() {
        fillLineup()
        show()
        const ana = row("person:ana")
        const ben = row("person:ben")
        compare(findChild(ana, "mark").symbol, "hand.tap.fill")
        compare(findChild(ana, "mark").help, "Touching")
        compare(findChild(ben, "mark").symbol, "eye")
        compare(findChild(ben, "mark").help, "Watching")
        compare(findChild(ana, "deviceAndLength").text, "Safari \u00b7 1h 30m")
        const anaAvatar = findChild(ana, "avatar")
        compare(anaAvatar.initial, "A")
        compare(anaAvatar.size, 24)
        verify(anaAvatar.isTouching)
        verify(!findChild(ben, "avatar").isTouching)

        // While the stage is not shown, the mark still says touching but the avatar stays still.
        model.isStageShown = false
        verify(ana.isTouching)
        verify(!anaAvatar.isTouching)
    }

    function test_theChosenRowScrollsToTheMiddleAndAStaleChoiceScrollsNothing() {
        model.lineup.append(model.row("groupTitle", "iPhone", { family: "iPhone" }))
        for (let i = 0; i < 30; ++i)
            model.lineup.append(model.row("simulator", "iPhone " + i, { simulatorID: "S" + i, family: "iPhone" }))
        model.stageDeviceID = "S20"
        show()
        const list = findChild(sidebar, "lineupList")
        const middle = () => {
            const item = row("simulator:S" + model.stageDeviceID.slice(1))
            return item.mapToItem(list, 0, item.height / 2).y - list.height / 2
        }
        fuzzyCompare(middle(), 0, 1)  // at once when first shown
        model.stageDeviceID = "S12"
        tryVerify(() => Math.abs(middle()) <= 1)
        wait(Theme.quickEaseOutMs * 3)  // past the end of the scroll
        const settled = list.contentY
        model.stageDeviceID = "gone"
        wait(Theme.quickEaseOutMs * 3)
        compare(list.contentY, settled)
    }

    // Names, systems, group titles and browser labels come from outside: each shows as written.
    function test_namesAndLabelsShowAsWritten() {
        model.lineup.append(model.row("groupTitle", probe.names[1], { family: "iPhone" }))
        model.lineup.append(model.row("simulator", probe.names[0], { detail: probe.names[1], simulatorID: "A",
                                                                      family: "iPhone", connected: 3 }))
        const people = {}
        for (let i = 0; i < probe.names.length; ++i) {
            model.lineup.append(model.row("person", probe.names[i], { accessID: "p" + i }))
            people["p" + i] = { isTouching: i === 0, deviceAndLength: probe.names[(i + 1) % probe.names.length] }
        }
        model.lineup.append(model.row("noneBooted", probe.names[2], { family: "iPad" }))
        model.people = people
        show()
        compare(findChild(row("person:p0"), "avatar").initial, "<")
        compare(probe.misdrawn(sidebar), [])
    }

    // The model publishes a new lineup at every touch and every coming and going: a sidebar
    // scrolled down keeps its place and the rows it shows.
    function test_aScrolledLineupKeepsItsPlaceAndItsRows() {
        const rows = TestRows.make(["kind", "title", "detail", "simulatorID", "family", "connected", "accessID",
                                    "isElsewhere"], ["kind", "family", "simulatorID", "accessID", "isElsewhere"])
        const lineup = (watched, last) => {
            const list = [model.row("groupTitle", "iPhone", { family: "iPhone" })]
            for (let i = 0; i < last; ++i) {
                list.push(model.row("simulator", "iPhone " + i, { simulatorID: "S" + i, family: "iPhone",
                                                                   connected: i === watched ? 1 : 0 }))
                if (i === watched)
                    list.push(model.row("person", "Ana", { accessID: "ana" }))
            }
            return list
        }
        TestRows.set(rows, lineup(-1, 40))
        model.lineup = rows
        show()
        const list = findChild(sidebar, "lineupList")
        list.contentY = 600
        waitForRendering(sidebar)
        const shown = row("simulator:S20")
        verify(shown.mapToItem(list, 0, 0).y >= 0 && shown.mapToItem(list, 0, 0).y < list.height)

        // Ana starts watching the row in sight, and the last simulator goes.
        TestRows.set(rows, lineup(20, 39))
        compare(list.contentY, 600)
        verify(row("simulator:S20") === shown)
        compare(findChild(shown, "badge").text, "1")
        compare(list.count, 41)
        tryVerify(() => findChild(sidebar, "person:ana"))
    }

    function test_theArrowKeysMoveBetweenSimulators() {
        fillLineup()
        model.stageDeviceID = "A"
        show()
        findChild(sidebar, "lineupList").forceActiveFocus()
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Up)  // nothing above the first simulator
        compare(model.calls, ["selectStageDevice P"])
    }
}
