import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/lumvane/panels"
import "../../shell/views"

TestCase {
    id: testCase
    name: "AccessRow"
    width: 360
    height: 120
    visible: true
    when: windowShown

    Component {
        id: row
        AccessRowContent {
            width: 340
            row: ({name: "Ana", initial: "A", device: "", timeText: "Not used yet", dot: "",
                   isSwitchOn: true, isSwitchEnabled: true, isAvatarDimmed: false, isLocal: false})
        }
    }

    SignalSpy { id: switchedSpy; signalName: "switched" }
    MarkupProbe { id: probe }

    function init() {
        failOnWarning(/^(qrc|file):/)  // a warning of the views is a failure
    }

    // A name, a device (the browser's label) and a time line with markup show as written.
    function test_namesAndLabelsShowAsWritten() {
        const content = createTemporaryObject(row, testCase)
        for (const name of probe.names) {
            content.row = Object.assign({}, content.row, {name: name, initial: name[0], device: name + " 17",
                                                          timeText: "Watching for 5m \u00b7 " + name})
            waitForRendering(content)
            compare(probe.misdrawn(content), [])
        }
    }

    // The model refuses: the row's value stays on, and so does the switch.
    function test_aRefusedFlipSnapsBack() {
        const content = createTemporaryObject(row, testCase)
        switchedSpy.target = content
        const toggle = findChild(content, "pauseSwitch")
        verify(toggle.checked)
        mouseClick(toggle)
        compare(switchedSpy.count, 1)
        compare(switchedSpy.signalArguments[0][0], false)
        verify(toggle.checked)
        // The model agrees later: the switch follows the model again.
        content.row = Object.assign({}, content.row, {isSwitchOn: false})
        verify(!toggle.checked)
    }

    function test_theLocalAccessHasALockAndNoSwitch() {
        const content = createTemporaryObject(row, testCase)
        content.row = Object.assign({}, content.row, {isLocal: true})
        verify(!findChild(content, "pauseSwitch").visible)
    }
}
