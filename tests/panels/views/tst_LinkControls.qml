import QtQuick
import QtQuick.Controls
import QtTest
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

    // Each copy runs its own 1.4 s: a second copy 1.0 s after the first does not make it last
    // longer than the first copy's 1.4 s (t = 1.45 shows the copied state from the second one
    // only until t = 2.4).
    function test_eachCopyHasItsOwnTimer() {
        const button = createTemporaryObject(copyButton, testCase)
        verify(!button.isCopied)
        compare(button.contentItem.children[2].text, "Copy")
        button.clicked()
        verify(button.isCopied)
        compare(button.contentItem.children[2].text, "Copied")
        wait(1000)
        button.clicked()
        wait(450)  // t = 1.45: the first timer has ended and cleared it
        verify(!button.isCopied)
        tryVerify(() => !button.isCopied, 1500)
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
