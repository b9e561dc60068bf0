import QtQuick
import QtTest
import Lumvane
import "qrc:/lumvane/qml"
import "qrc:/lumvane/panels"

TestCase {
    id: testCase
    name: "SmallCard"
    when: windowShown
    visible: true
    width: 700
    height: 400

    QtObject {
        id: owner
        property bool isOpen: false
    }
    Component {
        id: cardComponent
        SmallCard {
            x: 400
            width: 280
            title: "Activity"
            symbolName: "clock"
            target: owner
            flag: "isOpen"
            line: "3 sessions today, and a summary long enough that it has to be cut to one line"
            Item { objectName: "content"; implicitWidth: 120; implicitHeight: 80 }
        }
    }

    function init() {
        failOnWarning(/^(qrc|file):/)  // a warning of the views is a failure
    }

    function test_theOwnersFlagOpensAndAClickToggles() {
        owner.isOpen = false
        const card = createTemporaryObject(cardComponent, testCase)
        waitForRendering(card)
        const popover = findChild(card, "cardPopover")
        verify(!popover.opened)
        owner.isOpen = true
        tryVerify(() => popover.opened)
        // Standing on the card's leading side.
        verify(popover.x + popover.width <= 0)
        owner.isOpen = false
        tryVerify(() => !popover.opened)
        // A click anywhere in the tile, even beside the summary.
        mouseClick(card, card.width - 4, card.height - 4)
        verify(owner.isOpen)
        compare(findChild(card, "summary").lineCount, 1)
    }
}
