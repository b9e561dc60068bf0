import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane
import "qrc:/lumvane/panels" as Panels

// The Certificate tab: the computer's own certificate, how devices install it and the import of
// the owner's own certificate; while the owner's own certificate is served, only that.
SettingsPane {
    id: pane

    required property QtObject model
    required property QtObject panels
    // The chooser of the certificate and key files.
    property QtObject importChooser: FileChooser { multiple: true; title: Texts.text("certificate_btn_import") }
    property string importProblem: ""

    readonly property bool isOwn: pane.model.isCertificateOwn

    objectName: "certificatePane"

    Connections {
        target: pane.importChooser
        function onChosen(urls) { pane.model.importOwnCertificate(pane.panels.localPaths(urls)) }
    }
    Connections {
        target: pane.model
        function onImportFinished(problem) { pane.importProblem = problem }
    }

    // The computer's certificate: its summary and whether this computer trusts it.
    FormSection {
        objectName: "macSection"
        visible: !pane.isOwn
        title: Texts.text("certificate_section_mac_certificate")
        Panels.SettingsWarning {
            objectName: "certificateProblem"
            Layout.fillWidth: true
            visible: text !== ""
            text: pane.model.certificateProblem
            font.pixelSize: 11
        }
        CertificateSummary {
            visible: pane.panels.hasCertificate
            panels: pane.panels
        }
        FormRow {
            objectName: "onThisComputer"
            visible: pane.panels.hasCertificate
            label: Texts.text("certificate_label_on_this_mac")
            Symbol {
                symbol: pane.model.isCertificateTrustedOnThisMac ? "checkmark.circle.fill"
                                                                 : "exclamationmark.triangle.fill"
                color: pane.model.isCertificateTrustedOnThisMac ? Theme.colors.SecondaryInk : Theme.colors.Paused
                sourceSize: Qt.size(14, 14)
            }
            Label {
                textFormat: Text.PlainText
                text: pane.model.isCertificateTrustedOnThisMac ? Texts.text("certificate_msg_installed")
                                                               : Texts.text("certificate_msg_not_installed_yet")
                color: Theme.colors.SecondaryInk
            }
            Button {
                objectName: "installOnThisComputer"
                visible: !pane.model.isCertificateTrustedOnThisMac
                text: Texts.text("certificate_btn_install_on_mac")
                ToolTip.visible: hovered
                ToolTip.text: Texts.text("certificate_help_install_on_mac")
                onClicked: pane.model.trustMacCertificate()
            }
        }
    }

    // Other devices: the certificate page as a code and a link, and the steps per system.
    FormSection {
        objectName: "devicesSection"
        visible: !pane.isOwn
        title: Texts.text("certificate_section_install_on_devices")
        ColumnLayout {
            objectName: "certificateDownload"
            visible: pane.model.certificateDownloadURL !== ""
            Layout.fillWidth: true
            spacing: 12
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: Texts.text("common_msg_certificate_benefit")
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: Theme.colors.SecondaryInk
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: Texts.text("certificate_msg_scan_and_install")
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: Theme.colors.Ink
            }
            Panels.QRView {
                objectName: "qrCode"
                text: pane.model.certificateDownloadURL
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 160
                Layout.preferredHeight: 160
            }
            Panels.LinkField {
                objectName: "linkField"
                isCopyable: true
                text: pane.model.certificateDownloadURL
            }
        }
        Button {
            id: stepsToggle
            objectName: "steps"
            flat: true
            checkable: true
            text: (checked ? "▾ " : "▸ ") + Texts.text("certificate_label_steps")
        }
        CertificateSteps {
            visible: stepsToggle.checked
            authorityName: pane.panels.authorityName
        }
    }

    // The owner's own certificate: an explanation and the import.
    FormSection {
        objectName: "importSection"
        visible: !pane.isOwn
        title: Texts.text("certificate_section_own_certificate")
        NoteLine { text: Texts.text("certificate_label_own_explanation") }
        Button {
            objectName: "import"
            text: Texts.text("certificate_btn_import")
            ToolTip.visible: hovered
            ToolTip.text: Texts.text("certificate_label_choose_both")
            onClicked: pane.importChooser.open()
        }
        Panels.SettingsWarning {
            objectName: "importProblem"
            Layout.fillWidth: true
            visible: text !== ""
            text: pane.importProblem
            font.pixelSize: 11
        }
    }

    // While the owner's own certificate is served.
    FormSection {
        objectName: "ownSection"
        visible: pane.isOwn
        title: Texts.text("certificate_section_own_certificate")
        CertificateSummary { panels: pane.panels }
        NoteLine { text: Texts.text("certificate_msg_using_own", [pane.panels.ownCertificateName]) }
        Panels.SettingsWarning {
            id: expiry
            objectName: "ownExpiry"
            Layout.fillWidth: true
            visible: text !== ""
            font.pixelSize: 11
            function update() { text = pane.isOwn ? pane.model.certificateExpiryText() : "" }
            Component.onCompleted: update()
            Connections {
                target: pane.panels
                function onCertificateChanged() { expiry.update() }
            }
            Timer {
                interval: 60000
                repeat: true
                running: pane.isOwn && pane.visible
                onTriggered: expiry.update()
            }
        }
        Button {
            objectName: "useMacCertificate"
            text: Texts.text("certificate_btn_use_mac_certificate")
            onClicked: pane.model.useMacCertificate()
        }
    }
}
