import QtQuick

// What the stage's lineup and figure strip read of the model and call on it; each call is
// recorded as a line. The test fills the lineup rows, the people at the tick and the figures.
QtObject {
    property bool isSharingOn: true
    property bool isSharing: isSharingOn
    property bool isStageShown: true
    property string stageDeviceID: ""
    property bool usesLocalIP: false
    property string selectedAddress: ""
    property string localIPAddress: ""
    property bool isCertificateOwn: false
    property QtObject accesses: QtObject { property int count: 0 }
    // A list model, or the model's own rows (TestRows) where a test needs its changes.
    property QtObject lineup: ListModel {}
    // Access id → { isTouching, deviceAndLength }.
    property var people: ({})
    property var figures: ({ isSharing: true, accessCount: 2, host: "studio.local", port: "47380",
                             connected: 0, delay: "\u2014", localIPAddress: "", canUseLocalIP: false })
    property var calls: []

    signal linksChanged()

    function selectStageDevice(identifier) { calls.push("selectStageDevice " + identifier) }
    function selectAccess(id) { calls.push("selectAccess " + id) }
    function setSharing(on) { calls.push("setSharing " + on) }
    function lineupPerson(id, now) { return people[id] ?? {} }
    function stageFigures() { return figures }

    onUsesLocalIPChanged: calls.push("usesLocalIP " + usesLocalIP)

    // A row of the lineup list, with the roles the model gives every row.
    function row(kind, title, fields) {
        return Object.assign({ kind: kind, title: title, detail: "", simulatorID: "", family: "", connected: 0,
                               accessID: "", isElsewhere: false }, fields ?? {})
    }
}
