import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// The Notifications tab: one switch per kind of notice, and a line when the desktop does not
// show this application's notices. The switches stay editable in every state.
SettingsPane {
    id: pane

    required property QtObject model
    required property QtObject panels

    objectName: "notificationsPane"

    FormSection {
        title: Texts.text("settings_section_notify_me_when")
        Repeater {
            model: [
                { title: Texts.text("settings_toggle_notice_connection"), subtitle: "" },
                { title: Texts.text("settings_toggle_notice_rejection"),
                  subtitle: Texts.text("settings_help_notice_rejection") },
                { title: Texts.text("settings_toggle_notice_simulator_off"), subtitle: "" },
                { title: Texts.text("settings_toggle_notice_certificate", [14]), subtitle: "" },
                { title: Texts.text("settings_toggle_notice_owner_action"), subtitle: "" },
                { title: Texts.text("settings_toggle_notice_update"), subtitle: "" }
            ]
            SwitchRow {
                required property var modelData
                required property int index
                objectName: "notice" + index
                label: modelData.title
                subtitle: modelData.subtitle
                checked: pane.panels.noticeSwitches[index] === true
                onToggled: on => pane.panels.setNoticeSwitch(index, on)
            }
        }
    }

    FormSection {
        objectName: "notAllowed"
        visible: pane.model.notificationStatus === "denied"
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Symbol {
                Layout.alignment: Qt.AlignTop
                symbol: "bell.slash"
                color: Theme.colors.SecondaryInk
                sourceSize: Qt.size(16, 16)
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: Texts.text("settings_msg_notifications_not_allowed")
                wrapMode: Text.WordWrap
                color: Theme.colors.SecondaryInk
            }
        }
    }
}
