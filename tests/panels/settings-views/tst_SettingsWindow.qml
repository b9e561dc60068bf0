import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/lumvane/qml"
import "../../shell/views"

TestCase {
    id: testCase
    name: "SettingsWindow"
    when: windowShown

    Component { id: modelComponent; FakeModel {} }
    Component { id: shellComponent; FakeShell {} }
    Component { id: updatesComponent; FakeUpdates {} }
    Component { id: panelsComponent; FakePanels {} }
    Component { id: windowComponent; SettingsWindow {} }
    MarkupProbe { id: probe }

    function make(trayNote, updater) {
        const model = modelComponent.createObject(testCase)
        const shell = shellComponent.createObject(testCase, { trayNote: trayNote })
        const updates = updatesComponent.createObject(testCase, updater || {})
        const panels = panelsComponent.createObject(testCase)
        const window = createTemporaryObject(windowComponent, testCase,
                                             { model: model, shell: shell, updates: updates, panels: panels })
        window.bringForward()
        tryVerify(() => window.visible)
        panels.calls = []  // the apps' first load
        return window
    }

    function child(window, name) {
        const found = findChild(window.contentItem, name)
        verify(found, name)
        return found
    }

    function test_sevenTabsInOrderEachOpening() {
        const window = make("")
        const tabs = child(window, "tabs")
        const titles = []
        for (let i = 0; i < tabs.count; ++i)
            titles.push(tabs.itemAt(i).text)
        compare(titles, ["General", "Network", "Certificate", "Open App", "Sessions", "Notifications",
                         "This Computer"])
        const panes = ["generalPane", "networkPane", "certificatePane", "openAppPane", "sessionsPane",
                       "notificationsPane", "thisComputerPane"]
        for (let i = 0; i < tabs.count; ++i) {
            tabs.currentIndex = i
            const pane = child(window, panes[i])
            tryVerify(() => pane.visible, 1000, panes[i])
            // The window is as tall as the tab, within the screen's reach.
            verify(window.height >= Math.min(pane.wantedHeight, 600), panes[i])
        }
        compare(window.width, 620)
    }

    function test_theGeneralPaneSaysWhyTheTrayAndUpdatesAreOff() {
        const data = [
            { note: "", trayShown: false },
            { note: "This desktop shows no tray icons.", trayShown: true }
        ]
        for (const row of data) {
            const window = make(row.note)
            compare(child(window, "trayNote").visible, row.trayShown, row.note)
            compare(child(window, "updatesNote").text, "Updates are not set up in this build.")
            verify(!child(window, "checkNow").enabled)
            verify(!child(window, "checksAutomatically").enabled)
        }
    }

    function test_aConfiguredUpdaterHasAWorkingAutomaticCheckSwitch() {
        const window = make("", { unavailableNote: "", canCheck: true, checksAutomatically: true })
        const row = child(window, "checksAutomatically")
        verify(row.enabled)
        verify(child(window, "checkNow").enabled)
        const control = findChild(row, "switch")
        verify(control.checked)
        mouseClick(control)
        compare(window.updates.checksAutomatically, false)
        verify(!control.checked)
        mouseClick(control)
        compare(window.updates.checksAutomatically, true)
    }

    function test_theWindowCountsItselfWhileOnScreen() {
        const window = make("")
        window.bringForward()
        window.close()
        tryVerify(() => !window.visible)
        window.close()
        compare(window.model.calls, ["settingsPaneAppeared", "settingsPaneDisappeared"])
    }

    function test_aFailedLoginChangeSnapsBackWithItsMessage() {
        const window = make("")
        const row = child(window, "openAtLogin")
        const control = findChild(row, "switch")
        mouseClick(control)
        compare(window.model.calls, ["settingsPaneAppeared", "changeLoginItem true"])
        verify(!control.checked)
        const problem = child(window, "loginProblem")
        verify(problem.visible)
        compare(problem.text, "Lumvane could not be set to open at login: refused.")
    }

    function test_aRefusedSharingSwitchStaysOffAndOpensTheInstallSheet() {
        const window = make("")
        const control = findChild(child(window, "sharing"), "switch")
        mouseClick(control)
        verify(!control.checked)
        compare(window.model.presentedCertificateSheet, "installOnThisMac")
        window.model.isCertificateTrustedOnThisMac = true
        mouseClick(control)
        verify(control.checked)
    }

    function test_pickersShowTheStoredChoiceAndActOnlyOnTheOwnersChoice() {
        const window = make("")
        child(window, "tabs").currentIndex = 4
        const picker = findChild(child(window, "idleMinutes"), "picker")
        compare(picker.currentIndex, 1)
        window.panels.idleChoice = -1  // a stored 20
        compare(picker.currentIndex, -1)
        compare(picker.displayText, "")
        compare(window.panels.calls, [])
        picker.activated(4)
        compare(window.panels.calls, ["choosePeriod idleMinutes 4"])
        compare(picker.currentIndex, -1)  // the stored value shows until the store tells of the change
    }

    function test_theRestartRowFollowsTheLanguage() {
        const window = make("")
        const row = child(window, "restartRow")
        verify(!row.visible)
        findChild(child(window, "language"), "picker").activated(2)
        compare(window.panels.calls, ["chooseLanguage 2"])
        window.panels.showsRestartRow = true
        verify(row.visible)
    }

    function test_theNetworkTabShowsThePortUngrouped() {
        const window = make("")
        child(window, "tabs").currentIndex = 1
        compare(child(window, "port").text, "47380")
    }

    function test_theNotificationSwitchesStayEditableAndTheDeniedLineShows() {
        const window = make("")
        child(window, "tabs").currentIndex = 5
        const denied = child(window, "notAllowed")
        verify(!denied.visible)
        window.model.notificationStatus = "denied"
        verify(denied.visible)
        const control = findChild(child(window, "notice1"), "switch")
        verify(control.enabled)
        control.toggle()
        control.toggled()
        compare(window.panels.calls, ["setNoticeSwitch 1 false"])
    }

    function test_theCertificateTabFollowsTheServedCertificate() {
        const window = make("")
        child(window, "tabs").currentIndex = 2
        const sections = ["macSection", "devicesSection", "importSection", "ownSection"]
        const layouts = [
            { own: false, shown: [true, true, true, false] },
            { own: true, shown: [false, false, false, true] }
        ]
        for (const layout of layouts) {
            window.model.isCertificateOwn = layout.own
            compare(sections.map(name => child(window, name).visible), layout.shown, "own " + layout.own)
        }
    }

    function test_theAppPickerActsOnlyOnTheOwnersChoice() {
        const window = make("")
        child(window, "tabs").currentIndex = 3
        const panels = window.panels
        const model = window.model
        verify(child(window, "openApp").visible)  // nothing listed: the open app's name
        panels.apps = [
            { identifier: "com.example.one", name: "One", label: "One 1.0 (1) · com.example.one" },
            { identifier: "com.example.two", name: "Two", label: "Two 2.0 () · com.example.two" }
        ]
        const picker = findChild(child(window, "appPicker"), "picker")
        verify(picker.visible)
        tryCompare(picker, "currentIndex", -1)
        model.app = { identifier: "com.example.two", name: "Two" }
        compare(picker.currentIndex, 1)
        compare(model.calls.filter(call => call.startsWith("openApp")), [])
        picker.activated(0)
        compare(model.calls.filter(call => call.startsWith("openApp")), ["openApp com.example.one"])
        compare(picker.currentIndex, 1)  // until the model reads the new open app
        model.installFinished("")
        compare(panels.calls.filter(call => call === "loadApps"), ["loadApps"])
    }

    // Uploaded apps name themselves: their names and labels show as written in the picker.
    function test_appNamesShowAsWritten() {
        const window = make("")
        child(window, "tabs").currentIndex = 3
        window.model.app = { identifier: "com.example.one", name: probe.names[0] }
        verify(child(window, "openApp").visible)
        compare(probe.misdrawn(child(window, "openApp")), [])
        window.panels.apps = probe.names.map((name, i) => ({ identifier: "com.example." + i, name: name,
                                                             label: name + " 1.0 (1) \u00b7 com.example." + i }))
        const picker = findChild(child(window, "appPicker"), "picker")
        picker.popup.open()
        tryVerify(() => picker.popup.opened)
        compare(picker.count, probe.names.length)
        compare(probe.misdrawn(picker.popup.contentItem), [])
        picker.popup.close()
    }

    // The items of the open chooser, which lives in the window's overlay.
    function chooserItem(window, test) {
        const search = item => {
            if (test(item))
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = search(item.children[i])
                if (found)
                    return found
            }
            return null
        }
        return search(window.contentItem.parent)
    }

    // Entering an app build with the chooser and pressing Open chooses that build, whether its
    // own list is empty or selects a folder inside it.
    function test_openInsideAnAppBuildChoosesTheBuild() {
        for (const bundle of ["Jotter.app", "Sketch.app"]) {
            const window = make("")
            child(window, "tabs").currentIndex = 3
            const pane = child(window, "openAppPane")
            const builds = Qt.resolvedUrl("builds")
            findChild(pane.buildChooser, "folderDialog").currentFolder = builds
            mouseClick(child(window, "chooseApp"))
            let entry = null
            tryVerify(() => (entry = chooserItem(window, item => item.visible && item.file !== undefined
                                                 && String(item.file).endsWith("/" + bundle))) !== null,
                      5000, bundle)
            mouseDoubleClickSequence(entry)
            let open = null
            tryVerify(() => (open = chooserItem(window, item => item.visible && item.text === "Open"
                                                && item.clicked !== undefined)) !== null, 5000, bundle)
            tryVerify(() => open.enabled, 5000, "Open inside " + bundle)
            mouseClick(open)
            compare(window.panels.calls.filter(call => call.startsWith("acceptDrop")),
                    ["acceptDrop " + builds + "/" + bundle], bundle)
        }
    }
}
