import QtQuick
import QtQuick.Controls

// A dialog whose title is drawn as plain text: a title that holds a name from outside is never
// read as markup.
Dialog {
    id: dialog

    header: Label {
        objectName: "dialogTitle"
        text: dialog.title
        textFormat: Text.PlainText
        visible: dialog.title !== ""
        elide: Label.ElideRight
        font.bold: true
        padding: 6
    }
}
