import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/lumvane/qml"

TestCase {
    id: testCase
    name: "SettingsWindow"
    when: windowShown

    Component { id: modelComponent; FakeModel {} }
    Component { id: shellComponent; FakeShell {} }
    Component { id: updatesComponent; FakeUpdates {} }
    Component { id: windowComponent; SettingsWindow {} }

    function make(trayNote) {
        const model = modelComponent.createObject(testCase)
        const shell = shellComponent.createObject(testCase, { trayNote: trayNote })
        const updates = updatesComponent.createObject(testCase)
        return createTemporaryObject(windowComponent, testCase, { model: model, shell: shell, updates: updates })
    }

    function test_sevenTabsInOrder() {
        const window = make("")
        window.bringForward()
        const tabs = findChild(window.contentItem, "tabs")
        const titles = []
        for (let i = 0; i < tabs.count; ++i)
            titles.push(tabs.itemAt(i).text)
        compare(titles, ["General", "Network", "Certificate", "Open App", "Sessions", "Notifications",
                         "This Computer"])
        compare(window.width, 620)
    }

    function test_theGeneralPaneSaysWhyTheTrayAndUpdatesAreOff() {
        const data = [
            { note: "", trayShown: false },
            { note: "This desktop shows no tray icons.", trayShown: true }
        ]
        for (const row of data) {
            const window = make(row.note)
            window.bringForward()
            compare(findChild(window.contentItem, "trayNote").visible, row.trayShown, row.note)
            compare(findChild(window.contentItem, "updatesNote").text, "Updates are not set up in this build.")
        }
    }

    function test_theWindowCountsItselfWhileOnScreen() {
        const window = make("")
        window.bringForward()
        tryVerify(() => window.visible)
        window.bringForward()
        window.close()
        tryVerify(() => !window.visible)
        compare(window.model.calls, ["settingsPaneAppeared", "settingsPaneDisappeared"])
    }
}
