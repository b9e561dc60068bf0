import QtQuick
import QtQuick.Controls

// Bulletin: shows the notifications it received, newest first, and its notification settings.
// The runtime delivers a push by calling receive(payload) with the payload object ({"aps":
// {"alert": {"title", "body"} or a string}}) and tells the app whether it may notify through
// notificationsAllowed.
Rectangle {
    id: root

    readonly property real unit: Math.min(root.width, root.height) / 24
    readonly property int receivedCount: received.count
    property bool notificationsAllowed: false

    // Adds one delivered notification to the top of the list.
    function receive(payload) {
        const alert = payload && payload.aps ? payload.aps.alert : undefined
        const title = typeof alert === "string" ? alert : (alert && alert.title ? alert.title : "")
        const body = alert && typeof alert === "object" && alert.body ? alert.body : ""
        received.insert(0, { title: title === "" ? "Notification" : title, body: body })
        console.log("Bulletin received " + (title === "" ? "a notification" : title))
    }

    width: 390
    height: 844
    color: "#f2f2f7"

    ListModel {
        id: received
    }

    TabBar {
        id: tabs
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: root.unit * 2

        TabButton {
            text: "Received"
            font.pixelSize: root.unit * 0.8
            Accessible.name: "Received"
        }
        TabButton {
            text: "Settings"
            font.pixelSize: root.unit * 0.8
            Accessible.name: "Settings"
        }
    }

    Item {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: tabs.bottom
        anchors.bottom: parent.bottom

        ListView {
            id: list
            anchors.fill: parent
            anchors.margins: root.unit * 0.6
            visible: tabs.currentIndex === 0
            clip: true
            spacing: root.unit * 0.4
            model: received
            delegate: Rectangle {
                required property string title
                required property string body
                width: list.width
                height: texts.height + root.unit
                radius: root.unit * 0.5
                color: "white"
                Accessible.role: Accessible.StaticText
                Accessible.name: body === "" ? title : title + ", " + body

                Column {
                    id: texts
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.margins: root.unit * 0.5

                    Text {
                        width: parent.width
                        text: title
                        font.pixelSize: root.unit * 0.8
                        font.bold: true
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        text: body
                        visible: body !== ""
                        font.pixelSize: root.unit * 0.7
                        wrapMode: Text.Wrap
                        color: "#3a3a3c"
                    }
                }
            }

            Text {
                anchors.centerIn: parent
                visible: received.count === 0
                text: "No notifications yet"
                font.pixelSize: root.unit * 0.8
                color: "#8e8e93"
            }
        }

        Column {
            anchors.fill: parent
            anchors.margins: root.unit * 0.6
            visible: tabs.currentIndex === 1

            Text {
                width: parent.width
                text: root.notificationsAllowed ? "Notifications are allowed" : "Notifications are not allowed"
                font.pixelSize: root.unit * 0.8
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Repeater {
                model: ["Sounds", "Badges", "Show Previews"]
                delegate: SwitchDelegate {
                    required property string modelData
                    width: parent.width
                    text: modelData
                    checked: true
                    enabled: root.notificationsAllowed
                    font.pixelSize: root.unit * 0.8
                    Accessible.name: modelData
                }
            }
        }
    }
}
