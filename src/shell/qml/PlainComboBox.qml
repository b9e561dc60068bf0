import QtQuick
import QtQuick.Controls

// A combo box whose choices are drawn as plain text: names from outside are never read as markup.
// Its closed face is a text field, which is plain already.
ComboBox {
    id: box

    delegate: PlainMenuItem {
        required property var model
        required property int index

        width: ListView.view.width
        text: box.textRole ? (Array.isArray(box.model) ? model.modelData[box.textRole] : model[box.textRole])
                           : model.modelData
        font.weight: box.currentIndex === index ? Font.DemiBold : Font.Normal
        highlighted: box.highlightedIndex === index
        hoverEnabled: box.hoverEnabled
    }
}
