import QtQuick
import QtQuick.Controls
import Vendorquill.Core

// The sticky notice visitors see while the service is under maintenance.
Rectangle {
    implicitHeight: noticeText.implicitHeight + 20
    color: "#fff4e5"
    border.color: "#f5c16c"

    Label {
        id: noticeText
        anchors.fill: parent
        anchors.margins: 10
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: Maintenance.noticeText
        color: Theme.text
    }
}
