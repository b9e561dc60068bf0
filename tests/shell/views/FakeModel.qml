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
    // The settings and the sheets.
    property string loginItemStatus: "notRegistered"
    property string loginItemProblem: ""
    property string notificationStatus: "authorized"
    property bool isWelcomeDecided: true
    property bool isWelcomeShown: false
    property bool isCertificateTrustedOnThisMac: false
    property bool isCertificateOwn: false
    property string certificateSheet: ""
    readonly property string presentedCertificateSheet: isWelcomeDecided && !isWelcomeShown ? certificateSheet : ""
    property string installProblem: ""
    property string certificateProblem: ""
    property string certificateDownloadURL: ""
    property var app: ({})

    signal importFinished(string problem)
    signal shownSimulatorChanged()
    signal installFinished(string problem)

    // Turning sharing on without a trusted certificate opens the install sheet, as the model does.
    function setSharing(on) {
        calls.push("setSharing " + on)
        if (on && !isCertificateTrustedOnThisMac)
            certificateSheet = "installOnThisMac"
        else
            isSharing = on
    }
    // A change of the login item that the desktop refuses.
    function changeLoginItem(on) {
        calls.push("changeLoginItem " + on)
        loginItemProblem = "Lumvane could not be set to open at login: refused."
    }
    function trustMacCertificate() { calls.push("trustMacCertificate") }
    function useMacCertificate() { calls.push("useMacCertificate") }
    function importOwnCertificate(paths) { calls.push("importOwnCertificate " + paths.join(",")) }
    function installApp(path) { calls.push("installApp " + path) }
    function openApp(identifier, name) { calls.push("openApp " + identifier) }
    function certificateExpiryText() { return "" }

    // The stage.
    property bool isStageShown: false
    property bool isWindowActive: false
    property string stageDeviceID: ""
    property ListModel lineup: ListModel {}
    property ListModel presences: ListModel {}
    property var listedSimulators: []
    property bool usesLocalIP: false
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
    // The model's invokables answer from a plain object, so that a binding calling them follows
    // only the model's change signals and its clock, as with the model, not these properties.
    property var given: ({})
    onMoodChanged: given.mood = mood
    onHeadlineChanged: given.headline = headline
    Component.onCompleted: given = { mood: mood, headline: headline }
    function stageMood(now) { return given.mood }
    function stageHeadline(now) { return given.headline }
    function touchingPresence(now) { return touch }
    function selectStageDevice(id) { calls.push("selectStageDevice " + id) }

    function showSharePopover() { calls.push("showSharePopover") }
    function copyLink(id) { calls.push("copyLink " + id) }
    function requestWelcome(kind, build) { calls.push("requestWelcome " + kind) }
    function settingsPaneAppeared() { calls.push("settingsPaneAppeared") }
    function settingsPaneDisappeared() { calls.push("settingsPaneDisappeared") }
}
