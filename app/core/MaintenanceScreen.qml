import QtQuick
import QtQuick.Controls
import Vendorquill.Core

// Covers the whole window for signed-in cloud shops until maintenance ends.
Rectangle {
    color: Theme.background

    MouseArea { anchors.fill: parent; hoverEnabled: true }

    Column {
        anchors.centerIn: parent
        width: Math.min(520, parent.width - 48)
        spacing: 14

        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "We'll be back soon"
            font.pixelSize: Theme.fontHeading
            font.bold: true
            color: Theme.text
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: Maintenance.message
            color: Theme.text
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            visible: Maintenance.backBy !== ""
            text: "Back by " + Maintenance.backBy
            color: Theme.mutedText
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Sales already made on this device are kept and will sync. This page goes away by itself when the work is done."
            color: Theme.mutedText
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            visible: Maintenance.whatsapp !== ""
            text: "Need help now? WhatsApp " + Maintenance.whatsapp + "."
            color: Theme.text
        }
    }
}
