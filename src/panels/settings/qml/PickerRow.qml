import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// A labelled picker over a list of choices. It shows `currentIndex` (-1 shows no selection) and
// tells only the owner's choices through `chosen`, never a change of the value it shows.
FormRow {
    id: row

    property var choices: []
    property int currentIndex: -1
    property int pickerWidth: 200

    signal chosen(int index)

    PlainComboBox {
        id: box
        objectName: "picker"
        implicitWidth: row.pickerWidth
        model: row.choices
        currentIndex: row.currentIndex
        displayText: currentIndex < 0 ? "" : currentText
        Accessible.name: row.label
        // A new list resets the box to its first choice: show the row's value again.
        onCountChanged: Qt.callLater(() => box.currentIndex = Qt.binding(() => row.currentIndex))
        onActivated: index => {
            currentIndex = Qt.binding(() => row.currentIndex)
            row.chosen(index)
        }
    }
}
