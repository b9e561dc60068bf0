import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane
import "qrc:/lumvane/panels" as Panels

// The This Computer tab: what the application needs of this computer, read only.
SettingsPane {
    id: pane

    required property QtObject model
    required property QtObject panels

    objectName: "thisComputerPane"

    FormSection {
        title: Texts.text("settings_section_permissions")
        Panels.StatusRow {
            objectName: "notificationsStatus"
            title: Texts.text("settings_title_notifications")
            isOK: pane.model.notificationStatus === "authorized"
            detail: pane.model.notificationStatus === "notDetermined" ? Texts.text("settings_msg_not_asked_yet")
                                                                       : undefined
        }
    }
    FormSection {
        title: Texts.text("settings_section_tools")
        Panels.StatusRow {
            objectName: "xcodeStatus"
            // Fixed names, the same in every language.
            title: "Xcode"
            isOK: pane.panels.isXcodeOK
            detail: pane.panels.xcodeDetail !== "" ? pane.panels.xcodeDetail : undefined
        }
        FormRow {
            objectName: "systemRow"
            label: pane.panels.systemName
            Label {
                textFormat: Text.PlainText
                text: pane.panels.systemVersion
                color: Theme.colors.SecondaryInk
            }
        }
    }
}
