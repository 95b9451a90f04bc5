import QtQuick
import QtQuick.Controls
import Vendorquill.Core
import Vendorquill.CustomerScreen

// The window that faces the customer. The host places it on the customer's monitor;
// everything it shows comes from the till through the channel.
ApplicationWindow {
    id: window
    objectName: "customer-screen"
    title: "Vendorquill, customer screen"
    width: 1024
    height: 640
    minimumWidth: 480
    minimumHeight: 360
    color: Theme.background
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontBody
    palette.window: Theme.background
    palette.windowText: Theme.text
    palette.button: Theme.surface
    palette.buttonText: Theme.text
    palette.highlight: Theme.accent
    palette.highlightedText: Theme.accentText

    CustomerScreenScreen {
        anchors.fill: parent
    }
}
