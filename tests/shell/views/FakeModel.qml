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

    // The stage.
    property bool isStageShown: false
    property bool isWindowActive: false
    property string stageDeviceID: ""
    property ListModel lineup: ListModel {}
    property ListModel presences: ListModel {}
    property var stageImage
    property var stageGreyImage
    property bool hasStageImage: false
    property int stageQuarterTurns: 0
    property string videoMessage: "Starting…"
    property string shownSimulatorName: ""
    property string stageFamily: "iPhone"
    property size stageScreenPoints: Qt.size(440, 956)
    property bool showsGrid: false
    property int gridStep: 8
    property string gridColor: "red"
    property string mood: "off"
    property var headline: ({ symbolName: "lock", title: "Nobody can get in", detail: "Choose Share to let people in" })
    // name, across, down and lastTouch of who touches; empty when nobody does.
    property var touch: ({})

    // What the lineup and the figure strip read, for the views that place them.
    property var figures: ({ isSharing: false, accessCount: 0, host: "studio.local", port: "47380",
                             connected: 0, delay: "\u2014", localIPAddress: "", canUseLocalIP: false })
    function stageFigures() { return figures }
    function lineupPerson(id, now) { return ({}) }
    function stageMood(now) { return mood }
    function stageHeadline(now) { return headline }
    function touchingPresence(now) { return touch }
    function selectStageDevice(id) { calls.push("selectStageDevice " + id) }

    function setSharing(on) { calls.push("setSharing " + on) }
    function showSharePopover() { calls.push("showSharePopover") }
    function copyLink(id) { calls.push("copyLink " + id) }
    function requestWelcome(kind, build) { calls.push("requestWelcome " + kind) }
    function settingsPaneAppeared() { calls.push("settingsPaneAppeared") }
    function settingsPaneDisappeared() { calls.push("settingsPaneDisappeared") }
}
