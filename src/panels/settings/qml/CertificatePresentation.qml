import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane
import "qrc:/lumvane/panels" as Panels

// The certificate sheets of the main window: the install sheet while sharing waits for this
// computer to trust its authority, and the reminder about devices the first time sharing goes
// on. The model holds them back until the welcome has decided and while it shows. Only the
// owner's buttons close a sheet; a change of kind by the model leaves its request as it is.
Item {
    id: presentation

    required property QtObject model
    required property QtObject panels

    readonly property string kind: model.presentedCertificateSheet
    readonly property string problem: model.installProblem !== "" ? model.installProblem
                                                                   : model.certificateProblem

    function dismiss() { model.certificateSheet = "" }

    SheetPage {
        id: install
        objectName: "installSheet"
        visible: presentation.kind === "installOnThisMac"
        symbol: "lock.shield"
        title: Texts.text("certificate_title_install_on_mac")

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 20
            WelcomeRowView {
                symbol: "checkmark.seal"
                title: Texts.text("certificate_title_what")
                detail: Texts.text("certificate_msg_what")
            }
            WelcomeRowView {
                symbol: "lock"
                title: Texts.text("certificate_title_why")
                detail: Texts.text("certificate_msg_why")
            }
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: Texts.text("certificate_msg_install_on_mac_first")
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: Theme.colors.SecondaryInk
        }
        Panels.SettingsWarning {
            objectName: "installProblem"
            Layout.fillWidth: true
            visible: text !== ""
            text: presentation.problem
            font.pixelSize: 11
        }

        buttons: [
            SheetButton {
                objectName: "cancel"
                text: Texts.text("share_btn_cancel")
                onClicked: presentation.dismiss()
            },
            SheetButton {
                objectName: "install"
                prominent: true
                enabled: !presentation.panels.isInstallingCertificate && presentation.panels.hasCertificate
                text: Texts.text("certificate_btn_install_on_mac")
                onClicked: presentation.panels.installCertificate()
            }
        ]

        Shortcut {
            enabled: install.visible
            sequence: "Escape"
            onActivated: presentation.dismiss()
        }
        Shortcut {
            enabled: install.visible && !presentation.panels.isInstallingCertificate
                     && presentation.panels.hasCertificate
            sequences: ["Return", "Enter"]
            onActivated: presentation.panels.installCertificate()
        }
    }

    SheetPage {
        id: reminder
        objectName: "reminderSheet"
        visible: presentation.kind === "reminder"
        symbol: "lock.shield"
        title: Texts.text("certificate_title_install")

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 12
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: Texts.text("certificate_msg_devices_benefit")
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
                color: Theme.colors.SecondaryInk
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            visible: presentation.model.certificateDownloadURL !== ""
            spacing: 12
            Panels.QRView {
                objectName: "qrCode"
                text: presentation.model.certificateDownloadURL
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 160
                Layout.preferredHeight: 160
            }
            Panels.LinkField {
                objectName: "linkField"
                isCopyable: true
                text: presentation.model.certificateDownloadURL
            }
        }

        buttons: [
            SheetButton {
                objectName: "close"
                prominent: true
                text: Texts.text("certificate_btn_close")
                onClicked: presentation.dismiss()
            }
        ]

        Shortcut {
            enabled: reminder.visible
            sequences: ["Return", "Enter"]
            onActivated: presentation.dismiss()
        }
    }
}
