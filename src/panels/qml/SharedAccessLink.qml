import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane
import "qrc:/lumvane/qml"

// The created-link page: the link's QR code, the access's name, type and simulator, its expiry,
// the link with copy and share, and Done.
ColumnLayout {
    id: root

    // title, label, expiry and link of the access, as it was handed over.
    required property var page
    signal done()

    spacing: 12

    RowLayout {
        Layout.fillWidth: true
        spacing: 14
        QRView {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 150
            Layout.preferredHeight: 150
            text: root.page.link
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.preferredWidth: 0
            Layout.alignment: Qt.AlignTop
            spacing: 8
            Label {
                Layout.fillWidth: true
                text: root.page.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 17
                font.bold: true
                color: Theme.colors.Ink
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.page.label
                wrapMode: Text.Wrap
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Theme.colors.SecondaryInk
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.page.expiry
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.colors.SecondaryInk
            }
            LinkField {
                objectName: "linkField"
                text: root.page.link
            }
            RowLayout {
                spacing: 6
                CopyLinkButton {
                    copyText: root.page.link
                    title: "common_btn_copy"
                    symbol: "doc.on.doc"
                }
                ShareLinkButton {
                    link: root.page.link
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Item { Layout.fillWidth: true }
        ProminentButton {
            objectName: "doneButton"
            text: Texts.text("share_btn_done")
            onClicked: root.done()
        }
    }
}
