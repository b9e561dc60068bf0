import QtQuick
import QtQuick.Controls
import QtTest
import Lumvane
import "qrc:/lumvane/qml"
import "../../shell/views"

TestCase {
    id: testCase
    name: "StageView"
    when: windowShown

    Component { id: modelComponent; FakeModel {} }
    MarkupProbe { id: probe }
    Component {
        id: updatesComponent
        QtObject {
            property string waitingUpdate: ""
            property int shown: 0
            function showUpdate() { shown += 1 }
        }
    }
    Component {
        id: windowComponent
        Window {
            id: shown
            property alias stage: stage
            required property QtObject model
            property QtObject updates: null
            width: 1180
            height: 740
            visible: true
            StageView {
                id: stage
                anchors.fill: parent
                model: shown.model
                updates: shown.updates
            }
        }
    }

    property QtObject model
    property var window

    function init() {
        failOnWarning(/^(qrc|file):/)  // a warning of the views is a failure
        model = modelComponent.createObject(testCase)
        window = createTemporaryObject(windowComponent, testCase, { model: model })
        verify(window)
        tryVerify(() => window.visible)
        window.requestActivate()
    }

    function child(name) {
        const found = findChild(window.stage, name)
        verify(found, name)
        return found
    }

    function test_theToolbarOffersAWaitingUpdateAndShowsIt() {
        const updates = updatesComponent.createObject(testCase)
        window.updates = updates
        const item = child("updateItem")
        verify(!item.visible)
        updates.waitingUpdate = "2.1 (210)"
        verify(item.visible)
        compare(item.text, "Update Available")
        mouseClick(item)
        compare(updates.shown, 1)
        // Beside the inspector's toolbar, not under it, while the inspector is hidden.
        model.showsPanel = false
        const bar = child("shareButton").parent
        tryVerify(() => item.mapToItem(null, item.width, 0).x <= bar.mapToItem(null, 0, 0).x)
        updates.waitingUpdate = ""
        verify(!item.visible)
    }

    function test_visibilityIsReportedOnShowingAndClosingClearsBothFlags() {
        tryVerify(() => model.isStageShown)
        tryVerify(() => model.isWindowActive)
        verify(child("cardClock").running)
        window.close()
        tryVerify(() => !model.isStageShown)
        verify(!model.isWindowActive)
        verify(!child("cardClock").running)
        verify(!child("skyClock").running)
        verify(!child("lineupClock").running)
        // The sidebar's people move on the stage's lineup clock, and on nothing else.
        compare(child("lineupSidebar").now, child("lineupClock").now)
        // Shown again, the window reports at once, without waiting for anything else.
        window.show()
        tryVerify(() => model.isStageShown)
        verify(child("cardClock").running)
    }

    function test_minimisingStopsTheClocks() {
        tryVerify(() => model.isStageShown)
        window.showMinimized()
        tryVerify(() => !model.isStageShown)
        verify(!child("skyClock").running)
        window.showNormal()
        tryVerify(() => model.isStageShown)
        verify(child("skyClock").running)
    }

    function test_placesForTheLineupTheStripAndTheInspector() {
        compare(child("lineupPlace").width, 256)
        compare(child("stripPlace").height, 66)
        compare(child("inspector").width, 340)
        verify(child("railPlace"))
        model.showsLineup = false
        verify(!child("lineupPlace").visible)
        model.showsPanel = false
        verify(!child("inspector").visible)
        // The stage column takes the room.
        tryCompare(child("stageColumn"), "width", window.width)
    }

    function test_shareIsDisabledWhileSharingIsOff() {
        const share = child("shareButton")
        verify(!share.enabled)
        mouseClick(share)
        verify(!model.isSharePresented)
        model.isSharingOn = true
        verify(share.enabled)
        mouseClick(share)
        verify(model.isSharePresented)
        tryVerify(() => child("sharePopover").opened)
        // Pressed again while it shows, the button leaves the popover as it is.
        share.clicked()
        verify(model.isSharePresented)
        verify(child("sharePopover").opened)
    }

    function test_inspectorToggleFlipsItsName() {
        const toggle = child("inspectorToggle")
        compare(toggle.text, "Hide Panel")
        mouseClick(toggle)
        verify(!model.showsPanel)
        compare(toggle.text, "Show Panel")
        mouseClick(toggle)
        verify(model.showsPanel)
    }

    function test_titleNamesTheChosenSimulatorAndPicksAmongSeveral() {
        const title = child("title")
        model.lineup.append({ kind: "simulator", family: "iPhone", simulatorID: "A", title: "iPhone 16", detail: "iOS 18.2",
                              connected: 0, accessID: "", isElsewhere: false })
        // A chosen id that is not running: no title.
        model.stageDeviceID = "GONE"
        verify(!title.visible)
        model.stageDeviceID = "A"
        verify(title.visible)
        compare(child("stageTitleName").text, "iPhone 16")
        // One simulator: a label, not a picker.
        verify(!title.isPicker)
        verify(!child("stageTitle").enabled)
        model.lineup.append({ kind: "simulator", family: "iPad", simulatorID: "B", title: "iPad Air", detail: "iPadOS 18.2",
                              connected: 0, accessID: "", isElsewhere: false })
        verify(title.isPicker)
        mouseClick(child("stageTitle"))
        const picker = child("stagePicker")
        tryVerify(() => picker.opened)
        // iPhone, iPhone 16, iPad, iPad Air.
        compare(picker.count, 4)
        verify(!picker.itemAt(2).enabled)
        picker.itemAt(3).triggered()
        compare(model.calls, ["selectStageDevice B"])
    }

    function test_headlineShowsTheModelsWords() {
        compare(child("headlineTitle").text, "Nobody can get in")
        compare(child("headlineDetail").text, "Choose Share to let people in")
        model.headline = { symbolName: "person.2.slash", title: "Nobody connected", detail: "" }
        tryVerify(() => !child("headlineDetail").visible, 2500)
    }

    // Between the clock's ticks, the sky and the headline follow the model's changes at once.
    function test_theSkyAndTheHeadlineFollowTheModel() {
        tryVerify(() => model.isStageShown)
        compare(child("sky").mood, "off")
        model.mood = "idle"
        model.isSharingOn = true
        compare(child("sky").mood, "idle")
        model.headline = { symbolName: "eye", title: "Ana is watching", detail: "" }
        model.presences.append({ accessID: "ana", name: "Ana", browser: "Safari", address: "10.0.0.9" })
        compare(child("headlineTitle").text, "Ana is watching")
        model.mood = "watching"
        model.stageDeviceID = "B"
        compare(child("sky").mood, "watching")
    }

    // Shown in the window's own layout, the sidebar centres the chosen row at once.
    function test_theChosenRowIsCentredWhenTheWindowFirstShows() {
        const shownModel = modelComponent.createObject(testCase)
        shownModel.lineup.append({ kind: "groupTitle", family: "iPhone", simulatorID: "", title: "iPhone", detail: "",
                                   connected: 0, accessID: "", isElsewhere: false })
        for (let i = 0; i < 40; ++i)
            shownModel.lineup.append({ kind: "simulator", family: "iPhone", simulatorID: "S" + i, title: "iPhone " + i,
                                       detail: "iOS 18.2", connected: 0, accessID: "", isElsewhere: false })
        shownModel.stageDeviceID = "S30"
        const shown = createTemporaryObject(windowComponent, testCase, { model: shownModel })
        tryVerify(() => shown.visible)
        const list = findChild(shown.stage, "lineupList")
        tryVerify(() => list.height > 0 && findChild(shown.stage, "simulator:S30"))
        const chosen = findChild(shown.stage, "simulator:S30")
        fuzzyCompare(chosen.mapToItem(list, 0, chosen.height / 2).y, list.height / 2, 1)
    }

    // Names, simulator names and the headline's words come from outside: each shows as written.
    function test_namesShowAsWritten() {
        model.lineup.append({ kind: "simulator", family: "iPhone", simulatorID: "A", title: probe.names[0],
                              detail: probe.names[1], connected: 0, accessID: "", isElsewhere: false })
        model.lineup.append({ kind: "simulator", family: "iPad", simulatorID: "B", title: probe.names[2],
                              detail: "iPadOS 18.2", connected: 0, accessID: "", isElsewhere: false })
        model.stageDeviceID = "A"
        model.headline = { symbolName: "eye", title: probe.names[1] + " is watching", detail: probe.names[2] }
        model.isSharingOn = true
        waitForRendering(window.stage)
        compare(probe.misdrawn(window.stage), [])
        mouseClick(child("stageTitle"))
        const picker = child("stagePicker")
        tryVerify(() => picker.opened)
        for (let i = 0; i < picker.count; ++i)
            compare(probe.misdrawn(picker.itemAt(i)), [])
        picker.close()
    }

    function test_gridButtonOpensTheSettingsThatWriteTheStoredGrid() {
        const button = child("gridButton")
        compare(button.Accessible.description, "Off")
        mouseClick(button)
        const popover = child("gridPopover")
        tryVerify(() => popover.opened)
        const toggle = findChild(popover.contentItem, "showsGrid")
        mouseClick(toggle)
        verify(model.showsGrid)
        compare(button.Accessible.description, "On")
        const field = findChild(popover.contentItem, "stepField")
        compare(field.text, "8")
        field.text = "12"
        field.editingFinished()
        compare(model.gridStep, 12)
        // Text that is no number leaves the step, and the field shows it again.
        field.text = "twelve"
        field.editingFinished()
        compare(model.gridStep, 12)
        compare(field.text, "12")
        // Numbers outside the steps the stepper offers, however large, are brought into them.
        for (const [typed, step] of [["3000000000", 200], ["1e12", 200], ["0", 2], ["-5", 2], ["201", 200]]) {
            field.text = typed
            field.editingFinished()
            compare(model.gridStep, step, typed)
        }
        field.text = "12"
        field.editingFinished()
        const picker = findChild(popover.contentItem, "colorPicker")
        compare(picker.displayText, "Red")
        picker.activated(1)
        compare(model.gridColor, "blue")
        // Clicking outside closes it.
        mouseClick(window.stage, 5, window.height - 5)
        tryVerify(() => !popover.opened)
        verify(!button.isConfiguring)
    }
}
