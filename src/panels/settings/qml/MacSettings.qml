import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// The This Computer tab: what the application needs of this computer, read only.
SettingsPane {
    id: pane

    required property QtObject model
    required property QtObject panels

    objectName: "thisComputerPane"

    FormSection {
        title: Texts.text("settings_section_permissions")
        StatusRowPlace {
            objectName: "notificationsStatus"
            title: Texts.text("settings_title_notifications")
            isOK: pane.model.notificationStatus === "authorized"
            detail: pane.model.notificationStatus === "notDetermined" ? Texts.text("settings_msg_not_asked_yet")
                  : pane.model.notificationStatus === "authorized" ? Texts.text("settings_msg_allowed")
                  : Texts.text("settings_msg_missing")
        }
    }
    FormSection {
        title: Texts.text("settings_section_tools")
        StatusRowPlace {
            objectName: "xcodeStatus"
            // Fixed names, the same in every language.
            title: "Xcode"
            isOK: pane.panels.isXcodeOK
            detail: pane.panels.xcodeDetail
        }
        FormRow {
            objectName: "systemRow"
            label: pane.panels.systemName
            Label {
                text: pane.panels.systemVersion
                color: Theme.colors.SecondaryInk
            }
        }
    }
}
