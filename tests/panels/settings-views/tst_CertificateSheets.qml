import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/lumvane/qml"
import "../../shell/views"

TestCase {
    id: testCase
    name: "CertificateSheets"
    when: windowShown

    Component { id: modelComponent; FakeModel {} }
    Component { id: panelsComponent; FakePanels {} }
    Component {
        id: hostComponent
        // The presentation over the test's own window, which takes the keys.
        Item {
            property alias presentation: presentation
            anchors.fill: parent
            CertificatePresentation {
                id: presentation
                model: modelComponent.createObject(testCase)
                panels: panelsComponent.createObject(testCase)
            }
        }
    }

    width: 800
    height: 700

    function make() {
        return createTemporaryObject(hostComponent, testCase)
    }

    function sheet(host, name) {
        const found = findChild(host.presentation, name)
        verify(found, name)
        return found
    }

    function test_aSheetWaitsWhileTheWelcomeIsUndecidedOrShown() {
        const host = make()
        const model = host.presentation.model
        const install = sheet(host, "installSheet")
        model.isWelcomeDecided = false
        model.certificateSheet = "installOnThisMac"
        verify(!install.visible)
        model.isWelcomeDecided = true
        tryVerify(() => install.opened)
        model.isWelcomeShown = true
        tryVerify(() => !install.visible)
    }

    function test_cancelAndEscapeCloseTheInstallSheetAndSharingStaysOff() {
        for (const key of ["button", Qt.Key_Escape]) {
            const host = make()
            const model = host.presentation.model
            model.setSharing(true)
            const install = sheet(host, "installSheet")
            tryVerify(() => install.opened)
            if (key === "button")
                mouseClick(findChild(install.contentItem, "cancel"))
            else
                keyClick(key)
            compare(model.certificateSheet, "", String(key))
            tryVerify(() => !install.visible)
            verify(!model.isSharing)
        }
    }

    function test_theInstallButtonStartsOneInstallation() {
        const host = make()
        const model = host.presentation.model
        const panels = host.presentation.panels
        model.certificateSheet = "installOnThisMac"
        const install = sheet(host, "installSheet")
        tryVerify(() => install.opened)
        const button = findChild(install.contentItem, "install")
        mouseClick(button)
        verify(!button.enabled)
        keyClick(Qt.Key_Return)
        compare(panels.calls, ["installCertificate"])
        // The model's answer: the problem shows and the button is enabled again.
        model.installProblem = "The certificate could not be trusted on this computer."
        panels.isInstallingCertificate = false
        verify(button.enabled)
        verify(findChild(install.contentItem, "installProblem").visible)
        verify(install.visible)
    }

    function test_theInstallButtonWaitsForACertificate() {
        const host = make()
        host.presentation.panels.hasCertificate = false
        host.presentation.model.certificateSheet = "installOnThisMac"
        const install = sheet(host, "installSheet")
        tryVerify(() => install.opened)
        verify(!findChild(install.contentItem, "install").enabled)
        keyClick(Qt.Key_Return)
        compare(host.presentation.panels.calls, [])
    }

    function test_theReminderShowsTheAddressOnlyWhenThereIsOne() {
        const host = make()
        const model = host.presentation.model
        model.certificateSheet = "reminder"
        const reminder = sheet(host, "reminderSheet")
        tryVerify(() => reminder.opened)
        const qr = findChild(reminder.contentItem, "qrCode")
        verify(!qr.visible)
        model.certificateDownloadURL = "https://192.168.1.20:47380/certificate"
        verify(qr.visible)
        compare(qr.text, findChild(reminder.contentItem, "linkField").text)
        keyClick(Qt.Key_Return)
        compare(model.certificateSheet, "")
    }
}
