import QtQuick

// The welcome presenter: no sheet unless a test sets one.
QtObject {
    property bool isWindowActive: false
    property string sheet: ""
    property string page: ""
    property bool isAsking: false
    property string version: "1.0"
    property var calls: []

    function advance() { calls.push("advance") }
    function finish() { calls.push("finish") }
    function askNotifications() { calls.push("askNotifications") }
    function allowOpenAtLogin() { calls.push("allowOpenAtLogin") }
}
