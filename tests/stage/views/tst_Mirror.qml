import QtQuick
import QtTest
import Lumvane
import "qrc:/lumvane/qml"
import "../../shell/views"

TestCase {
    id: testCase
    name: "Mirror"
    when: windowShown
    visible: true
    width: 480
    height: 720

    Component { id: modelComponent; FakeModel {} }
    MarkupProbe { id: probe }
    Component {
        id: mirrorComponent
        SimulatorMirror {
            width: 238
            height: 458
            now: new Date()
        }
    }
    Component {
        id: gridComponent
        Rectangle {
            width: 440
            height: 440
            color: "white"
            property alias grid: grid
            GridLines {
                id: grid
                anchors.fill: parent
                step: 8
                color: "black"
                pointsWidth: 440
            }
        }
    }

    property QtObject model

    function init() {
        failOnWarning(/^(qrc|file):/)  // a warning of the views is a failure
        model = modelComponent.createObject(testCase)
        // A 220 × 440 screen inside a 9 pt frame.
        model.stageScreenPoints = Qt.size(220, 440)
    }

    function makeMirror() {
        const mirror = createTemporaryObject(mirrorComponent, testCase, { model: model })
        verify(mirror)
        waitForRendering(mirror)
        return mirror
    }

    function isGrey(color) {
        return Math.abs(color.r - color.g) < 0.02 && Math.abs(color.g - color.b) < 0.02
    }

    function test_placeholderUntilAPictureAndNoGridWithoutOne() {
        model.showsGrid = true
        const mirror = makeMirror()
        const message = findChild(mirror, "videoMessage")
        verify(message.visible)
        compare(message.text, "Starting…")
        verify(!findChild(mirror, "grid").visible)
        model.stageImage = Pictures.solid("#e03030", 220, 440)
        model.hasStageImage = true
        verify(!message.visible)
        verify(findChild(mirror, "grid").visible)
    }

    function test_theScreenIsGreyWhileSharingIsOff() {
        const red = Pictures.solid("#e03030", 220, 440)
        model.stageImage = red
        model.stageGreyImage = Pictures.greyedOut(red)
        model.hasStageImage = true
        const mirror = makeMirror()
        let shot = grabImage(mirror)
        // The middle of the screen, and the frame at the left edge.
        const middle = shot.pixel(119, 229)
        verify(isGrey(middle), "grey while off: " + middle)
        verify(middle.r < 0.5)
        const frame = shot.pixel(4, 229)
        fuzzyCompare(frame.r, Theme.colors.Frame.r, 0.05)

        model.isSharingOn = true
        tryVerify(() => {
            const colour = grabImage(mirror).pixel(119, 229)
            return colour.r > 0.8 && colour.g < 0.3
        }, 2000, "in colour while on")
        // The frame keeps its colour either way.
        fuzzyCompare(grabImage(mirror).pixel(4, 229).r, Theme.colors.Frame.r, 0.05)
    }

    function test_theCornersAreTheFrames() {
        model.stageImage = Pictures.solid("#30e030", 220, 440)
        model.hasStageImage = true
        model.isSharingOn = true
        const mirror = makeMirror()
        const shot = grabImage(mirror)
        // Between the screen's rounded corner and the frame's the frame shows, not the picture,
        // and beyond the frame's corner neither does.
        fuzzyCompare(shot.pixel(15, 15).g, Theme.colors.Frame.g, 0.05)
        verify(shot.pixel(10, 10).g > 0.95 && shot.pixel(10, 10).r > 0.95, "background at " + shot.pixel(10, 10))
        verify(shot.pixel(119, 229).g > 0.8)
    }

    function test_touchMarkerShowsWhoTouchesAndWhere() {
        const mirror = makeMirror()
        const marker = findChild(mirror, "touchMarker")
        const tag = findChild(mirror, "tag")
        verify(!tag.visible)
        model.touch = { name: "Ana", across: 0.25, down: 0.5, lastTouch: new Date() }
        marker.revision++
        verify(tag.visible)
        compare(findChild(mirror, "touchName").text, "Ana")
        verify(findChild(mirror, "ripple").visible)
        // It shows at the touch at once, and then follows the next one.
        compare(tag.x, 0.25 * 220 + 40 - tag.width / 2)
        model.touch = { name: "Ana", across: 0.75, down: 0.5, lastTouch: new Date() }
        marker.revision++
        tryVerify(() => Math.abs(tag.x - (0.75 * 220 + 40 - tag.width / 2)) < 0.5, 2000)
        // A touch without a point shows nothing.
        model.touch = {}
        marker.revision++
        verify(!tag.visible)
    }

    // Each tick hands the same touch again as a new date: its ripple runs on; a new touch starts
    // another. A name with markup shows as written.
    function test_oneTouchMakesOneRipple() {
        const mirror = makeMirror()
        const marker = findChild(mirror, "touchMarker")
        const ripple = findChild(mirror, "ripple")
        const touched = new Date()
        model.touch = { name: "<h1>Ana</h1>", across: 0.25, down: 0.5, lastTouch: touched }
        marker.revision++
        tryVerify(() => ripple.spread > 0.8)
        const spread = ripple.spread
        model.touch = { name: "<h1>Ana</h1>", across: 0.25, down: 0.5, lastTouch: new Date(touched.getTime()) }
        marker.revision++
        verify(ripple.spread >= spread)
        compare(probe.misdrawn(mirror), [])
        model.touch = { name: "<h1>Ana</h1>", across: 0.25, down: 0.5, lastTouch: new Date(touched.getTime() + 500) }
        marker.revision++
        compare(ripple.spread, 0.55)
    }

    function test_gridLinesFallAtMultiplesOfTheStep() {
        const holder = createTemporaryObject(gridComponent, testCase)
        waitForRendering(holder)
        compare(holder.grid.columns.length, 54)
        compare(holder.grid.columns[0], 8)
        compare(holder.grid.columns[53], 432)
        const shot = grabImage(holder)
        for (const x of [8, 16, 200, 432])
            verify(shot.pixel(x, 4).r < 0.7, "a line at " + x)
        for (const x of [0, 4, 12, 436, 439])
            verify(shot.pixel(x, 4).r > 0.95, "no line at " + x)
        // Step 200 on a screen narrower than 200 points: no line.
        holder.grid.step = 200
        holder.grid.pointsWidth = 180
        compare(holder.grid.columns.length, 0)
    }
}
