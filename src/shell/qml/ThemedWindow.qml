import QtQuick
import QtQuick.Controls
import Lumvane

// A window of the application: its controls draw with the Theme's colours, light or dark.
ApplicationWindow {
    color: Theme.colors.Fill
    palette.window: Theme.colors.Fill
    palette.windowText: Theme.colors.Ink
    palette.base: Theme.colors.Fill
    palette.alternateBase: Theme.colors.StrongFill
    palette.text: Theme.colors.Ink
    palette.button: Theme.colors.StrongFill
    palette.buttonText: Theme.colors.Ink
    palette.mid: Theme.colors.Edge
    palette.midlight: Theme.colors.StrongFill
    palette.light: Theme.colors.StrongFill
    palette.dark: Theme.colors.Edge
    palette.shadow: Theme.colors.ObjectShadow
    palette.highlight: Theme.colors.Accent
    palette.highlightedText: "#FFFFFF"
    palette.placeholderText: Theme.colors.SecondaryInk
    palette.toolTipBase: Theme.colors.StrongFill
    palette.toolTipText: Theme.colors.Ink
    palette.disabled.text: Theme.colors.SecondaryInk
    palette.disabled.windowText: Theme.colors.SecondaryInk
    palette.disabled.buttonText: Theme.colors.SecondaryInk
}
