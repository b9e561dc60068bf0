import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// What the share popover shows: the form until it hands an access over, then that access's link
// page. Return runs the shown page's default action exactly once; Escape is the popover's own.
// Made again at each opening, so every opening starts on the form.
FocusScope {
    id: root

    required property QtObject form
    // The link page of an access id: title, label, expiry and link.
    required property var linkPage
    // Moves on when the link or the simulator line may read differently; the page reads them again.
    property int linkRevision: 0
    // Done: select the access, then close. Any other closing selects nothing.
    signal done(string id)
    signal cancelled()

    property string sharedID
    property var page: ({})

    implicitWidth: 384
    implicitHeight: content.implicitHeight + 32
    focus: true

    function defaultAction() {
        if (sharedID === "")
            form.submit()
        else
            done(sharedID)
    }

    Keys.onReturnPressed: event => { defaultAction(); event.accepted = true }
    Keys.onEnterPressed: event => { defaultAction(); event.accepted = true }

    Connections {
        target: root.form
        function onShared(id) {
            root.page = root.linkPage(id)
            root.sharedID = id
            root.forceActiveFocus()
        }
    }

    Loader {
        id: content
        x: 16
        y: 16
        width: 384 - 32
        focus: true
        sourceComponent: root.sharedID === "" ? formPage : accessPage
    }

    Component {
        id: formPage
        ShareFormView {
            form: root.form
            onCancelled: root.cancelled()
        }
    }
    Component {
        id: accessPage
        SharedAccessLink {
            // The name and expiry as handed over; the link and the simulator line as they are now.
            page: {
                const now = root.linkRevision >= 0 ? root.linkPage(root.sharedID) : {}
                return Object.assign({}, root.page, {label: now.label || root.page.label, link: now.link || root.page.link})
            }
            onDone: root.done(root.sharedID)
        }
    }
}
