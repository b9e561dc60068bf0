import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/lumvane/qml"

TestCase {
    id: testCase
    name: "FigureStrip"
    visible: true
    when: windowShown
    width: 1400
    height: 200

    Component { id: modelComponent; FakeStageModel {} }
    Component { id: stripComponent; FigureStrip { width: 1200 } }

    property QtObject model
    property var strip

    function init() {
        failOnWarning(/^(qrc|file):/)  // a warning of the views is a failure
        model = modelComponent.createObject(testCase)
    }

    function show(width) {
        strip = createTemporaryObject(stripComponent, testCase, { model: model, width: width ?? 1200 })
        verify(strip)
        waitForRendering(strip)
    }

    function shown(name) {
        const found = findChild(findChild(strip, "figureRow"), name)
        verify(found, name)
        return found
    }

    function valueOf(name) {
        return findChild(shown(name), "value").text
    }

    function test_nobodyWatchingShowsDashesButCountsEverybody() {
        model.figures = Object.assign({}, model.figures, { connected: 3 })
        show()
        compare(strip.height, 66)
        compare(valueOf("connectedFigure"), "3")
        compare(valueOf("videoFigure"), "\u2014")
        compare(valueOf("delayFigure"), "\u2014")
        compare(valueOf("qualityFigure"), "\u2014")
    }

    function test_theFiguresOfAWatchedStage() {
        model.figures = Object.assign({}, model.figures,
                                      { connected: 1, framesPerSecond: 30, delay: "42 ms", qualityName: "Medium" })
        show()
        compare(valueOf("videoFigure"), "30 fps")
        compare(valueOf("delayFigure"), "42 ms")
        compare(valueOf("qualityFigure"), "Medium")
        compare(shown("delayFigure").help, "The longest round trip of a page watching this simulator")
    }

    function test_theArrangementFollowsTheWidth() {
        show(1200)
        compare(strip.arrangement, 0)
        const widths = [findChild(strip, "figureRow").implicitWidth]
        const table = [
            // [how much narrower than the widest row, arrangement, delay shown, quality shown, compact]
            [0, 0, true, true, false],
            [1, 1, true, false, false],
        ]
        for (const [narrower, arrangement, delay, quality, compact] of table) {
            strip.width = widths[0] + 16 - narrower
            compare(strip.arrangement, arrangement, "narrower by " + narrower)
            compare(shown("delayFigure").visible, delay)
            compare(shown("qualityFigure").visible, quality)
            compare(shown("sharingFigure").compact, compact)
        }
        // Narrower still: compact with the delay, compact without it, then scrolling.
        let last = 1
        const seen = [0, 1]
        for (let width = widths[0]; width > 120; width -= 4) {
            strip.width = width
            verify(strip.arrangement >= last, "never back to a wider arrangement at " + width)
            if (strip.arrangement !== last)
                seen.push(strip.arrangement)
            last = strip.arrangement
        }
        compare(seen, [0, 1, 2, 3, 4])
        compare(shown("sharingFigure").leftPadding, 7)
        verify(!shown("delayFigure").visible)
        verify(findChild(strip, "figureRow").width > strip.width)  // the row scrolls
    }

    function test_theSharingFigurePulsesWithThePeopleOnlyWhileSharing() {
        show()
        const sharing = shown("sharingFigure")
        compare(sharing.pulse, 0)
        compare(sharing.symbolName, "antenna.radiowaves.left.and.right")
        compare(sharing.label, "Accesses: 2")
        model.figures = Object.assign({}, model.figures, { isSharing: false })
        compare(sharing.pulse, undefined)
        compare(sharing.symbolName, "antenna.radiowaves.left.and.right.slash")
    }

    function test_theSharingMenuTurnsSharingOverOnce() {
        for (const on of [true, false]) {
            model.isSharingOn = on
            model.figures = Object.assign({}, model.figures, { isSharing: on })
            model.calls = []
            show()
            const button = findChild(shown("sharingFigure"), "sharingMenuButton")
            compare(button.text, on ? "Sharing" : "Not sharing")
            mouseClick(button)
            const item = findChild(button.menu, "toggleSharing")
            tryVerify(() => button.menu.opened)
            compare(item.text, on ? "Stop Sharing" : "Share Again")
            item.triggered()
            compare(model.calls, ["setSharing " + !on])
            button.menu.close()
        }
    }

    function test_withoutAHostChoiceTheHostIsPlainText() {
        const figures = Object.assign({}, model.figures)
        delete figures.localIPAddress
        delete figures.canUseLocalIP
        delete figures.host
        model.figures = figures
        show()
        const network = shown("networkFigure")
        verify(!network.opensMenu)
        compare(findChild(network, "host").text, "\u2014")
        compare(findChild(network, "hostMenuButton"), null)
        compare(network.label, "Port 47380")
    }

    function test_theLocalAddressEntryNeedsAnAddress() {
        show()
        const button = findChild(shown("networkFigure"), "hostMenuButton")
        verify(button)
        compare(button.text, "studio.local")
        mouseClick(button)
        tryVerify(() => button.menu.opened)
        verify(findChild(button.menu, "macNameEntry").enabled)
        verify(findChild(button.menu, "macNameEntry").checked)
        verify(!findChild(button.menu, "localIPEntry").enabled)
        button.menu.close()

        model.figures = Object.assign({}, model.figures, { localIPAddress: "192.168.1.4", canUseLocalIP: true })
        const again = findChild(shown("networkFigure"), "hostMenuButton")
        mouseClick(again)
        tryVerify(() => again.menu.opened)
        const entry = findChild(again.menu, "localIPEntry")
        verify(entry.enabled)
        entry.triggered()
        compare(model.calls, ["usesLocalIP true"])
        verify(entry.checked)
        again.menu.close()
    }
}
