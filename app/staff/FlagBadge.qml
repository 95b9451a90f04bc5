import QtQuick
import QtQuick.Controls
import Vendorquill.Core

// "Outside their role": an entry the service flagged.
Rectangle {
    implicitWidth: flagText.implicitWidth + 16
    implicitHeight: flagText.implicitHeight + 6
    radius: height / 2
    color: "#fdecea"
    border.color: "#f5c2bd"
    Label {
        id: flagText
        anchors.centerIn: parent
        text: "Outside their role"
        color: Theme.destructive
        font.pixelSize: Theme.fontSmall
        font.bold: true
    }
}
