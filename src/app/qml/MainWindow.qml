import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane
import "qrc:/lumvane/panels"

// The main window "main": the application's commands in its menu bar, and the stage. It hides to
// the tray when closed, or minimises where no tray can show it.
ThemedWindow {
    id: root

    required property QtObject model
    required property QtObject shell
    required property QtObject updates
    required property QtObject panes
    required property QtObject welcome
    // The stage's share popover and inspector cards read these; without them those places stay empty.
    property QtObject panels: null
    property QtObject inspector: null

    // The window-opening action the model and the menus use.
    function bringForward() {
        if (visibility === Window.Minimized || !visible)
            showNormal()
        raise()
        requestActivate()
        shell.mainWindowAppeared()
    }

    objectName: "main"
    title: Texts.text("shell_menu_lumvane")
    width: 1180
    height: 740
    minimumWidth: 720
    minimumHeight: 480
    visible: true

    Component.onCompleted: shell.mainWindowAppeared()
    onClosing: close => {
        close.accepted = false
        if (shell.mainWindowClosing())
            hide()
        else
            showMinimized()
    }

    Connections {
        target: root.shell
        function onMainWindowAsked() { root.bringForward() }
        function onMainWindowMinimiseAsked() { root.showMinimized() }
        function onSettingsAsked() { settings.bringForward() }
        function onAboutAsked() { about.bringForward() }
    }

    menuBar: MenuBar {
        objectName: "menuBar"

        Menu {
            title: Texts.text("shell_menu_lumvane")
            Action {
                objectName: "about"
                text: Texts.text("about_btn_about_lumvane")
                onTriggered: root.shell.showAbout()
            }
            Action {
                objectName: "checkForUpdates"
                text: Texts.text("common_btn_check_for_updates")
                enabled: root.updates.canCheck
                onTriggered: root.updates.checkForUpdates()
            }
            MenuSeparator {}
            Action {
                objectName: "settings"
                text: Texts.text("menu_bar_label_settings")
                shortcut: "Ctrl+,"
                onTriggered: root.shell.openSettings()
            }
            MenuSeparator {}
            Action {
                objectName: "quit"
                text: Texts.text("menu_bar_btn_quit")
                shortcut: StandardKey.Quit
                onTriggered: root.shell.quit()
            }
        }
        Menu {
            title: Texts.text("shell_menu_file")
            Action {
                objectName: "share"
                text: Texts.text("common_label_share")
                shortcut: "Ctrl+N"
                enabled: root.model.isSharingOn
                onTriggered: root.model.showSharePopover()
            }
            Menu {
                id: copyLinkMenu
                objectName: "copyLink"
                title: Texts.text("common_title_copy_link")
                enabled: root.model.accesses.count > 0

                Instantiator {
                    model: root.model.linkItems
                    delegate: PlainMenuItem {
                        required property string id
                        required property string title
                        text: title
                        onTriggered: root.model.copyLink(id)
                    }
                    onObjectAdded: (index, item) => copyLinkMenu.insertItem(index, item)
                    onObjectRemoved: (index, item) => copyLinkMenu.removeItem(item)
                }
            }
            Action {
                objectName: "shareSimulator"
                text: Texts.text("common_toggle_share_simulator")
                checkable: true
                checked: root.model.isSharing
                // The model may refuse (the certificate gate): the tick follows the model again.
                onTriggered: {
                    root.model.setSharing(checked)
                    checked = Qt.binding(() => root.model.isSharing)
                }
            }
        }
        Menu {
            title: Texts.text("shell_menu_view")
            Action {
                objectName: "showSidebar"
                text: Texts.text("shell_toggle_show_sidebar")
                checkable: true
                checked: root.model.showsLineup
                shortcut: "Ctrl+Alt+S"
                onTriggered: {
                    root.model.showsLineup = checked
                    checked = Qt.binding(() => root.model.showsLineup)
                }
            }
            Action {
                objectName: "showInspector"
                text: Texts.text("shell_toggle_show_inspector")
                checkable: true
                checked: root.model.showsPanel
                shortcut: "Ctrl+Alt+I"
                onTriggered: {
                    root.model.showsPanel = checked
                    checked = Qt.binding(() => root.model.showsPanel)
                }
            }
        }
        Menu {
            title: Texts.text("shell_menu_help")
            Action {
                objectName: "welcome"
                text: Texts.text("welcome_btn_show_welcome")
                onTriggered: root.model.requestWelcome("welcome", 0)
            }
            Action {
                objectName: "sendFeedback"
                text: Texts.text("help_btn_send_feedback")
                onTriggered: root.panes.sendFeedback()
            }
        }
    }

    StageView {
        objectName: "stage"
        anchors.fill: parent
        model: root.model
        panels: root.panels
        inspector: root.inspector
        updates: root.updates
        rail: stageParts.rail
        shareContent: stageParts.shareContent
    }
    StagePanelParts {
        id: stageParts
        model: root.model
        panels: root.panels
        inspector: root.inspector
    }

    // The welcome decides once this window is active, and the certificate sheets wait for it.
    Binding {
        target: root.welcome
        property: "isWindowActive"
        value: root.active
    }
    WelcomePresentation {
        welcome: root.welcome
    }
    CertificatePresentation {
        model: root.model
        panels: root.panes
    }

    SettingsWindow {
        id: settings
        model: root.model
        shell: root.shell
        updates: root.updates
        panels: root.panes
    }

    AboutPanel {
        id: about
        shell: root.shell
    }
}
