import QtQuick
import QtQuick.Layouts
import Lumvane
import "qrc:/lumvane/qml"

// A card's header: its symbol and title, and whatever its user puts at the trailing end.
RowLayout {
    id: root

    required property string title
    required property string symbolName
    default property alias trailing: trailingPlace.data

    spacing: 7
    Layout.minimumHeight: 24
    implicitHeight: Math.max(24, titleText.implicitHeight)

    Symbol {
        symbol: root.symbolName
        width: 14
        height: 14
        sourceSize: Qt.size(14, 14)
        color: Theme.colors.SecondaryInk
        Accessible.ignored: true
    }
    Text {
        id: titleText
        textFormat: Text.PlainText
        text: root.title
        color: Theme.colors.SecondaryInk
        font.pixelSize: 12
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Item {
        Layout.fillWidth: true
        Layout.minimumWidth: 4
    }
    Item {
        id: trailingPlace
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }
}
