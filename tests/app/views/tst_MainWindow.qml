import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/lumvane/qml"
import "../../shell/views"

TestCase {
    id: testCase
    name: "MainWindow"
    when: windowShown

    Component { id: modelComponent; FakeModel {} }
    Component { id: shellComponent; FakeShell {} }
    Component { id: updatesComponent; FakeUpdates {} }
    Component { id: panelsComponent; FakePanels {} }
    Component { id: welcomeComponent; FakeWelcome {} }
    Component { id: windowComponent; MainWindow {} }
    MarkupProbe { id: probe }

    property QtObject model
    property QtObject shell
    property QtObject updates
    property var window

    function init() {
        failOnWarning(/^(qrc|file):/)  // a warning of the views is a failure
        model = modelComponent.createObject(testCase)
        shell = shellComponent.createObject(testCase)
        updates = updatesComponent.createObject(testCase)
        window = createTemporaryObject(windowComponent, testCase, { model: model, shell: shell, updates: updates,
                                                                    panes: panelsComponent.createObject(testCase),
                                                                    welcome: welcomeComponent.createObject(testCase) })
        verify(window)
        tryVerify(() => window.visible)
    }

    function action(name) {
        const found = findChild(window.menuBar, name)
        verify(found, name)
        return found
    }

    function test_window() {
        compare(window.objectName, "main")
        compare(window.title, "Lumvane")
        compare(window.width, 1180)
        compare(window.height, 740)
        verify(shell.calls.includes("mainWindowAppeared"))
    }

    function test_shareFollowsTheSharingSwitch() {
        verify(!action("share").enabled)
        action("share").trigger()
        verify(!model.calls.includes("showSharePopover"))
        model.isSharingOn = true
        verify(action("share").enabled)
        action("share").trigger()
        compare(model.calls, ["showSharePopover"])
    }

    function test_copyLinkListsTheLinksAndIsDisabledWithoutAccesses() {
        const menu = findChild(window.menuBar, "copyLink")
        verify(!menu.enabled)
        compare(menu.count, 0)
        model.accesses.count = 2
        model.linkItems.append({ id: "ID-1", title: "Ana · iPhone 16 · Control" })
        model.linkItems.append({ id: "ID-2", title: "Ben · iPad Air · View only" })
        verify(menu.enabled)
        compare(menu.count, 2)
        compare(menu.itemAt(1).text, "Ben · iPad Air · View only")
        menu.itemAt(1).triggered()
        compare(model.calls, ["copyLink ID-2"])
    }

    // A name holding markup is shown as written; an image in it is neither fetched nor drawn.
    function test_copyLinkShowsNamesAsWritten() {
        const menu = findChild(window.menuBar, "copyLink")
        model.accesses.count = probe.names.length
        for (const name of probe.names)
            model.linkItems.append({ id: "ID-" + name, title: name + " · iPhone 16 · Control" })
        compare(menu.count, probe.names.length)
        for (let i = 0; i < menu.count; ++i) {
            compare(menu.itemAt(i).text, probe.names[i] + " · iPhone 16 · Control")
            compare(probe.misdrawn(menu.itemAt(i)), [])
        }
        menu.itemAt(0).triggered()
        compare(model.calls, ["copyLink ID-<img src=x>"])
    }

    function test_aRefusedShareLeavesTheToggleOff() {
        const toggle = action("shareSimulator")
        verify(!toggle.checked)
        toggle.trigger()
        compare(model.calls, ["setSharing true"])
        verify(!toggle.checked)
        model.isSharing = true
        verify(toggle.checked)
    }

    function test_updatesCheckFollowsTheUpdater() {
        verify(!action("checkForUpdates").enabled)
        updates.canCheck = true
        action("checkForUpdates").trigger()
        compare(updates.calls, ["checkForUpdates"])
    }

    function test_commandsReachTheShellAndTheModel() {
        action("about").trigger()
        action("settings").trigger()
        action("quit").trigger()
        compare(shell.calls.slice(-3), ["showAbout", "openSettings", "quit"])
        action("welcome").trigger()
        compare(model.calls, ["requestWelcome welcome"])
        action("showSidebar").trigger()
        compare(model.showsLineup, false)
        verify(!action("showSidebar").checked)
    }

    function test_closingHidesToTheTrayAndTheShellBringsItBack() {
        window.close()
        verify(shell.calls.includes("mainWindowClosing"))
        tryVerify(() => !window.visible)
        shell.mainWindowAsked()
        tryVerify(() => window.visible)
        compare(shell.calls.filter(call => call === "mainWindowAppeared").length, 2)
    }

    function test_theStageFillsTheWindow() {
        const stage = findChild(window.contentItem, "stage")
        verify(stage)
        compare(stage.width, window.contentItem.width)
        compare(stage.height, window.contentItem.height)
    }
}
