import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// How each kind of device comes to trust the certificate; the text can be selected and copied.
ColumnLayout {
    id: steps

    property string authorityName: ""

    objectName: "certificateSteps"
    Layout.fillWidth: true
    spacing: 8

    Label {
        textFormat: Text.PlainText
        text: Texts.text("common_title_certificate_iphone")
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: Theme.colors.SecondaryInk
    }
    Repeater {
        model: [
            Texts.text("common_msg_ios_step_open"),
            Texts.text("common_msg_ios_step_allow"),
            Texts.text("common_msg_ios_step_install"),
            Texts.text("common_msg_ios_step_trust", [steps.authorityName]),
            Texts.text("common_msg_ios_step_open_again")
        ]
        RowLayout {
            required property string modelData
            required property int index
            Layout.fillWidth: true
            spacing: 6
            Label {
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignTop
                text: Qt.locale().toString(index + 1)
                font.pixelSize: 11
                font.family: "monospace"
                color: Theme.colors.SecondaryInk
            }
            TextEdit {
                Layout.fillWidth: true
                text: modelData
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.pixelSize: 11
                color: Theme.colors.SecondaryInk
            }
        }
    }
    Repeater {
        model: [Texts.text("certificate_msg_steps_mac"), Texts.text("certificate_msg_steps_firefox"),
                Texts.text("certificate_msg_steps_other")]
        TextEdit {
            required property string modelData
            Layout.fillWidth: true
            text: modelData
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: 11
            color: Theme.colors.SecondaryInk
        }
    }
}
