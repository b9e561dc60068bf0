import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// The welcome and what's-new sheets of the main window, page by page, as the presenter decides.
// Only the buttons leave a page; Escape stands for "Not now" on the open-at-login question.
Item {
    id: presentation

    required property QtObject welcome

    readonly property string page: welcome.page
    readonly property var pages: ({
        intro: { symbol: "", title: Texts.text("welcome_title_welcome"), message: "",
                 action: Texts.text("welcome_btn_continue") },
        whatsNew: { symbol: "", title: Texts.text("welcome_title_whats_new", [welcome.version]), message: "",
                    action: Texts.text("welcome_btn_continue") },
        notifications: { symbol: "bell.badge", title: Texts.text("welcome_title_notifications"),
                         message: Texts.text("welcome_msg_notifications"),
                         action: Texts.text("welcome_btn_continue") },
        openAtLogin: { symbol: "antenna.radiowaves.left.and.right", title: Texts.text("welcome_title_open_at_login"),
                       message: Texts.text("welcome_msg_open_at_login"),
                       action: Texts.text("welcome_btn_open_at_login") }
    })
    readonly property var shown: pages[page] !== undefined ? pages[page] : pages.intro

    // A new page eases in, unless motion is reduced.
    onPageChanged: {
        if (!Theme.reducesMotion && sheet.visible)
            pageFade.restart()
    }
    NumberAnimation {
        id: pageFade
        target: sheet.contentItem
        property: "opacity"
        from: 0
        to: 1
        duration: Theme.quickEaseOutMs
        easing.type: Easing.OutQuad
    }

    function act() {
        if (page === "intro")
            welcome.advance()
        else if (page === "whatsNew")
            welcome.finish()
        else if (page === "notifications")
            welcome.askNotifications()
        else if (page === "openAtLogin")
            welcome.allowOpenAtLogin()
    }

    SheetPage {
        id: sheet
        objectName: "welcomeSheet"
        visible: presentation.welcome.sheet !== ""
        showsAppIcon: presentation.shown.symbol === ""
        symbol: presentation.shown.symbol
        title: presentation.shown.title

        ColumnLayout {
            objectName: "welcomeRows"
            Layout.fillWidth: true
            visible: presentation.page === "intro"
            spacing: 20
            WelcomeRowView {
                symbol: "ipad.and.iphone"
                title: Texts.text("welcome_title_watch")
                detail: Texts.text("welcome_msg_watch")
            }
            WelcomeRowView {
                symbol: "link"
                title: Texts.text("welcome_title_share")
                detail: Texts.text("welcome_msg_share")
            }
            WelcomeRowView {
                symbol: "terminal"
                title: Texts.text("welcome_title_agents")
                detail: Texts.text("welcome_msg_agents")
            }
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: text !== ""
            text: presentation.shown.message
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: Theme.colors.SecondaryInk
        }

        buttons: [
            SheetButton {
                objectName: "notNow"
                visible: presentation.page === "openAtLogin"
                text: Texts.text("welcome_btn_not_now")
                onClicked: presentation.welcome.advance()
            },
            SheetButton {
                objectName: "welcomeAction"
                prominent: true
                enabled: !presentation.welcome.isAsking
                text: presentation.shown.action
                onClicked: presentation.act()
            }
        ]

        Shortcut {
            enabled: sheet.visible && !presentation.welcome.isAsking
            sequences: ["Return", "Enter"]
            onActivated: presentation.act()
        }
        Shortcut {
            enabled: sheet.visible && presentation.page === "openAtLogin"
            sequence: "Escape"
            onActivated: presentation.welcome.advance()
        }
    }
}
