import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// A line of explanation under a row: caption size, secondary ink, wrapped; hidden when empty.
Label {
    textFormat: Text.PlainText
    Layout.fillWidth: true
    visible: text !== ""
    wrapMode: Text.WordWrap
    font.pixelSize: 11
    color: Theme.colors.SecondaryInk
}
