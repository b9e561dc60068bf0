import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// The settings window: its seven tabs, each a pane of its own, 620 points wide. While it is on
// screen the model keeps the settings' state fresh.
ThemedWindow {
    id: root

    required property QtObject model
    required property QtObject shell
    required property QtObject updates

    // Shows the window, counted by the model while it is on screen.
    function bringForward() {
        if (!visible)
            model.settingsPaneAppeared()
        show()
        raise()
        requestActivate()
    }

    objectName: "settings"
    title: Texts.text("settings_title")
    width: 620
    height: 420
    minimumWidth: 620
    maximumWidth: 620

    onClosing: model.settingsPaneDisappeared()

    Shortcut {
        sequences: [StandardKey.Close, "Escape"]
        onActivated: root.close()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TabBar {
            id: tabs
            objectName: "tabs"
            Layout.fillWidth: true

            Repeater {
                model: [
                    { key: "settings_tab_general", symbol: "gearshape" },
                    { key: "common_tab_network", symbol: "network" },
                    { key: "settings_tab_certificate", symbol: "lock.shield" },
                    { key: "settings_tab_open_app", symbol: "app.badge" },
                    { key: "common_label_sessions", symbol: "clock" },
                    { key: "settings_tab_notifications", symbol: "bell" },
                    { key: "settings_tab_this_mac", symbol: "laptopcomputer" }
                ]
                // Each tab as wide as its title, so that none is cut short.
                TabButton {
                    required property var modelData
                    width: implicitWidth
                    leftPadding: 8
                    rightPadding: 8
                    text: Texts.text(modelData.key)
                    icon.source: "qrc:/lumvane/symbols/" + modelData.symbol + ".svg"
                    icon.color: checked ? Theme.colors.Accent : Theme.colors.Ink
                    display: AbstractButton.TextUnderIcon
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 24
            currentIndex: tabs.currentIndex

            ColumnLayout {
                objectName: "generalPane"
                spacing: 12
                Label {
                    objectName: "trayNote"
                    Layout.fillWidth: true
                    visible: text !== ""
                    wrapMode: Text.WordWrap
                    text: root.shell.trayNote
                    color: Theme.colors.SecondaryInk
                }
                Label {
                    objectName: "updatesNote"
                    Layout.fillWidth: true
                    visible: text !== ""
                    wrapMode: Text.WordWrap
                    text: root.updates.unavailableNote
                    color: Theme.colors.SecondaryInk
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: Texts.text("shell_msg_settings_come_later")
                    color: Theme.colors.SecondaryInk
                }
                Item { Layout.fillHeight: true }
            }
            Repeater {
                model: 6
                Label {
                    verticalAlignment: Text.AlignTop
                    wrapMode: Text.WordWrap
                    text: Texts.text("shell_msg_settings_come_later")
                    color: Theme.colors.SecondaryInk
                }
            }
        }
    }
}
