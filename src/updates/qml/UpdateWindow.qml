import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane.Updates

// The update engine's own window: what a check found, with Install, Later and Skip, or what
// became of the check or the installation, with Close.
Window {
    id: root

    required property UpdateWindowObject content

    title: root.content.windowTitle
    width: 480
    height: root.content.notes.length > 0 ? 420 : 200
    minimumWidth: 360
    minimumHeight: 160
    visible: root.content.visible
    flags: Qt.Dialog

    onClosing: root.content.close()
    onVisibleChanged: {
        if (root.visible) {
            root.raise();
            root.requestActivate();
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        RowLayout {
            spacing: 10
            Layout.fillWidth: true

            BusyIndicator {
                running: root.content.busy
                visible: root.content.busy
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
            }

            Label {
                textFormat: Text.PlainText
                text: root.content.title
                font.bold: true
                font.pixelSize: 15
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        Label {
            textFormat: Text.PlainText
            text: root.content.message
            visible: text.length > 0
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        Label {
            textFormat: Text.PlainText
            text: root.content.notesLabel
            visible: root.content.notes.length > 0
            font.bold: true
        }

        ScrollView {
            visible: root.content.notes.length > 0
            contentWidth: availableWidth
            Layout.fillWidth: true
            Layout.fillHeight: true

            TextArea {
                text: root.content.notes
                readOnly: true
                wrapMode: Text.Wrap
                Accessible.name: root.content.notesLabel
            }
        }

        Item {
            visible: root.content.notes.length === 0
            Layout.fillHeight: true
        }

        RowLayout {
            spacing: 8
            Layout.fillWidth: true

            Button {
                text: root.content.skipText
                visible: root.content.offersChoices
                Accessible.name: text
                onClicked: root.content.skip()
            }

            Item {
                Layout.fillWidth: true
            }

            Button {
                text: root.content.laterText
                visible: root.content.offersChoices
                Accessible.name: text
                onClicked: root.content.later()
            }

            Button {
                text: root.content.installText
                visible: root.content.offersChoices
                highlighted: true
                Accessible.name: text
                onClicked: root.content.install()
            }

            Button {
                text: root.content.closeText
                visible: !root.content.offersChoices
                Accessible.name: text
                onClicked: root.content.close()
            }
        }
    }
}
