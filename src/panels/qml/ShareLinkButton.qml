import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane
import Lumvane.Panels
import "qrc:/lumvane/qml"

// Offers the ways to hand a link on that this desktop has: copying it, and a mail draft that holds
// it. Nothing at all, and no space taken, for a text that is not a web address. The link never
// opens in this computer's browser, which would sign the owner in under someone else's access.
FilledButton {
    id: root

    property string link
    property bool fillsItsWidth: false
    readonly property bool isLink: /^https?:\/\/[^\s\/]+/.test(link)

    visible: isLink
    Layout.fillWidth: fillsItsWidth
    ToolTip.visible: hovered
    ToolTip.text: Texts.text("common_btn_share")
    onClicked: menu.open()
    contentItem: RowLayout {
        spacing: 4
        Item { Layout.fillWidth: root.fillsItsWidth }
        Symbol { symbol: "square.and.arrow.up"; sourceSize: Qt.size(14, 14) }
        Label { textFormat: Text.PlainText; font: root.font; text: Texts.text("common_btn_share"); color: Theme.colors.Ink }
        Item { Layout.fillWidth: root.fillsItsWidth }
    }

    Menu {
        id: menu
        y: root.height
        MenuItem {
            text: Texts.text("common_btn_copy")
            onTriggered: LinkClipboard.copy(root.link)
        }
        MenuItem {
            text: Texts.text("link_btn_email")
            onTriggered: Qt.openUrlExternally(LinkClipboard.mailDraft(root.link))
        }
    }
}
