import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtCharts
import Lumvane
import "qrc:/lumvane/qml"

// The activity of one period: three figures, the minutes used as stacked bars (one colour, one
// stack per hour or day), the newest 30 sessions and refused attempts, the kept-days note, and the
// CSV export. Worked out again every minute, and whenever the period or the activity changes.
Flickable {
    id: root

    // The card's values (ActivityCard): figures, categories, stacks, sessions, rejections ...
    required property QtObject card

    implicitWidth: 380
    implicitHeight: 560
    contentHeight: column.implicitHeight + 24
    clip: true

    Timer {
        interval: 60000
        running: true
        repeat: true
        triggeredOnStart: true
        onTriggered: root.card.refresh(new Date())
    }

    function fillChart() {
        bars.clear()
        for (const stack of root.card.stacks) {
            const set = bars.append(stack.name, stack.minutes)
            set.color = Theme.colors.SecondaryInk
            // The card's colour between stacked parts, so that each access's share stays apart.
            set.borderColor = Theme.colors.Fill
            set.borderWidth = 1
        }
        yAxis.min = 0
        yAxis.max = Math.max(5, root.card.highestStack)
        yAxis.applyNiceNumbers()
    }
    Connections {
        target: root.card
        function onChanged() { root.fillChart() }
    }
    Component.onCompleted: fillChart()

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: root.width - 24
        spacing: 12

        SegmentedPicker {
            Accessible.name: Texts.text("activity_picker_period")
            segments: root.card.ranges.map(r => ({value: r.range, title: r.title}))
            value: root.card.range
            onActivated: value => root.card.range = value
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: root.card.figures
                ColumnLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    spacing: 2
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: modelData.value
                        font.pixelSize: 22
                        font.bold: true
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 13
                        color: Theme.colors.Ink
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: modelData.label
                        font.pixelSize: 10
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        color: Theme.colors.SecondaryInk
                    }
                }
            }
        }

        ChartView {
            id: chart
            Layout.fillWidth: true
            Layout.preferredHeight: 150
            legend.visible: false
            antialiasing: true
            backgroundColor: "transparent"
            plotAreaColor: "transparent"
            margins { left: 0; right: 0; top: 0; bottom: 0 }
            StackedBarSeries {
                id: bars
                barWidth: 0.7
                axisX: BarCategoryAxis {
                    categories: root.card.categories
                    labelsColor: Theme.colors.SecondaryInk
                    labelsFont.pixelSize: 9
                    gridVisible: false
                    lineVisible: false
                    titleText: Texts.text("activity_label_when")
                    titleVisible: false
                }
                axisY: ValueAxis {
                    id: yAxis
                    min: 0
                    max: 5
                    tickCount: 3
                    labelFormat: "%d"
                    labelsColor: Theme.colors.SecondaryInk
                    labelsFont.pixelSize: 9
                    gridLineColor: Theme.colors.Edge
                    lineVisible: false
                    titleText: Texts.text("activity_label_minutes")
                    titleFont.pixelSize: 9
                    titleBrush: Theme.colors.SecondaryInk
                    color: Theme.colors.SecondaryInk
                }
            }
            Label {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                visible: root.card.stacks.length === 0
                text: Texts.text("activity_label_no_sessions_this_period")
                font.pixelSize: 11
                color: Theme.colors.SecondaryInk
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Label {
                textFormat: Text.PlainText
                text: Texts.text("common_label_sessions")
                font.weight: Font.DemiBold
                color: Theme.colors.Ink
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "csvButton"
                // The small control size.
                padding: 6
                leftPadding: 10
                rightPadding: 10
                font.pixelSize: 12
                enabled: root.card.canExport
                text: Texts.text("activity_btn_csv")
                icon.source: "qrc:/lumvane/symbols/arrow.down.to.line.svg"
                icon.width: 14
                icon.height: 14
                onClicked: root.card.exportCSV()
            }
        }
        Repeater {
            model: root.card.sessions
            RowLayout {
                required property var modelData
                Layout.fillWidth: true
                spacing: 8
                Label {
                    Layout.fillWidth: true
                    text: modelData.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: Theme.colors.Ink
                }
                Label { textFormat: Text.PlainText; text: modelData.started; font.pixelSize: 11; color: Theme.colors.SecondaryInk }
                Label { textFormat: Text.PlainText; text: modelData.length; font.pixelSize: 11; color: Theme.colors.Ink }
            }
        }
        Label {
            textFormat: Text.PlainText
            visible: root.card.rejections.length === 0
            Layout.fillWidth: true
            text: root.card.keptDays
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Theme.colors.SecondaryInk
        }

        Label {
            textFormat: Text.PlainText
            visible: root.card.rejections.length > 0
            Layout.topMargin: 6
            text: Texts.text("activity_section_rejected_attempts")
            font.weight: Font.DemiBold
            color: Theme.colors.Ink
        }
        Repeater {
            model: root.card.rejections
            ColumnLayout {
                required property var modelData
                Layout.fillWidth: true
                spacing: 2
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData.name + ", " + modelData.reason
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Label {
                        Layout.fillWidth: true
                        text: modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        color: Theme.colors.Ink
                    }
                    Label { textFormat: Text.PlainText; text: modelData.when; font.pixelSize: 11; color: Theme.colors.SecondaryInk }
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: modelData.reason
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: Theme.colors.Ink
                }
                Label {
                    Layout.fillWidth: true
                    text: modelData.device
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: Theme.colors.SecondaryInk
                }
            }
        }
        Label {
            textFormat: Text.PlainText
            visible: root.card.rejections.length > 0
            Layout.fillWidth: true
            text: root.card.keptDays
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Theme.colors.SecondaryInk
        }
    }

    Dialog {
        objectName: "exportFailure"
        anchors.centerIn: parent
        modal: true
        visible: root.card.failure !== ""
        title: Texts.text("activity_title_export_failed")
        standardButtons: Dialog.Ok
        width: 340
        Label {
            objectName: "exportFailureReason"
            // It wraps at the dialog's fixed width: a dialog sized by a wrapping label never settles.
            width: parent.width
            text: root.card.failure
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        onClosed: root.card.dismissFailure()
    }
}
