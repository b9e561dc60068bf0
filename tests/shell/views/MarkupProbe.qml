import QtQuick

// Names and labels as someone outside may write them, and a probe that finds the texts of a view
// that read them as markup. A text drawn as written takes the room of the same text in the same
// font drawn as plain text; markup read as markup (a heading, an image, a hidden tag) takes another.
Item {
    // Each holds characters that rich text would read: an image whose address is fetched, a
    // heading twice the height, and tags and an ampersand that would vanish.
    readonly property var names: ["<img src=x>", "<h1>Evil</h1>", "<b>Ana</b> & <s>Ben</s>"]

    visible: false

    // The texts under `root` (its children, their children, and so on) holding "<" that are not
    // drawn as written; an empty list when all are.
    function misdrawn(root) {
        const found = []
        const visit = item => {
            if (!item)
                return
            if (item.textFormat !== undefined && typeof item.text === "string" && item.text.indexOf("<") >= 0
                    && !drawsAsWritten(item))
                found.push(item.text)
            const children = item.children
            for (let i = 0; i < (children ? children.length : 0); ++i)
                visit(children[i])
            if (item.contentItem && item.contentItem.parent !== item)
                visit(item.contentItem)
        }
        visit(root)
        return found
    }

    // Whether `text` (a Text or a Label) draws its text as written.
    function drawsAsWritten(text) {
        reference.font = text.font
        reference.text = text.text
        reference.wrapMode = text.wrapMode
        reference.width = text.width - (text.leftPadding ?? 0) - (text.rightPadding ?? 0)
        const own = text.implicitWidth - (text.leftPadding ?? 0) - (text.rightPadding ?? 0)
        return Math.abs(reference.implicitWidth - own) <= 1
            && Math.abs(reference.implicitHeight - (text.implicitHeight - (text.topPadding ?? 0)
                                                    - (text.bottomPadding ?? 0))) <= 1
    }

    Text {
        id: reference
        textFormat: Text.PlainText
    }
}
