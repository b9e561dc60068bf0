import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane
import "qrc:/lumvane/qml"

// The share popover's first page: a new access or an existing one. The main button stays
// disabled, with the reason shown, until the form can hand an access over. Return is handled by
// the popover, so that it runs the page's one default action once.
ColumnLayout {
    id: root

    required property QtObject form
    signal cancelled()

    spacing: 12
    Component.onCompleted: {
        form.appear()
        nameField.forceActiveFocus()
    }

    ColumnLayout {
        spacing: 2
        Label {
            textFormat: Text.PlainText
            text: Texts.text("common_toggle_share_simulator")
            font.pixelSize: 17
            font.bold: true
            color: Theme.colors.Ink
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: Texts.text("share_label_each_access_has_its")
            wrapMode: Text.Wrap
            color: Theme.colors.SecondaryInk
        }
    }

    SegmentedPicker {
        objectName: "modePicker"
        enabled: root.form.existingAccesses.length > 0
        Accessible.name: Texts.text("share_picker_which_access")
        segments: [{value: "new", title: Texts.text("share_label_new_access")},
                   {value: "existing", title: Texts.text("share_label_existing_one")}]
        value: root.form.mode
        onActivated: value => root.form.mode = value
    }

    GridLayout {
        Layout.fillWidth: true
        columns: 2
        columnSpacing: 12
        rowSpacing: 8
        visible: root.form.mode !== "existing"

        Label { textFormat: Text.PlainText; text: Texts.text("share_field_for"); color: Theme.colors.Ink }
        TextField {
            id: nameField
            objectName: "nameField"
            Layout.fillWidth: true
            placeholderText: Texts.text("share_placeholder_name")
            text: root.form.name
            onTextEdited: root.form.name = text
        }

        Label { textFormat: Text.PlainText; text: Texts.text("common_picker_access_type"); color: Theme.colors.Ink }
        SegmentedPicker {
            segments: [{value: "viewOnly", title: Texts.text("common_label_view_only")},
                       {value: "control", title: Texts.text("common_label_control")}]
            value: root.form.accessType
            onActivated: value => root.form.accessType = value
        }
        Label {
            textFormat: Text.PlainText
            Layout.columnSpan: 2
            Layout.fillWidth: true
            text: Texts.text("share_label_view_only_explanation")
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Theme.colors.SecondaryInk
        }

        Label {
            textFormat: Text.PlainText
            text: Texts.text("common_picker_simulator")
            color: Theme.colors.Ink
            visible: simulators.visible
        }
        PlainComboBox {
            id: simulators
            objectName: "simulatorPicker"
            Layout.fillWidth: true
            visible: root.form.bootedSimulators.length > 0
            model: root.form.bootedSimulators
            textRole: "title"
            valueRole: "identifier"
            currentIndex: root.form.bootedSimulators.findIndex(s => s.identifier === root.form.simulatorID)
            onActivated: root.form.simulatorID = currentValue
        }
        Label {
            textFormat: Text.PlainText
            Layout.columnSpan: 2
            Layout.fillWidth: true
            visible: !simulators.visible
            text: Texts.text("share_label_no_simulator_booted")
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Theme.colors.SecondaryInk
        }

        Label { textFormat: Text.PlainText; text: Texts.text("common_picker_expires"); color: Theme.colors.Ink }
        PlainComboBox {
            objectName: "expiryPicker"
            Layout.fillWidth: true
            model: root.form.expiryChoices
            textRole: "title"
            valueRole: "days"
            currentIndex: root.form.expiryChoices.findIndex(c => c.days === root.form.expiryDays)
            onActivated: root.form.expiryDays = currentValue
        }
    }

    RowLayout {
        Layout.fillWidth: true
        visible: root.form.mode === "existing"
        spacing: 12
        Label { textFormat: Text.PlainText; text: Texts.text("common_picker_access"); color: Theme.colors.Ink }
        PlainComboBox {
            objectName: "accessPicker"
            Layout.fillWidth: true
            model: root.form.existingAccesses
            textRole: "title"
            valueRole: "id"
            currentIndex: root.form.existingAccesses.findIndex(a => a.id === root.form.existingID)
            onActivated: root.form.existingID = currentValue
        }
    }

    Label {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: root.form.mode !== "existing" && root.form.isNameTaken
        text: Texts.text("share_label_there_already_access_with")
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: Theme.colors.Red
    }
    SettingsWarning {
        Layout.fillWidth: true
        visible: root.form.mode !== "existing" && root.form.isSimulatorFull
        text: Texts.text("share_msg_simulator_has_most_links", [5])
        font.pixelSize: 11
    }
    SettingsWarning {
        Layout.fillWidth: true
        visible: root.form.problem !== ""
        text: root.form.problem
        font.pixelSize: 11
    }

    RowLayout {
        Layout.fillWidth: true
        Item { Layout.fillWidth: true }
        Button {
            text: Texts.text("share_btn_cancel")
            onClicked: root.cancelled()
        }
        ProminentButton {
            objectName: "submitButton"
            enabled: root.form.canSubmit
            text: Texts.text(root.form.mode === "existing" ? "share_msg_show_link" : "share_label_create_link")
            onClicked: root.form.submit()
        }
    }
}
