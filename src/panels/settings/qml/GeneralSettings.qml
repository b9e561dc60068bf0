import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// The General tab: sharing, starting at login and the tray icon, the look, the language and
// updates.
SettingsPane {
    id: pane

    required property QtObject model
    required property QtObject shell
    required property QtObject updates
    required property QtObject panels

    objectName: "generalPane"

    FormSection {
        title: Texts.text("common_section_share")
        SwitchRow {
            objectName: "sharing"
            label: Texts.text("common_toggle_share_simulator")
            checked: pane.model.isSharing
            onToggled: on => pane.model.setSharing(on)
        }
    }

    FormSection {
        title: Texts.text("settings_section_startup")
        SwitchRow {
            objectName: "openAtLogin"
            label: Texts.text("settings_toggle_open_at_login")
            checked: pane.model.loginItemStatus === "enabled"
            onToggled: on => pane.model.changeLoginItem(on)
        }
        NoteLine {
            objectName: "loginProblem"
            text: pane.model.loginItemProblem
        }
        SwitchRow {
            objectName: "menuBarIcon"
            label: Texts.text("settings_toggle_menu_bar_icon")
            checked: pane.panels.showsMenuBarIcon
            onToggled: on => pane.panels.setShowsMenuBarIcon(on)
        }
        NoteLine {
            objectName: "trayNote"
            text: pane.shell.trayNote
        }
    }

    FormSection {
        title: Texts.text("settings_section_appearance")
        PickerRow {
            objectName: "appearance"
            readonly property var values: ["system", "light", "dark"]
            label: Texts.text("settings_section_appearance")
            choices: [Texts.text("settings_label_system"), Texts.text("settings_label_light"),
                      Texts.text("settings_label_dark")]
            currentIndex: values.indexOf(pane.panels.appearance)
            onChosen: index => pane.panels.chooseAppearance(values[index])
        }
    }

    FormSection {
        title: Texts.text("settings_section_language")
        PickerRow {
            objectName: "language"
            label: Texts.text("settings_section_language")
            // The languages' own names, the same in every language.
            choices: [Texts.text("settings_label_system"), "English", "Español"]
            currentIndex: pane.panels.languageChoice
            onChosen: index => pane.panels.chooseLanguage(index)
        }
        FormRow {
            objectName: "restartRow"
            visible: pane.panels.showsRestartRow
            label: Texts.text("settings_label_restart_lumvane_apply_language")
            Button {
                text: Texts.text("settings_btn_restart")
                onClicked: pane.shell.relaunch()
            }
        }
    }

    FormSection {
        title: Texts.text("settings_section_updates")
        SwitchRow {
            objectName: "checksAutomatically"
            enabled: pane.updates.unavailableNote === "" && pane.updates.checksAutomatically !== undefined
            label: Texts.text("settings_toggle_check_updates_automatically")
            checked: pane.updates.checksAutomatically === true
            onToggled: on => pane.updates.checksAutomatically = on
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            NoteLine {
                objectName: "updatesNote"
                text: pane.updates.unavailableNote
            }
            Item {
                Layout.fillWidth: true
                visible: pane.updates.unavailableNote === ""
            }
            Button {
                objectName: "checkNow"
                text: Texts.text("settings_btn_check_now")
                enabled: pane.updates.canCheck
                onClicked: pane.updates.checkForUpdates()
            }
        }
    }
}
