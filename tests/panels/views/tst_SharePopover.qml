import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/lumvane/panels"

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

    // The model's link host, which may change while the page shows.
    property string host: "localhost"

    Component {
        id: popover
        SharePopoverContent {
            form: FakeForm {}
            linkPage: id => ({title: "Link for Ana", label: "View only", expiry: "Never expires",
                              link: "https://" + testCase.host + ":47380/#token=t"})
        }
    }

    SignalSpy { id: doneSpy; signalName: "done" }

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
