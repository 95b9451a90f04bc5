import QtQuick
import QtQuick.Controls
import Vendorquill.Core

// A local shop's records live on one Windows computer; outside the desktop
// program its owner is pointed there.
Rectangle {
    color: Theme.background

    Column {
        anchors.centerIn: parent
        width: Math.min(480, parent.width - 48)
        spacing: 16

        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Open the Vendorquill app"
            font.pixelSize: Theme.fontHeading
            font.bold: true
            color: Theme.text
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: Theme.mutedText
            text: "This shop's records live on one Windows computer. Install the Windows program there and sign in with the same account."
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            Button {
                text: " Get the Windows app "
                highlighted: true
                onClicked: Links.open("https://vendorquill.com/download")
            }
            Button {
                text: " Log out "
                onClicked: Shell.logOut()
            }
        }
    }
}
