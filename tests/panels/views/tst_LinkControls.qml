import QtQuick
import QtQuick.Controls
import QtTest
import LumvaneTest
import "qrc:/lumvane/panels"

TestCase {
    id: testCase
    name: "LinkControls"
    width: 400
    height: 200
    visible: true
    when: windowShown

    Component {
        id: copyButton
        CopyLinkButton { copyText: "https://localhost:47380/#token=t"; title: "common_btn_copy"; symbol: "doc.on.doc" }
    }
    Component {
        id: shareButton
        ShareLinkButton {}
    }

    function init() {
        failOnWarning(/^(qrc|file):/)  // a warning of the views is a failure
    }

    // A copy puts the link alone on the clipboard. Each copy runs its own 1.4 s: a second copy
    // 1.0 s after the first does not make the copied state last longer than the first copy's 1.4 s.
    function test_eachCopyHasItsOwnTimer() {
        TestClipboard.setText("something else")
        const button = createTemporaryObject(copyButton, testCase)
        verify(!button.isCopied)
        compare(button.contentItem.children[2].text, "Copy")
        button.clicked()
        compare(TestClipboard.text(), "https://localhost:47380/#token=t")
        verify(button.isCopied)
        compare(button.contentItem.children[2].text, "Copied")
        wait(1000)
        TestClipboard.setText("something else")
        button.clicked()
        verify(button.isCopied)
        compare(TestClipboard.text(), "https://localhost:47380/#token=t")
        // The first copy's timer ends it at t = 1.4, well before the second one's 2.4.
        tryVerify(() => !button.isCopied, 900)
        compare(button.contentItem.children[2].text, "Copy")
    }

    function test_shareOnlyForAWebAddress_data() {
        return [
            {tag: "link", link: "https://192.168.1.4:47380/#token=a&cert=AB+c/d==", shown: true},
            {tag: "empty", link: "", shown: false},
            {tag: "not a link", link: "no link here", shown: false},
        ]
    }
    function test_shareOnlyForAWebAddress(data) {
        const button = createTemporaryObject(shareButton, testCase, {link: data.link})
        compare(button.visible, data.shown)
    }
}
