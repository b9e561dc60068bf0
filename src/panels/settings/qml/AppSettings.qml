import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Lumvane

// The Open app tab: the app that pages and agents act on, and the install of an app build by a
// drop or the folder chooser. An installed build is launched and becomes the open app.
SettingsPane {
    id: pane

    required property QtObject model
    required property QtObject panels
    // The chooser of a build's folder.
    property QtObject buildChooser: FileChooser {
        choosesFolder: true
        bundleExtension: "app"
        title: Texts.text("app_settings_btn_choose_app")
    }
    property bool isInstalling: false
    property bool isDropTargeted: false
    property string installStatus: ""
    property string installingPath: ""

    // Installs the build at a local path, telling how it went in the drop zone.
    function startInstall(path) {
        isInstalling = true
        installingPath = path
        installStatus = Texts.text("app_settings_msg_installing", [panels.fileName(path)])
        model.installApp(path)
    }

    // What the owner dropped or chose: the first local ".app" folder is installed.
    function accept(urls) {
        const outcome = panels.acceptDrop(urls)
        if (outcome.installPath !== undefined)
            startInstall(outcome.installPath)
        else if (outcome.notAppName !== undefined)
            installStatus = Texts.text("app_settings_msg_not_app", [outcome.notAppName])
        else
            installStatus = ""
    }

    objectName: "openAppPane"

    Connections {
        target: pane.buildChooser
        function onChosen(urls) { pane.accept(urls) }
    }
    Connections {
        target: pane.model
        function onInstallFinished(problem) {
            if (!pane.isInstalling)
                return
            pane.installStatus = problem !== "" ? problem
                : Texts.text("app_settings_msg_installed_opened", [pane.panels.buildName(pane.installingPath)])
            pane.isInstalling = false
        }
    }

    // The list follows the shown simulator, and every install started here.
    Component.onCompleted: panels.loadApps()
    Connections {
        target: pane.model
        function onShownSimulatorChanged() { pane.panels.loadApps() }
        function onInstallFinished(problem) { pane.panels.loadApps() }
    }

    FormSection {
        title: Texts.text("app_settings_section_opened_with_lumvane")
        // The picker shows the model's open app and acts only on the owner's choice.
        PickerRow {
            objectName: "appPicker"
            pickerWidth: 340
            visible: pane.panels.apps.length > 0
            label: Texts.text("app_settings_label_app")
            choices: pane.panels.apps.map(app => app.label)
            currentIndex: pane.panels.apps.findIndex(app => app.identifier === pane.model.app.identifier)
            onChosen: index => pane.model.openApp(pane.panels.apps[index].identifier, pane.panels.apps[index].name)
        }
        FormRow {
            objectName: "openApp"
            visible: pane.panels.apps.length === 0
            label: Texts.text("app_settings_label_app")
            Label {
                textFormat: Text.PlainText
                text: pane.model.app.name !== undefined ? pane.model.app.name
                                                       : Texts.text("app_settings_msg_none_installed")
                color: Theme.colors.SecondaryInk
            }
        }
    }

    Item {
        objectName: "dropZone"
        Layout.fillWidth: true
        implicitHeight: zone.implicitHeight + 36

        Shape {
            anchors.fill: parent
            ShapePath {
                strokeWidth: 1.5
                strokeColor: pane.isDropTargeted ? Theme.colors.Accent : Theme.colors.SecondaryInk
                fillColor: "transparent"
                strokeStyle: ShapePath.DashLine
                // Qt counts dashes in pen widths: 5 points on, 5 off.
                dashPattern: [3.333, 3.333]
                capStyle: ShapePath.FlatCap
                joinStyle: ShapePath.MiterJoin
                miterLimit: 10
                startX: 12.75; startY: 0.75
                PathLine { x: pane.width - 48 - 12.75; y: 0.75 }
                PathArc { x: pane.width - 48 - 0.75; y: 12.75; radiusX: 12; radiusY: 12 }
                PathLine { x: pane.width - 48 - 0.75; y: zone.implicitHeight + 36 - 12.75 }
                PathArc { x: pane.width - 48 - 12.75; y: zone.implicitHeight + 36 - 0.75; radiusX: 12; radiusY: 12 }
                PathLine { x: 12.75; y: zone.implicitHeight + 36 - 0.75 }
                PathArc { x: 0.75; y: zone.implicitHeight + 36 - 12.75; radiusX: 12; radiusY: 12 }
                PathLine { x: 0.75; y: 12.75 }
                PathArc { x: 12.75; y: 0.75; radiusX: 12; radiusY: 12 }
            }
        }

        DropArea {
            anchors.fill: parent
            enabled: !pane.isInstalling
            onEntered: drag => pane.isDropTargeted = true
            onExited: pane.isDropTargeted = false
            onDropped: drop => {
                pane.isDropTargeted = false
                pane.accept(drop.urls)
                drop.accept()
            }
        }

        ColumnLayout {
            id: zone
            anchors.fill: parent
            anchors.margins: 18
            spacing: 6

            Symbol {
                Layout.alignment: Qt.AlignHCenter
                symbol: pane.isInstalling ? "hourglass" : "shippingbox"
                color: Theme.colors.Accent
                sourceSize: Qt.size(34, 34)
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: Texts.text("app_settings_label_install_build")
                font.weight: Font.DemiBold
                color: Theme.colors.Ink
            }
            Label {
                objectName: "installStatus"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: pane.installStatus !== "" ? pane.installStatus
                                                : Texts.text("app_settings_msg_drop_here_app_built")
                font.pixelSize: 11
                color: Theme.colors.SecondaryInk
            }
            Button {
                objectName: "chooseApp"
                Layout.alignment: Qt.AlignHCenter
                enabled: !pane.isInstalling
                text: Texts.text("app_settings_btn_choose_app")
                onClicked: pane.buildChooser.open()
            }
        }
    }
}
