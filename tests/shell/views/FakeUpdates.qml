import QtQuick

QtObject {
    property bool canCheck: false
    property bool checksAutomatically: false
    property string waitingUpdate: ""
    property string unavailableNote: "Updates are not set up in this build."
    property var calls: []

    function checkForUpdates() { calls.push("checkForUpdates") }
}
