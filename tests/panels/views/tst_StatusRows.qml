import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/lumvane/panels"
import "../../shell/views"

TestCase {
    id: testCase
    name: "StatusRows"
    width: 360
    height: 120
    visible: true
    when: windowShown

    Component {
        id: statusRow
        StatusRow { title: "Notifications" }
    }
    Component {
        id: warning
        SettingsWarning {}
    }
    Component {
        id: checkLabel
        CheckLabel {}
    }
    MarkupProbe { id: probe }

    function init() {
        failOnWarning(/^(qrc|file):/)  // a warning of the views is a failure
    }

    // The detail wins whatever isOK says; without one the standard word follows isOK.
    function test_theDetailWinsOverTheStandardWords_data() {
        return [
            {tag: "ok with detail", isOK: true, detail: "Xcode 27.2", text: "Xcode 27.2", symbol: "checkmark.circle.fill"},
            {tag: "missing with detail", isOK: false, detail: "Xcode 26.1", text: "Xcode 26.1", symbol: "exclamationmark.triangle.fill"},
            {tag: "ok", isOK: true, detail: undefined, text: "Allowed", symbol: "checkmark.circle.fill"},
            {tag: "missing", isOK: false, detail: undefined, text: "Not allowed", symbol: "exclamationmark.triangle.fill"},
        ]
    }
    function test_theDetailWinsOverTheStandardWords(data) {
        const row = createTemporaryObject(statusRow, testCase, {isOK: data.isOK, detail: data.detail})
        const check = row.children[2]
        compare(check.text, data.text)
        compare(check.children[0].symbol, data.symbol)
    }

    // A key handed over as text is shown as it is, never looked up.
    function test_warningsShowTheirTextVerbatim() {
        const line = createTemporaryObject(warning, testCase, {text: "settings_msg_allowed"})
        compare(line.children[1].text, "settings_msg_allowed")
    }

    // Reasons and details may hold a name, a browser label or a file name: all show as written.
    function test_textsFromOutsideShowAsWritten() {
        for (const text of probe.names) {
            const row = createTemporaryObject(statusRow, testCase, {isOK: false, detail: text})
            compare(probe.misdrawn(row), [])
            const line = createTemporaryObject(warning, testCase, {text: "In use by " + text + " at 10.0.0.9"})
            compare(probe.misdrawn(line), [])
            const check = createTemporaryObject(checkLabel, testCase, {text: text})
            compare(probe.misdrawn(check), [])
        }
    }
}
