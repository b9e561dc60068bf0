import QtQuick
import QtQuick.Controls.impl
import Lumvane

// One of the application's own symbols ("iphone", "gearshape" ...), drawn in `color`.
IconImage {
    required property string symbol

    source: "qrc:/lumvane/symbols/" + symbol + ".svg"
    sourceSize: Qt.size(24, 24)
    color: Theme.colors.Ink
}
