import QtQuick
import Lumvane
import Lumvane.Panels

// A text as the application's QR code, on its paper card; callers give it a fixed square frame.
// The code stays dark on light in the dark appearance too.
QRCode {
    id: root

    icon: "qrc:/lumvane/icons/lumvane.svg"
    paper: Theme.colors.QRPaper
    ink: Theme.colors.QRInk
    finder: Theme.colors.QRFinder
    Accessible.role: Accessible.Graphic
    Accessible.name: Texts.text("link_a11y_qr_code_link")
}
