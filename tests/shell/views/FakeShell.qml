import QtQuick

// The shell's commands, recorded; closing the main window hides it while `hidesOnClose`.
QtObject {
    property bool hidesOnClose: true
    property string trayNote: ""
    property string aboutCredits: "Video line\n\n1.22"
    property var calls: []

    signal mainWindowAsked()
    signal mainWindowMinimiseAsked()
    signal settingsAsked()
    signal aboutAsked()

    function mainWindowAppeared() { calls.push("mainWindowAppeared") }
    function mainWindowClosing() { calls.push("mainWindowClosing"); return hidesOnClose }
    function openSettings() { calls.push("openSettings") }
    function showAbout() { calls.push("showAbout") }
    function quit() { calls.push("quit") }
    function relaunch() { calls.push("relaunch") }
}
