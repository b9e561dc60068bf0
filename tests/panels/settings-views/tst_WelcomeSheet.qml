import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/lumvane/qml"
import "../../shell/views"

TestCase {
    id: testCase
    name: "WelcomeSheet"
    when: windowShown

    Component { id: welcomeComponent; FakeWelcome {} }
    Component {
        id: hostComponent
        // The presentation over the test's own window, which takes the keys.
        Item {
            property alias presentation: presentation
            anchors.fill: parent
            WelcomePresentation {
                id: presentation
                welcome: welcomeComponent.createObject(testCase)
            }
        }
    }

    width: 800
    height: 760

    function make(page) {
        const host = createTemporaryObject(hostComponent, testCase)
        const welcome = host.presentation.welcome
        welcome.sheet = page === "whatsNew" ? "whatsNew" : "welcome"
        welcome.page = page
        tryVerify(() => findChild(host.presentation, "welcomeSheet").opened)
        return host
    }

    function test_returnTakesEachPagesMainActionAndEscapeOnlyNotNow() {
        const data = [
            { page: "intro", calls: ["advance"], rows: true, notNow: false },
            { page: "notifications", calls: ["askNotifications"], rows: false, notNow: false },
            { page: "openAtLogin", calls: ["advance", "allowOpenAtLogin"], rows: false, notNow: true },
            { page: "whatsNew", calls: ["finish"], rows: false, notNow: false }
        ]
        for (const row of data) {
            const host = make(row.page)
            const sheet = findChild(host.presentation, "welcomeSheet")
            compare(findChild(sheet.contentItem, "welcomeRows").visible, row.rows, row.page)
            compare(findChild(sheet.contentItem, "notNow").visible, row.notNow, row.page)
            keyClick(Qt.Key_Escape)
            keyClick(Qt.Key_Return)
            compare(host.presentation.welcome.calls, row.calls, row.page)
            verify(sheet.visible, row.page)  // only the presenter closes it
        }
    }

    function test_theNotificationsButtonWaitsForTheAnswer() {
        const host = make("notifications")
        const welcome = host.presentation.welcome
        const button = findChild(findChild(host.presentation, "welcomeSheet").contentItem, "welcomeAction")
        welcome.isAsking = true
        verify(!button.enabled)
        keyClick(Qt.Key_Return)
        compare(welcome.calls, [])
        welcome.isAsking = false
        verify(button.enabled)
    }
}
