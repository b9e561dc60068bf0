import QtQuick
import QtQuick.Controls
import QtTest
import Lumvane
import "qrc:/lumvane/qml"
import "qrc:/lumvane/panels"
import "../../shell/views"

// The inspector's host cards over small fakes of the model, the panels and the inspector object:
// what they hand to the model, and what they show from the inspector's answers.
TestCase {
    id: testCase
    name: "InspectorCards"
    when: windowShown
    visible: true
    width: 900
    height: 700

    Component {
        id: modelComponent
        QtObject {
            property bool isStageShown: true
            property string accessFileProblem: ""
            property string saveProblem: ""
            property string selectedAccessID: ""
            property var calls: []
            function certificateExpiryText() { return "" }
            function selectAccess(id) { calls.push("selectAccess " + id); selectedAccessID = id }
            function setPaused(id, paused) { calls.push("setPaused " + id + " " + paused) }
            function setAccessType(id, type) { calls.push("setAccessType " + id + " " + type) }
            function renewAccess(id, days) { calls.push("renewAccess " + id + " " + days) }
            function removeAccess(id) { calls.push("removeAccess " + id) }
        }
    }
    Component {
        id: panelsComponent
        QtObject {
            property string name: "Ana"
            function accessRow(id, now) {
                return { name: id === "g" ? "Agent (guest)" : name, initial: "A", device: "", timeText: "Not used yet",
                         dot: "", isSwitchOn: true, isSwitchEnabled: true, isAvatarDimmed: false, isLocal: false }
            }
            function invalidAttemptsNote() { return "" }
            function makeActivityCard() { return null }
        }
    }
    Component {
        id: inspectorComponent
        QtObject {
            property int revision: 0
            property var details: ({ showsSimulator: true, simulator: "iPhone 16 · iOS 18.2", isLocal: false,
                                     type: "viewOnly", typeName: "View only", showsExpiry: true,
                                     expiryTitle: "No expiry", link: "https://studio.local:47380/#token=t",
                                     removeLabel: "Remove Ana" })
            function accessesCard() {
                return { accesses: ["a", "g"], simulatorOff: [], emptyText: "", xcodeProblem: "" }
            }
            function accessDetails(id, now) { return details }
            function expiryChoices() { return [{ days: 1, title: "In 1 day" }, { days: 0, title: "No expiry" }] }
            // The stored name, as the dialog must show it.
            property string name: "Ana"
            function removalTitle(id) { return id === "g" ? "Remove guest?" : "Remove " + name + "?" }
            function sessionsToday(now) { return { count: 3, text: "sessions today" } }
        }
    }
    Component {
        id: cardComponent
        AccessesCard { width: 340; height: 600 }
    }
    Component {
        id: activityComponent
        ActivitySmallCard { width: 320 }
    }

    function init() {
        failOnWarning(/^(qrc|file):/)  // a warning of the views is a failure
    }

    function make(component) {
        // Kept past the card, which reads them until it goes.
        const model = modelComponent.createObject(testCase)
        const panels = panelsComponent.createObject(testCase)
        const inspector = inspectorComponent.createObject(testCase)
        const made = createTemporaryObject(component, testCase,
                                           component === cardComponent ? { model: model, panels: panels, inspector: inspector }
                                                                       : { panels: panels, inspector: inspector })
        return { model: model, panels: panels, inspector: inspector, item: made }
    }

    MarkupProbe { id: probe }

    // A stored name with markup shows as written in the rows, the details and the removal's title.
    function test_namesShowAsWritten() {
        const made = make(cardComponent)
        made.panels.name = probe.names[1]
        made.inspector.name = probe.names[0]
        made.inspector.details = Object.assign({}, made.inspector.details,
                                               { simulator: probe.names[2], removeLabel: "Remove " + probe.names[0] })
        made.model.selectedAccessID = "a"
        waitForRendering(made.item)
        compare(probe.misdrawn(made.item), [])
        mouseClick(findChild(made.item, "removeButton"))
        const dialog = findChild(made.item, "removalDialog")
        tryVerify(() => dialog.opened)
        compare(dialog.title, "Remove " + probe.names[0] + "?")
        compare(probe.misdrawn(dialog.header), [])
        dialog.reject()
        tryVerify(() => !dialog.visible)
    }

    // The removal asks first, names the stored name, and removes only on confirmation.
    function test_removalIsConfirmedAndNamesTheStoredName() {
        const made = make(cardComponent)
        made.model.selectedAccessID = "g"
        waitForRendering(made.item)
        const remove = findChild(made.item, "removeButton")
        verify(remove)
        compare(remove.Accessible.name, "Remove Ana")
        mouseClick(remove)
        const dialog = findChild(made.item, "removalDialog")
        tryVerify(() => dialog.opened)
        compare(dialog.title, "Remove guest?")
        compare(made.model.calls.filter(call => call.startsWith("removeAccess")).length, 0)
        dialog.reject()
        tryVerify(() => !dialog.opened)
        compare(made.item.accessToRemove, "")
        compare(made.model.calls.filter(call => call.startsWith("removeAccess")).length, 0)

        mouseClick(remove)
        tryVerify(() => dialog.opened)
        dialog.accept()
        compare(made.model.calls.filter(call => call.startsWith("removeAccess")), ["removeAccess g"])
        tryVerify(() => made.item.accessToRemove === "")
    }

    // Choosing the type the access has calls nothing; the other one changes it.
    function test_theTypePickerChangesOnlyToTheOtherType() {
        const made = make(cardComponent)
        made.model.selectedAccessID = "a"
        waitForRendering(made.item)
        const picker = findChild(made.item, "typePicker")
        verify(picker.visible)
        picker.activated("viewOnly")
        compare(made.model.calls.filter(call => call.startsWith("setAccessType")).length, 0)
        picker.activated("control")
        compare(made.model.calls.filter(call => call.startsWith("setAccessType")), ["setAccessType a control"])
    }

    // A local access shows its type as plain text, and no expiry.
    function test_aLocalAccessShowsItsTypeAsTextAndNoExpiry() {
        const made = make(cardComponent)
        made.inspector.details = Object.assign({}, made.inspector.details,
                                               { isLocal: true, showsExpiry: false, showsSimulator: false })
        made.model.selectedAccessID = "a"
        waitForRendering(made.item)
        verify(findChild(made.item, "typeName").visible)
        verify(!findChild(made.item, "typePicker").visible)
        verify(!findChild(made.item, "expiryMenu").visible)
        verify(!findChild(made.item, "simulatorLine").visible)
    }

    // The summary counts today's sessions; the card starts closed each time it is made.
    function test_theActivityCardStartsClosedWithTodaysCount() {
        const made = make(activityComponent)
        verify(!made.item.isOpen)
        verify(findChild(made.item, "summary").text.indexOf("sessions today") >= 0)
        verify(findChild(made.item, "summary").text.indexOf(">3<") >= 0)
    }
}
