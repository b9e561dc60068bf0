import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/lumvane/qml"

TestCase {
    id: testCase
    name: "CompatiblePopover"
    width: 400
    height: 300
    visible: true
    when: windowShown

    QtObject {
        id: owner
        property bool isSharePresented: false
    }

    Item {
        id: button
        x: 100
        y: 40
        width: 80
        height: 30

        CompatiblePopover {
            id: popover
            target: owner
            flag: "isSharePresented"
            edge: Qt.BottomEdge
            width: 120
            height: 60
        }
    }

    function init() {
        failOnWarning(/^(qrc|file):/)  // a warning of the views is a failure
    }

    function test_theFlagOpensItAndClosingClearsTheFlag() {
        verify(!popover.opened)
        owner.isSharePresented = true
        tryVerify(() => popover.opened)
        compare(popover.y, button.height + popover.gap)
        compare(popover.x, (button.width - popover.width) / 2)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !popover.opened)
        compare(owner.isSharePresented, false)
        owner.isSharePresented = true
        tryVerify(() => popover.opened)
        owner.isSharePresented = false
        tryVerify(() => !popover.opened)
    }
}
