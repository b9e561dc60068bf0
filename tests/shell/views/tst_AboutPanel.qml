import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/lumvane/qml"

TestCase {
    id: testCase
    name: "AboutPanel"
    when: windowShown

    Component { id: shellComponent; FakeShell {} }
    Component { id: panelComponent; AboutPanel {} }

    function init() {
        failOnWarning(/^(qrc|file):/)  // a warning of the views is a failure
    }

    function test_showsTheCreditsAndTheTitle() {
        const shell = shellComponent.createObject(testCase)
        const panel = createTemporaryObject(panelComponent, testCase, { shell: shell })
        panel.bringForward()
        tryVerify(() => panel.visible)
        compare(panel.title, "About Lumvane")
        compare(findChild(panel.contentItem, "credits").text, "Video line\n\n1.22")
    }
}
