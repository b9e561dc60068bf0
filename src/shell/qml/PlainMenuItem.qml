import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A menu item whose label is drawn as plain text: a name or title from outside shows as it is
// written and is never read as markup. Keeps the room for the check mark and the submenu arrow.
MenuItem {
    id: item

    contentItem: RowLayout {
        readonly property real arrowPadding: item.subMenu && item.arrow ? item.arrow.width + item.spacing : 0
        readonly property real indicatorPadding: item.checkable && item.indicator ? item.indicator.width + item.spacing : 0

        spacing: item.spacing

        Item {
            Layout.preferredWidth: !item.mirrored ? parent.indicatorPadding : parent.arrowPadding
        }
        Image {
            visible: item.icon.source.toString() !== ""
            source: item.icon.source
            sourceSize: Qt.size(item.icon.width, item.icon.height)
            Layout.preferredWidth: item.icon.width
            Layout.preferredHeight: item.icon.height
        }
        Text {
            objectName: "label"
            Layout.fillWidth: true
            text: item.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: item.font
            color: item.down || item.highlighted ? item.palette.highlightedText : item.palette.text
        }
        Item {
            Layout.preferredWidth: item.mirrored ? parent.indicatorPadding : parent.arrowPadding
        }
    }
}
