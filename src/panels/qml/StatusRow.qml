import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane
// Qualified: Qt Quick Controls brings a CheckLabel of its own, which would win over this folder's.
import "qrc:/lumvane/panels" as Panels

// A titled row saying whether a requirement is met: the detail when given, else the standard word.
RowLayout {
    id: root

    property string title
    property bool isOK: false
    // Absent (undefined) means the standard words for `isOK`.
    property var detail

    spacing: 12
    Label {
        textFormat: Text.PlainText
        text: root.title
        color: Theme.colors.Ink
    }
    Item { Layout.fillWidth: true }
    Panels.CheckLabel {
        isOK: root.isOK
        text: root.detail !== undefined && root.detail !== null
              ? root.detail : Texts.text(root.isOK ? "settings_msg_allowed" : "settings_msg_missing")
    }
}
