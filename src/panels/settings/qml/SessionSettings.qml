import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// The Sessions tab: the idle time, the default expiry of new accesses and how long the activity
// is kept. A stored value outside the choices shows no selection.
SettingsPane {
    id: pane

    required property QtObject panels

    objectName: "sessionsPane"

    FormSection {
        title: Texts.text("common_label_sessions")
        PickerRow {
            objectName: "idleMinutes"
            label: Texts.text("settings_picker_disconnect_after_while_without")
            choices: pane.panels.idleLabels
            currentIndex: pane.panels.idleChoice
            onChosen: index => pane.panels.choosePeriod("idleMinutes", index)
        }
        PickerRow {
            objectName: "defaultExpiryDays"
            label: Texts.text("settings_picker_expiry_new_accesses")
            choices: pane.panels.expiryLabels
            currentIndex: pane.panels.expiryChoice
            onChosen: index => pane.panels.choosePeriod("defaultExpiryDays", index)
        }
        PickerRow {
            objectName: "activityDays"
            label: Texts.text("settings_picker_keep_activity")
            choices: pane.panels.activityLabels
            currentIndex: pane.panels.activityChoice
            onChosen: index => pane.panels.choosePeriod("activityDays", index)
        }
    }
}
