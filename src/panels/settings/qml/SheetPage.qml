import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// A sheet over the main window: 480 points wide with 40 of margin, a header symbol or image, a
// bold title, its content and a centred row of buttons. Only its buttons close it.
Popup {
    id: sheet

    property string title: ""
    property string symbol: ""
    property bool showsAppIcon: false
    default property alias content: body.data
    property alias buttons: buttonRow.data

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 480
    padding: 40
    modal: true
    dim: true
    closePolicy: Popup.NoAutoClose

    background: Rectangle {
        radius: 16
        color: Theme.colors.Fill
        border.color: Theme.colors.Edge
        border.width: 1
    }

    contentItem: ColumnLayout {
        spacing: 24

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 12
            Item {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 96
                implicitHeight: 96
                Symbol {
                    anchors.centerIn: parent
                    visible: !sheet.showsAppIcon && sheet.symbol !== ""
                    symbol: sheet.symbol !== "" ? sheet.symbol : "lock.shield"
                    color: Theme.colors.Accent
                    sourceSize: Qt.size(58, 58)
                }
                Image {
                    anchors.fill: parent
                    visible: sheet.showsAppIcon
                    source: "qrc:/lumvane/icons/lumvane.svg"
                    sourceSize: Qt.size(192, 192)
                    fillMode: Image.PreserveAspectFit
                }
            }
            Label {
                objectName: "sheetTitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: sheet.title
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                font.pixelSize: 26
                font.bold: true
                color: Theme.colors.Ink
            }
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 20
        }
        RowLayout {
            id: buttonRow
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
        }
    }
}
