import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvane

// The about panel: the application's icon, name and version, and its credits.
ThemedWindow {
    id: root

    required property QtObject shell

    function bringForward() {
        show()
        raise()
        requestActivate()
    }

    objectName: "about"
    title: Texts.text("about_btn_about_lumvane")
    width: 440
    height: 460
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    flags: Qt.Dialog

    Shortcut {
        sequences: [StandardKey.Close, "Escape"]
        onActivated: root.close()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 10

        Image {
            Layout.alignment: Qt.AlignHCenter
            source: "qrc:/lumvane/icons/lumvane.svg"
            sourceSize: Qt.size(96, 96)
        }
        Label {
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            text: "Lumvane"
            font.pixelSize: 22
            font.bold: true
            color: Theme.colors.Ink
        }
        Label {
            objectName: "version"
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            text: Qt.application.version
            color: Theme.colors.SecondaryInk
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 8
            clip: true

            Label {
                objectName: "credits"
                textFormat: Text.PlainText
                width: root.width - 48
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                text: root.shell.aboutCredits
                color: Theme.colors.SecondaryInk
                font.pixelSize: 12
            }
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: Texts.text("shell_btn_close")
            onClicked: root.close()
        }
    }
}
