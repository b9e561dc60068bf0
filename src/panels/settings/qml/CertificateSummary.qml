import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// The served certificate's name, expiry and fingerprint; the fingerprint can be selected.
ColumnLayout {
    id: summary

    required property QtObject panels

    Layout.fillWidth: true
    spacing: 8

    FormRow {
        label: Texts.text("certificate_label_name")
        Label { textFormat: Text.PlainText; text: summary.panels.certificateName; color: Theme.colors.SecondaryInk }
    }
    FormRow {
        label: Texts.text("certificate_label_expires")
        Label { textFormat: Text.PlainText; text: summary.panels.certificateExpires; color: Theme.colors.SecondaryInk }
    }
    FormRow {
        label: Texts.text("certificate_label_fingerprint")
        TextEdit {
            objectName: "fingerprint"
            Layout.maximumWidth: 300
            text: summary.panels.certificateFingerprint
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            font.family: "monospace"
            font.pixelSize: 11
            color: Theme.colors.SecondaryInk
            selectionColor: Theme.colors.Accent
        }
    }
}
