import QtQuick

// The settings' stored values and operations, recorded.
QtObject {
    property int port: 47380
    property var idleLabels: ["5 min", "10 min", "15 min", "30 min", "1 hr"]
    property var expiryLabels: ["1 day", "7 days", "30 days", "No expiry"]
    property var activityLabels: ["30 days", "90 days", "365 days"]
    property int idleChoice: 1
    property int expiryChoice: 2
    property int activityChoice: 1
    property int languageChoice: 0
    property bool showsRestartRow: false
    property string appearance: "system"
    property bool showsMenuBarIcon: true
    property var noticeSwitches: [true, true, true, true, true, true]
    property string systemName: "Linux"
    property string systemVersion: "Debian GNU/Linux 12 (bookworm) · 6.1.0"
    property bool isXcodeOK: true
    property string xcodeDetail: "Xcode 27.2"
    property bool hasCertificate: true
    property string certificateName: "Lumvane authority"
    property string certificateExpires: "Dec 17, 2027"
    property string certificateFingerprint: "AbC+/="
    property string authorityName: "Lumvane authority"
    property string ownCertificateName: ""
    property bool isInstallingCertificate: false
    property var apps: []
    property var calls: []

    signal certificateChanged()
    signal certificateInstalled()
    signal notificationsAnswered()

    function choosePeriod(key, index) { calls.push("choosePeriod " + key + " " + index) }
    function chooseLanguage(index) { calls.push("chooseLanguage " + index) }
    function chooseAppearance(value) { calls.push("chooseAppearance " + value) }
    function setShowsMenuBarIcon(shows) { calls.push("setShowsMenuBarIcon " + shows) }
    function setNoticeSwitch(index, on) { calls.push("setNoticeSwitch " + index + " " + on) }
    // One installation at a time, as the real object guards it.
    function installCertificate() {
        if (isInstallingCertificate)
            return
        calls.push("installCertificate")
        isInstallingCertificate = true
    }
    function refreshNow() { calls.push("refreshNow") }
    function loadApps() { calls.push("loadApps") }
    function sendFeedback() { calls.push("sendFeedback") }
    function localPaths(urls) { return urls.map(url => String(url).replace("file://", "")) }
    function acceptDrop(urls) {
        calls.push("acceptDrop " + urls.map(String).join(" "))
        return {}
    }
    function fileName(path) { return path }
    function buildName(path) { return path }
}
