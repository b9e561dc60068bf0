import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane
import "qrc:/lumvane/qml"

// The controls of the selected access: the simulator it shows, its type, its expiry, its link as
// a QR code or to share, and the button that asks for its removal.
ColumnLayout {
    id: root

    required property QtObject model
    required property QtObject inspector
    // The access's id.
    required property string access
    required property date now
    property bool isShowingQRCode: false
    readonly property var details: { inspector.revision; return inspector.accessDetails(access, now) }

    // The owner asked for the access to go; the card confirms first.
    signal remove()

    spacing: 12

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.colors.Edge
    }

    GridLayout {
        Layout.fillWidth: true
        columns: 2
        rowSpacing: 8
        columnSpacing: 12

        Label {
            textFormat: Text.PlainText
            visible: root.details.showsSimulator === true
            text: Texts.text("stage_label_simulator")
            color: Theme.colors.SecondaryInk
        }
        Label {
            objectName: "simulatorLine"
            textFormat: Text.PlainText
            visible: root.details.showsSimulator === true
            Layout.fillWidth: true
            text: root.details.simulator || ""
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignRight
            color: Theme.colors.Ink
        }

        Label {
            textFormat: Text.PlainText
            text: Texts.text("common_picker_access_type")
            color: Theme.colors.SecondaryInk
        }
        Item {
            Layout.fillWidth: true
            implicitHeight: root.details.isLocal ? typeName.implicitHeight : segments.implicitHeight
            Label {
                id: typeName
                objectName: "typeName"
                textFormat: Text.PlainText
                visible: root.details.isLocal === true
                anchors.right: parent.right
                text: root.details.typeName || ""
                color: Theme.colors.Ink
            }
            SegmentedPicker {
                id: segments
                objectName: "typePicker"
                visible: root.details.isLocal !== true
                anchors.right: parent.right
                Accessible.name: Texts.text("common_picker_access_type")
                segments: [{value: "viewOnly", title: Texts.text("common_label_view_only"), symbol: "eye"},
                           {value: "control", title: Texts.text("common_label_control"), symbol: "hand.tap"}]
                value: root.details.type
                onActivated: value => {
                    if (value !== root.details.type)
                        root.model.setAccessType(root.access, value)
                }
            }
        }

        Label {
            textFormat: Text.PlainText
            visible: root.details.showsExpiry === true
            text: Texts.text("common_picker_expires")
            color: Theme.colors.SecondaryInk
        }
        ToolButton {
            id: expiry
            objectName: "expiryMenu"
            visible: root.details.showsExpiry === true
            Layout.alignment: Qt.AlignRight
            text: (root.details.expiryTitle || "") + "  ▾"
            onClicked: expiryChoices.popup()
            Menu {
                id: expiryChoices
                Repeater {
                    model: root.inspector.expiryChoices()
                    MenuItem {
                        required property var modelData
                        text: modelData.title
                        onTriggered: root.model.renewAccess(root.access, modelData.days)
                    }
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        FilledButton {
            id: qrButton
            objectName: "qrButton"
            Layout.fillWidth: true
            text: Texts.text("stage_btn_qr")
            icon.source: "qrc:/lumvane/symbols/qrcode.svg"
            icon.color: Theme.colors.Accent
            palette.buttonText: Theme.colors.Accent
            Accessible.name: Texts.text("stage_a11y_show_qr_code")
            onClicked: root.isShowingQRCode = !root.isShowingQRCode

            CompatiblePopover {
                objectName: "qrPopover"
                margins: 8
                target: root
                flag: "isShowingQRCode"
                edge: Qt.LeftEdge

                // Read when it opens, so a new certificate shows in the next opening.
                Loader {
                    active: root.isShowingQRCode
                    sourceComponent: ColumnLayout {
                        readonly property string link: root.inspector.accessDetails(root.access, new Date()).link
                        width: 260
                        spacing: 12
                        QRView {
                            objectName: "qrCode"
                            Layout.alignment: Qt.AlignHCenter
                            Layout.preferredWidth: 196
                            Layout.preferredHeight: 196
                            text: parent.link
                        }
                        Label {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: Texts.text("link_label_scan_it_with_phone")
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                            color: Theme.colors.SecondaryInk
                        }
                        LinkField {
                            Layout.fillWidth: true
                            text: parent.link
                            isCopyable: false
                        }
                    }
                }
            }
        }
        ShareLinkButton {
            Layout.fillWidth: true
            link: root.details.link || ""
            fillsItsWidth: true
        }
    }

    FilledButton {
        objectName: "removeButton"
        Layout.fillWidth: true
        text: Texts.text("stage_btn_remove")
        icon.source: "qrc:/lumvane/symbols/trash.svg"
        icon.color: Theme.colors.Red
        Accessible.name: root.details.removeLabel || ""
        onClicked: root.remove()
    }
}
