import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// The settings window: seven tabs in a fixed order, 620 points wide and as tall as the selected
// tab. While it is on screen the model keeps the state the tabs show fresh, and re-reads it at
// once whenever the window becomes active again.
ThemedWindow {
    id: root

    required property QtObject model
    required property QtObject shell
    required property QtObject updates
    required property QtObject panels

    // Shows the window, counted by the model while it is on screen.
    function bringForward() {
        if (!visible)
            model.settingsPaneAppeared()
        show()
        raise()
        requestActivate()
    }

    readonly property var panes: [general, network, certificate, openApp, sessions, notifications, thisComputer]

    objectName: "settings"
    title: Texts.text("settings_title")
    width: 620
    minimumWidth: 620
    maximumWidth: 620
    height: Math.min(tabs.height + panes[tabs.currentIndex].wantedHeight, 720)

    onClosing: model.settingsPaneDisappeared()
    onActiveChanged: {
        if (active && visible)
            panels.refreshNow()
    }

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
            currentIndex: tabs.currentIndex

            GeneralSettings {
                id: general
                model: root.model
                shell: root.shell
                updates: root.updates
                panels: root.panels
            }
            NetworkSettings {
                id: network
                panels: root.panels
            }
            CertificateSettings {
                id: certificate
                model: root.model
                panels: root.panels
            }
            AppSettings {
                id: openApp
                model: root.model
                panels: root.panels
            }
            SessionSettings {
                id: sessions
                panels: root.panels
            }
            NotificationSettings {
                id: notifications
                model: root.model
                panels: root.panels
            }
            MacSettings {
                id: thisComputer
                model: root.model
                panels: root.panels
            }
        }
    }
}
