import QtQuick

// What the panels put into the stage: the inspector's rail and the share popover's content, for the
// window that holds the stage to hand to it. The share form ends by selecting the access it made.
QtObject {
    id: root

    required property QtObject model
    required property QtObject panels
    required property QtObject inspector

    readonly property Component rail: Component {
        StageRail {
            model: root.model
            panels: root.panels
            inspector: root.inspector
        }
    }
    readonly property Component shareContent: Component {
        SharePopoverContent {
            form: root.panels.makeShareForm()
            linkPage: id => root.panels.linkPage(id)
            linkRevision: root.panels.linkRevision
            onDone: id => {
                root.model.selectAccess(id)
                root.model.isSharePresented = false
            }
            onCancelled: root.model.isSharePresented = false
        }
    }
}
