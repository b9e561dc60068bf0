import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// The Network tab: the port the page is served on and where links work. Nothing to change here;
// the host that links name is chosen in the stage's host menu.
SettingsPane {
    id: pane

    required property QtObject panels

    objectName: "networkPane"

    FormSection {
        title: Texts.text("settings_section_where_link_works")
        FormRow {
            label: Texts.text("settings_label_port")
            Label {
                objectName: "port"
                textFormat: Text.PlainText
                // Plain digits, never grouped.
                text: String(pane.panels.port)
                color: Theme.colors.SecondaryInk
            }
        }
    }
    FormSection {
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: Texts.text("settings_label_link_works_inside_this")
            wrapMode: Text.WordWrap
            color: Theme.colors.SecondaryInk
        }
    }
}
