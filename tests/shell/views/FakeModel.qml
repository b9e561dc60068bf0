import QtQuick

// What the windows read of the model and call on it; each call is recorded as a line.
QtObject {
    property bool isSharingOn: false
    property bool isSharing: false
    property bool showsLineup: true
    property bool showsPanel: true
    property bool isSharePresented: false
    property QtObject accesses: QtObject { property int count: 0 }
    property ListModel linkItems: ListModel {}
    property var calls: []

    function setSharing(on) { calls.push("setSharing " + on) }
    function showSharePopover() { calls.push("showSharePopover") }
    function copyLink(id) { calls.push("copyLink " + id) }
    function requestWelcome(kind, build) { calls.push("requestWelcome " + kind) }
    function settingsPaneAppeared() { calls.push("settingsPaneAppeared") }
    function settingsPaneDisappeared() { calls.push("settingsPaneDisappeared") }
}
