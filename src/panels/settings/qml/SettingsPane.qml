import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One tab's content: its sections in a column that scrolls when the window cannot grow to it.
Flickable {
    id: pane

    default property alias sections: column.data
    readonly property real wantedHeight: column.implicitHeight + 48

    clip: true
    contentWidth: width
    contentHeight: wantedHeight
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: pane.width - 48
        spacing: 18
    }
}
