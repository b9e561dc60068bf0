import QtQuick
import QtQuick.Layouts
import Lumvane

// The inspector's rail: the accesses card on top, the activity card below it.
ColumnLayout {
    id: root

    required property QtObject model
    required property QtObject panels
    required property QtObject inspector

    spacing: 12

    AccessesCard {
        objectName: "accessesCard"
        Layout.fillWidth: true
        Layout.fillHeight: true
        model: root.model
        panels: root.panels
        inspector: root.inspector
    }
    ActivitySmallCard {
        objectName: "activityCard"
        Layout.fillWidth: true
        panels: root.panels
        inspector: root.inspector
    }
}
