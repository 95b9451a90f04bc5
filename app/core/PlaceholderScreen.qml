import QtQuick
import QtQuick.Controls
import Vendorquill.Core

// Stands in for a screen that is not built yet, titled after its screen name.
Rectangle {
    readonly property string screenName: Router.screen
    color: Theme.background

    Column {
        anchors.centerIn: parent
        spacing: 8
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: screenName
            font.pixelSize: Theme.fontHeading
            font.bold: true
            color: Theme.text
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "This screen is coming soon."
            color: Theme.mutedText
        }
    }
}
