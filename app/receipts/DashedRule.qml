import QtQuick
import Vendorquill.Core

// The dashed line between the receipt's header, its lines and its totals.
Item {
    id: rule
    property color color: Theme.border
    implicitHeight: 9

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Repeater {
            model: Math.max(0, Math.floor((rule.width + 3) / 8))
            Rectangle { width: 5; height: 1; color: rule.color }
        }
    }
}
