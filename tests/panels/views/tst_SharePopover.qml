import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/lumvane/panels"
import "../../shell/views"

TestCase {
    id: testCase
    name: "SharePopover"
    width: 420
    height: 600
    visible: true
    when: windowShown

    // A form that can always submit and hands over "A1" on each submission.
    component FakeForm: QtObject {
        property string mode: "new"
        property string name: ""
        property string accessType: "viewOnly"
        property string simulatorID: "A"
        property int expiryDays: 30
        property string existingID: ""
        property string problem: ""
        property bool canSubmit: true
        property bool isNameTaken: false
        property bool isSimulatorFull: false
        property var existingAccesses: []
        property var bootedSimulators: [{identifier: "A", title: "iPhone 16 · iOS 26.0"}]
        property var expiryChoices: [{days: 1, title: "In 1 day"}, {days: 30, title: "In 30 days"}]
        property int submissions: 0
        signal shared(string id)
        function appear() {}
        function submit() {
            ++submissions
            if (canSubmit)
                shared("A1")
        }
    }

    // The model's link host, which may change while the page shows, and the page's title.
    property string host: "localhost"
    property string pageTitle: "Link for Ana"

    Component {
        id: popover
        SharePopoverContent {
            form: FakeForm {}
            linkPage: id => ({title: testCase.pageTitle, label: "View only", expiry: "Never expires",
                              link: "https://" + testCase.host + ":47380/#token=t"})
        }
    }

    SignalSpy { id: doneSpy; signalName: "done" }
    MarkupProbe { id: probe }

    function init() {
        failOnWarning(/^(qrc|file):/)  // a warning of the views is a failure
    }

    // Simulator and access names in the pickers, and the name in the link page's title, show as
    // written.
    function test_namesShowAsWritten() {
        testCase.pageTitle = "Link for " + probe.names[0]
        const content = createTemporaryObject(popover, testCase)
        content.form.bootedSimulators = probe.names.map((name, i) => ({identifier: "S" + i, title: name}))
        content.form.simulatorID = "S0"
        content.form.existingAccesses = probe.names.map((name, i) => ({id: "A" + i, title: name}))
        content.form.existingID = "A1"
        for (const mode of ["new", "existing"]) {
            content.form.mode = mode
            const picker = findChild(content, mode === "new" ? "simulatorPicker" : "accessPicker")
            verify(picker)
            picker.popup.open()
            tryVerify(() => picker.popup.opened)
            waitForRendering(content)
            compare(picker.count, probe.names.length)
            compare(probe.misdrawn(picker.popup.contentItem), [])
            picker.popup.close()
            tryVerify(() => !picker.popup.visible)
        }
        compare(probe.misdrawn(content), [])
        content.form.submit()
        waitForRendering(content)
        compare(content.page.title, "Link for " + probe.names[0])
        compare(probe.misdrawn(content), [])
        testCase.pageTitle = "Link for Ana"
    }

    function test_returnInTheNameFieldCreatesOnceAndDoesNotAlsoFireDone() {
        const content = createTemporaryObject(popover, testCase)
        doneSpy.target = content
        doneSpy.clear()
        const field = findChild(content, "nameField")
        tryVerify(() => field.activeFocus)
        keyClick("A")
        keyClick(Qt.Key_Return)
        compare(content.form.submissions, 1)
        compare(content.sharedID, "A1")
        compare(doneSpy.count, 0)
        // Return on the link page is Done.
        keyClick(Qt.Key_Return)
        compare(doneSpy.count, 1)
        compare(doneSpy.signalArguments[0][0], "A1")
        compare(content.form.submissions, 1)
    }

    function test_theLinkPageReadsTheLinkAgainWhenItMayHaveChanged() {
        testCase.host = "localhost"
        const content = createTemporaryObject(popover, testCase)
        content.form.submit()
        const field = findChild(content, "linkField")
        compare(field.text, "https://localhost:47380/#token=t")
        testCase.host = "192.168.1.4"
        content.linkRevision = 1
        compare(field.text, "https://192.168.1.4:47380/#token=t")
        compare(content.page.title, "Link for Ana")
    }

    function test_returnWithAnInvalidFormDoesNothing() {
        const content = createTemporaryObject(popover, testCase)
        content.form.canSubmit = false
        tryVerify(() => findChild(content, "nameField").activeFocus)
        keyClick(Qt.Key_Return)
        compare(content.sharedID, "")
        verify(!findChild(content, "submitButton").enabled)
    }
}
